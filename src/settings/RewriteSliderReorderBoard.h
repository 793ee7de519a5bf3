#pragma once

// The board on which the user arranges the panel's six rewrite sliders: one column per slider
// (a drag handle, the slider's picture, its title and an eye button), dragged along the row by
// the handle with an 8-pixel hysteresis at slot borders, and hidden or shown with the eye (the
// last visible slider cannot be hidden). The picture comes from the caller. The order is written
// to the settings when a drag ends (always all six dimensions, each once, whatever was stored
// before); the hidden list when an eye is clicked. Columns slide with a spring, the dragged one
// follows the pointer; no movement when the desktop asks for less.
//
// Main thread only; the settings store and the look must outlive the board; the board owns the
// pictures it asks for.

#include "core/Published.h"
#include "settings/logic/SliderReorderBoardRules.h"
#include "ui/Animation.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorvane {

class AppSettings;
class LookAndFeel;
class SymbolView;

class SliderBoardEyeButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SliderBoardEyeButton(QWidget* parent = nullptr);
    void setShowsHidden(bool hidden);
    bool showsHidden() const { return m_hidden; }
    QSize sizeHint() const override { return {24, 22}; }
    // 0.45 while disabled.
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hidden = false;
};

class RewriteSliderReorderBoard final : public QWidget {
    Q_OBJECT
public:
    using PictureFactory = std::function<QWidget*(RewriteSliderDimension dimension, bool visible)>;
    static constexpr int dragStartDistance = 2;

    RewriteSliderReorderBoard(AppSettings& settings, LookAndFeel& look, PictureFactory picture,
                              QWidget* parent = nullptr);
    ~RewriteSliderReorderBoard() override;

    // The dimensions in the order shown (the draft while dragging).
    QStringList displayedIDs() const;
    double slotWidth() const;
    const SliderBoardDrag& drag() const { return m_drag; }

    // The parts of a column, for tests.
    QWidget* column(RewriteSliderDimension dimension) const;
    QWidget* handle(RewriteSliderDimension dimension) const;
    SliderBoardEyeButton* eyeButton(RewriteSliderDimension dimension) const;
    QWidget* picture(RewriteSliderDimension dimension) const;
    QLabel* title(RewriteSliderDimension dimension) const;

    // Drag steps in board coordinates (what the handles' mouse events run).
    void dragChanged(RewriteSliderDimension dimension, double startX, double currentX);
    void dragEnded();
    void toggleVisibility(RewriteSliderDimension dimension, bool show);
    // Builds every picture again (the caller's inputs changed).
    void rebuildPictures();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Column {
        QWidget* widget = nullptr;
        QWidget* handle = nullptr;
        QVBoxLayout* pictureBox = nullptr;
        QWidget* picture = nullptr;
        QLabel* title = nullptr;
        SliderBoardEyeButton* eye = nullptr;
        AnimatedValue x{0.0};
        bool shownVisible = true;
        // The picture's fade when its slider is hidden or shown.
        AnimatedValue opacity{1.0};
        double opacityTarget = 1.0;
        bool fadeEffectIsOurs = false;
    };

    void render(bool animated);
    void rebuildPicture(RewriteSliderDimension dimension, Column& column, bool isVisible, bool animated);
    bool fadeAt(double now);
    void placeColumns(double now);
    bool placeAt(double now);
    QStringList visibleIDs() const;

    AppSettings& m_settings;
    LookAndFeel& m_look;
    PictureFactory m_picture;
    std::map<RewriteSliderDimension, Column> m_columns;
    SliderBoardDrag m_drag;
    std::optional<std::pair<RewriteSliderDimension, double>> m_press;
    bool m_dragging = false;
    Subscription m_frames;
    Subscription m_fadeFrames;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
