/*
 * Connects small settings widgets to their stores in both directions: a user's action writes to
 * the store, and a store subscription brings the value back to the widget with its signals
 * blocked, so the update does not come back as a second write. The slider preview supplies a
 * factory with which the reorder board builds its pictures, and asks for new ones when the
 * remember setting changes. In the size section the slider works in whole steps, and its press and
 * release bracket the time in which the scale is being adjusted.
 */
#include "settings/RewriteSections.h"

#include "core/Localization.h"
#include "panel/PanelSliderDescriptor.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/ui/VerticalStepSlider.h"
#include "settings/RewriteSliderReorderBoard.h"
#include "settings/SettingsDisclosureSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsMarks.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsSwitch.h"
#include "settings/logic/PanelSizeRules.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "ui/LookAndFeel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvane {

// --- Remember ---

RememberRewriteConfigurationSection::RememberRewriteConfigurationSection(AppSettings& settings,
                                                                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = L(QStringLiteral("settings.general.remember_last_rewrite_config"));
    m_switch = new SettingsSwitch;
    m_switch->setAccessibleName(title);
    layout->addWidget(new SettingsPlainRow(title, QStringLiteral("clock.arrow.circlepath"), m_switch, this));
    // The handler copies this pointer; capturing the reference by value would mean copying the
    // store itself.
    AppSettings* store = &settings;
    connect(m_switch, &SettingsSwitch::toggled, this,
            [store](bool on) { store->rememberLastRewriteConfig.set(on); });
    m_subscription = settings.rememberLastRewriteConfig.subscribe([this](bool on) {
        // Without the blocker setChecked would emit toggled and write the value just received back
        // into the store.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(on);
    });
}

// --- Preview ---

RewriteSliderSettingsPreview::RewriteSliderSettingsPreview(AppSettings& settings, LookAndFeel& look,
                                                           QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setFixedHeight(previewHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 14);
    LookAndFeel* kit = &look;
    m_board = new RewriteSliderReorderBoard(
        settings, look,
        [this, kit](RewriteSliderDimension dimension, bool visible) -> QWidget* {
            // Read anew for each picture, so a rebuild picks up the positions that apply at that
            // moment.
            const RewriteConfig start = startConfiguration();
            auto* slider =
                new VerticalStepSlider(*kit, Binding<int>::constant(static_cast<int>(start.index(dimension))),
                                       PanelSliderDescriptor(dimension), false, 1.0);
            // A picture only: the slider never moves here.
            slider->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The board reads this effect's opacity as the picture's final one and fades towards
            // it; a picture without an effect counts as fully opaque.
            if (!visible) {
                auto* faint = new QGraphicsOpacityEffect(slider);
                faint->setOpacity(hiddenOpacity);
                slider->setGraphicsEffect(faint);
            }
            return slider;
        },
        this);
    layout->addWidget(m_board);
    // Changes are enough here, because the board already built its first pictures in its
    // constructor.
    m_subscription = settings.rememberLastRewriteConfig.subscribe(
        [this](bool) { m_board->rebuildPictures(); }, Published<bool>::Delivery::ChangesOnly);
}

RewriteSliderSettingsPreview::~RewriteSliderSettingsPreview() = default;

void RewriteSliderSettingsPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshSettingsMarks(this);
}

// Decides by the setting's current value at each call; nothing is cached, so callers that keep the
// result must ask again after a change.
RewriteConfig RewriteSliderSettingsPreview::startConfiguration() const {
    return m_settings.rememberLastRewriteConfig.get() ? loadRewriteDefaults(m_settings.userDefaults())
                                                      : RewriteConfig::defaults();
}

// --- Order ---

RewriteOrderSection::RewriteOrderSection(AppSettings& settings, LookAndFeel& look, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppSettings* store = &settings;
    LookAndFeel* kit = &look;
    m_disclosure = new SettingsDisclosureSection(
        L(QStringLiteral("mac.settings.rewrite.default_control.title")), QStringLiteral("slider.vertical.3"),
        [store, kit] { return new RewriteSliderSettingsPreview(*store, *kit); }, nullptr, &look, this);
    layout->addWidget(m_disclosure);
}

// The cast gives null when the content is null or of another type, so callers must check the
// result.
RewriteSliderSettingsPreview* RewriteOrderSection::preview() const {
    return qobject_cast<RewriteSliderSettingsPreview*>(m_disclosure->content());
}

// --- Size slider ---

PanelSizeSlider::PanelSizeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, steps);
    setFixedSize(180, 22);
    setCursor(Qt::PointingHandCursor);
}

// Maps the scale range linearly onto the steps and rounds to the nearest. With the range 0.5 to
// 1.5, a scale of 1.0 gives 500 and 0.75 gives 250.
int PanelSizeSlider::position(double scale) {
    return qRound((scale - panelsize::minimum) / (panelsize::maximum - panelsize::minimum) * steps);
}

// The inverse of position, exact only to one step: 750 gives 1.25, and neighbouring positions lie
// 0.001 apart.
double PanelSizeSlider::scale(int position) {
    return panelsize::minimum + (panelsize::maximum - panelsize::minimum) * position / steps;
}

