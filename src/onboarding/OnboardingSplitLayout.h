#pragma once

// The onboarding window's two panes: the stage fills the window, and while the side panel shows
// it floats over the left edge (412 points wide, 8 points from the left, top and bottom edges,
// on an OnboardingPanelSurface) and the stage takes the rest, from x = 420. Hidden, the panel
// waits fully off screen at x = -452. Showing or hiding with an animation slides the panel
// while the stage narrows or widens with it.
//
// The panel's top is max(the top safe inset, 8). The safe inset is the part of our client area
// under a title bar drawn over it; on X11 the window manager draws its title bar outside the
// client area, so it is 0 there unless a host says otherwise (setTopSafeInset).
//
// While the panel shows, the layout reports the minimum height "insets" = top + 8 + 36 + 28 (the
// panel's offset, its bottom margin and its content's vertical padding) to the nearest
// OnboardingMinimumHeights above it; hidden, it reports nothing.
//
// The layout owns the widgets handed to it; setStage and setLeading delete the previous ones.
// Thread: main thread. The look must outlive the widget.

#include "core/Published.h"
#include "ui/Animation.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace quorvane {

class LookAndFeel;
class OnboardingPanelSurface;

class OnboardingSplitLayout final : public QWidget {
    Q_OBJECT
public:
    static constexpr double sideWidth = 420.0;
    static constexpr double panelWidth = 412.0;
    static constexpr double panelMargin = 8.0;
    static constexpr double hiddenPanelX = -(panelWidth + 40.0);
    static constexpr double minimumTop = 8.0;
    // The side content's padding inside the panel.
    static constexpr double paddingTop = 36.0;
    static constexpr double paddingLeading = 44.0;
    static constexpr double paddingBottom = 28.0;
    static constexpr double paddingTrailing = 32.0;
    static inline const QString insetsName = QStringLiteral("insets");

    struct Geometry {
        QRectF stage;
        QRectF panel;
        double top = minimumTop;
        bool operator==(const Geometry&) const = default;
    };
    // The panes in a window of `window` size; `sidebar` is 1 with the panel shown, 0 hidden, and
    // in between while it slides.
    static Geometry geometryFor(QSizeF window, double topSafeInset, double sidebar);
    // The "insets" entry with the panel shown under a top safe inset.
    static double insetsHeight(double topSafeInset);

    explicit OnboardingSplitLayout(LookAndFeel& look, QWidget* parent = nullptr);
    ~OnboardingSplitLayout() override;

    void setStage(QWidget* stage);
    QWidget* stage() const { return m_stage; }
    // The side panel's content (padded inside the panel).
    void setLeading(QWidget* leading);
    QWidget* leading() const { return m_leading; }
    OnboardingPanelSurface* sidePanel() const { return m_panel; }

    bool showsSidebar() const { return m_showsSidebar; }
    void setShowsSidebar(bool shows, const Animation& animation = Animation::none());
    bool isSliding() const;

    double topSafeInset() const { return m_topSafeInset; }
    void setTopSafeInset(double inset);

    Geometry currentGeometry() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void reportInsets();

    LookAndFeel& m_look;
    OnboardingPanelSurface* m_panel;
    QPointer<QWidget> m_stage;
    QPointer<QWidget> m_leading;
    AnimatedValue m_sidebar{0.0};
    Subscription m_frames;
    bool m_showsSidebar = false;
    double m_topSafeInset = 0.0;
};

} // namespace quorvane
