#pragma once

// The vertical scroll view of a settings page, with an overlay scroller: the bar floats over
// the right edge of the page instead of taking room from it, whatever the desktop's scroll-bar
// preference, so pages keep their width when they start to scroll. Main thread only; it owns the
// page it is given.

#include <QScrollArea>

class QScrollBar;

namespace quorvane {

class SettingsScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsScrollArea(QWidget* page, QWidget* parent = nullptr);

    QScrollBar* overlayScroller() const { return m_overlay; }
    // Scrolls so that `target` (inside the page) sits in the middle of the view.
    void centerOn(QWidget* target);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlay();
    QScrollBar* m_overlay = nullptr;
};

// The frame of a settings page: its blocks in a column with 16 pixels between them, 26 pixels
// from the sides and 18 from the top and bottom, aligned to the top.
class SettingsPageColumn final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageColumn(int spacing = 16, QWidget* parent = nullptr);
    void addBlock(QWidget* block);
};

} // namespace quorvane
