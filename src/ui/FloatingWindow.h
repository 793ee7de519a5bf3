#pragma once

// The window every floating panel of the program stands in: a frameless tool window that stays
// on top, never takes the keyboard focus and is shown without activation, so the application
// the user works in keeps its focus while the panel still takes clicks; its controls' tooltips
// show although it is never the active window. It hosts one content
// widget filling it. Translucent (rounded corners blended with what lies behind) only when a
// compositor runs; otherwise it is cut to its rounded shape, the radius capped at half the
// height so a capsule stays a capsule.
//
// Main thread. Panels are made once and hidden between uses; the window owns its content.

#include <QWidget>

namespace quorvane {

class FloatingWindow : public QWidget {
    Q_OBJECT
public:
    FloatingWindow(bool translucent, const QString& objectName, QWidget* parent = nullptr);

    bool isTranslucent() const { return m_translucent; }
    // Takes ownership (the previous content is deleted); the content fills the window.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }
    // Cuts the window down to its top-left pixel, or back to its shape. A window kept mapped
    // while hidden (parked beyond the screens as far as the window manager lets it go) is
    // collapsed so that nothing of it shows and it takes no clicks.
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();

    bool m_translucent;
    bool m_collapsed = false;
    qreal m_cornerRadius = 0;
    QWidget* m_content = nullptr;
};

} // namespace quorvane
