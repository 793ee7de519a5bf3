/*
 * Places the stage and the floating side panel from one number, the slide progress in m_sidebar,
 * which runs from 0 (hidden) to 1 (shown). geometryFor turns it, the window size and the top inset
 * into two rectangles, and relayout applies them after a resize, a new inset, a new stage or a
 * step of the slide. m_showsSidebar holds the target instead, so the minimum height given to the
 * collector switches when a slide starts, not when it ends.
 */
#include "OnboardingSplitLayout.h"

#include "onboarding/OnboardingMinimumHeight.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingPanelSurface.h"
#include "ui/LookAndFeel.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

// With a 1000 x 700 window, no inset and `sidebar` 0.5, the stage starts at x = 210 and is 790
// wide; the panel sits at x = -452 + 460 * 0.5 = -222 and is 700 - 8 - 8 = 684 high.
OnboardingSplitLayout::Geometry OnboardingSplitLayout::geometryFor(QSizeF window, double topSafeInset,
                                                                   double sidebar) {
    Geometry geometry;
    geometry.top = std::max(topSafeInset, minimumTop);
    const double side = sideWidth * sidebar;
    geometry.stage = QRectF(side, 0.0, std::max(0.0, window.width() - side), window.height());
    const double x = hiddenPanelX + (panelMargin - hiddenPanelX) * sidebar;
    geometry.panel =
        QRectF(x, geometry.top, panelWidth, std::max(0.0, window.height() - geometry.top - panelMargin));
    return geometry;
}

double OnboardingSplitLayout::insetsHeight(double topSafeInset) {
    return std::max(topSafeInset, minimumTop) + panelMargin + paddingTop + paddingBottom;
}

OnboardingSplitLayout::OnboardingSplitLayout(LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_look(look), m_panel(new OnboardingPanelSurface(look, this)) {
    setObjectName(QStringLiteral("OnboardingSplitLayout"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* padding = new QVBoxLayout(m_panel);
    padding->setContentsMargins(static_cast<int>(paddingLeading), static_cast<int>(paddingTop),
                                static_cast<int>(paddingTrailing), static_cast<int>(paddingBottom));
    padding->setSpacing(0);
    m_panel->hide();
    connect(&look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

OnboardingSplitLayout::~OnboardingSplitLayout() {
    // The collector is looked up here because the parent chain is still intact until QWidget's own
    // destructor runs.
    if (OnboardingMinimumHeights* collector = OnboardingMinimumHeights::nearest(this)) {
        collector->withdrawAll(this);
    }
}

void OnboardingSplitLayout::setStage(QWidget* stage) {
    if (stage == m_stage) {
        return;
    }
    // The early return keeps a widget that is set again from being deleted. The QPointer is null
    // if the old stage died elsewhere, and deleting null does nothing.
    delete m_stage.data();
    m_stage = stage;
    if (stage) {
        // setParent hides the widget, hence show(); lower() keeps the stage beneath the panel.
        stage->setParent(this);
        stage->lower();
        stage->show();
    }
    relayout();
}

void OnboardingSplitLayout::setLeading(QWidget* leading) {
    if (leading == m_leading) {
        return;
    }
    delete m_leading.data();
    m_leading = leading;
    if (leading) {
        m_panel->layout()->addWidget(leading);
        leading->show();
    }
}

void OnboardingSplitLayout::setShowsSidebar(bool shows, const Animation& animation) {
    const double now = m_look.now();
    const bool changed = shows != m_showsSidebar;
    m_showsSidebar = shows;
    m_sidebar.animateTo(shows ? 1.0 : 0.0, animation, now);
    if (changed) {
        reportInsets();
    }
    relayout();
    // A call during a slide keeps the running frame request: its callback reads m_sidebar and so
    // follows the new target.
    if (m_sidebar.isAnimating(now) && !m_frames.isActive()) {
        m_frames = m_look.ticker().requestFrames([this](double time) {
            relayout();
            // The relayout comes first so that the last frame still places the panes; clearing
            // m_frames lets a later slide ask for frames again.
            if (!m_sidebar.isAnimating(time)) {
                m_frames = Subscription();
                return false;
            }
            return true;
        });
    }
}

bool OnboardingSplitLayout::isSliding() const {
    return m_sidebar.isAnimating(m_look.now());
}

void OnboardingSplitLayout::setTopSafeInset(double inset) {
    if (inset == m_topSafeInset) {
        return;
    }
    m_topSafeInset = inset;
    reportInsets();
    relayout();
}

OnboardingSplitLayout::Geometry OnboardingSplitLayout::currentGeometry() const {
    return geometryFor(QSizeF(size()), m_topSafeInset, m_sidebar.value(m_look.now()));
}

void OnboardingSplitLayout::reportInsets() {
    reportOnboardingMinimumHeight(this, insetsName,
                                  m_showsSidebar ? std::optional<double>(insetsHeight(m_topSafeInset))
                                                 : std::nullopt);
}

void OnboardingSplitLayout::relayout() {
    const Geometry geometry = currentGeometry();
    if (m_stage) {
        // Rounding outwards keeps a fractional edge from leaving a gap: x = 210.4 becomes 210.
        m_stage->setGeometry(geometry.stage.toAlignedRect());
    }
    m_panel->setGeometry(geometry.panel.toRect());
    // Off screen and not coming back: out of the accessibility tree and the focus chain too.
    m_panel->setVisible(m_showsSidebar || m_sidebar.value(m_look.now()) > 0.0);
    update();
}

void OnboardingSplitLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool OnboardingSplitLayout::event(QEvent* event) {
    // A new parent can mean another nearest collector, which has to be told the insets.
    if (event->type() == QEvent::ParentChange) {
        reportInsets();
    }
    return QWidget::event(event);
}

void OnboardingSplitLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OnboardingPalette::of(m_look).windowBackground);
    // A child can't paint outside its own rectangle, so the layout draws the panel's shadow,
    // underneath both panes.
    if (m_panel->isVisible()) {
        OnboardingPanelSurface::paintShadow(painter, QRectF(m_panel->geometry()));
    }
}

} // namespace quorvane