// The knob's centre can travel only from 9 to width minus 9, so that span is mapped to the steps.
// At width 180 the travel is 162: x = 9 gives 0, x = 90 gives 500, and anything from 171 on is
// held at 1000. The knob size must equal the one in paintEvent, or the knob would not sit under
// the pointer.
int PanelSizeSlider::positionAt(double x) const {
    const double knob = 18;
    const double travel = width() - knob;
    return std::clamp(qRound((x - knob / 2) / travel * steps), 0, steps);
}

void PanelSizeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The slider goes down before it moves, so sliderPressed turns adjusting on ahead of the first
    // new scale.
    setSliderDown(true);
    setSliderPosition(positionAt(event->position().x()));
}

void PanelSizeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (isSliderDown()) {
        setSliderPosition(positionAt(event->position().x()));
    }
}

void PanelSizeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (isSliderDown()) {
        // The last position is taken while the slider is still down; the release signal then finds
        // the final scale already stored.
        setSliderPosition(positionAt(event->position().x()));
        setSliderDown(false);
    }
}

void PanelSizeSlider::paintEvent(QPaintEvent*) {
    const SettingsLook& look = SettingsLook::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double knob = 18;
    const double travel = width() - knob;
    const double centreY = height() / 2.0;
    // Follows the slider's value with the same geometry as positionAt: at width 180, value 500
    // puts the centre at 90.
    const double knobX = knob / 2 + travel * value() / steps;
    const QRectF track(knob / 2, centreY - 2, travel, 4);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 2, 2);
    painter.fillPath(trackPath, look.switchOff);
    QPainterPath filled;
    filled.addRoundedRect(QRectF(track.left(), track.top(), knobX - track.left(), track.height()), 2, 2);
    painter.fillPath(filled, isEnabled() ? look.accent : look.tertiary);
    // The natural size.
    const double tickX = knob / 2 + travel * position(1.0) / steps;
    painter.setPen(QPen(look.tertiary, 1.2));
    painter.drawLine(QPointF(tickX, centreY + 5), QPointF(tickX, centreY + 9));
    painter.setPen(QPen(QColor(0, 0, 0, look.isDark() ? 90 : 40), 1));
    painter.setBrush(look.isDark() ? QColor(220, 220, 224) : QColor(255, 255, 255));
    painter.drawEllipse(QPointF(knobX, centreY), knob / 2 - 0.5, knob / 2 - 0.5);
}

// --- Size section ---

RewritePanelSizeSection::RewritePanelSizeSection(RewritePanelScaleSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title =
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.general.rewrite_panel_size"));
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_readOut = new QLabel(accessory);
    m_readOut->setTextFormat(Qt::PlainText);
    QFont digits = SettingsLook::font(SettingsLook::Text::callout);
    m_readOut->setFont(digits);
    // A fixed width keeps the slider from shifting as the digits change.
    m_readOut->setFixedWidth(50);
    m_readOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextRole(m_readOut, textRole::secondary);
    row->addWidget(m_readOut);
    m_slider = new PanelSizeSlider(accessory);
    m_slider->setAccessibleName(title);
    row->addWidget(m_slider);
    layout->addWidget(
        new SettingsPlainRow(title, QStringLiteral("arrow.up.left.and.arrow.down.right"), accessory, this));

    connect(m_slider, &QSlider::valueChanged, this,
            [this](int position) { applyScale(PanelSizeSlider::scale(position)); });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { setAdjusting(true); });
    // The slider is no longer down here, so showScale may move the knob to the stored scale. Let
    // go at position 510, the scale 1.01 has been stored as 1.0, and the knob settles at 500.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        setAdjusting(false);
        showScale(m_settings.scale().get());
    });
    m_subscription = m_settings.scale().subscribe([this](double scale) { showScale(scale); });
}

RewritePanelSizeSection::~RewritePanelSizeSection() = default;

void RewritePanelSizeSection::applyScale(double value) {
    m_settings.setScale(panelsize::appliedScale(value));
    // The slider shows the stored value, so a snap to 1.0 shows as one.
    showScale(m_settings.scale().get());
}

void RewritePanelSizeSection::setAdjusting(bool adjusting) {
    // Setting the same state twice writes nothing.
    if (m_settings.isAdjusting.get() != adjusting) {
        m_settings.isAdjusting.set(adjusting);
    }
}

void RewritePanelSizeSection::showScale(double scale) {
    const QString label = panelsize::scaleLabel(scale);
    m_readOut->setText(label);
    m_slider->setAccessibleDescription(label);
    // Without the blocker setValue would run applyScale and replace the stored scale by its
    // rounded step: 0.7504 shows at position 250 and would be stored as 0.75.
    const QSignalBlocker blocker(m_slider);
    // While the knob is held the pointer decides its place; only the read-out follows the stored
    // scale, so the knob does not stick near 1.0.
    if (!m_slider->isSliderDown()) {
        m_slider->setValue(PanelSizeSlider::position(scale));
    }
    m_slider->update();
}

} // namespace quorvane
