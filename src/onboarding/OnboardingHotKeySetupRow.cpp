/*
 * Builds the title, recorder and error line once in the constructor, then updates them in place. A
 * capture passes from the recorder through an acceptance filter to m_onCapture, and a click on the
 * refresh button goes to m_onRefresh. In the other direction setConfiguration feeds the recorder,
 * setRegistrationError fills and shows or hides the error line, and applyLook restyles buttons,
 * warning text and symbol at each appearance change. The widgets are Qt children of the row and
 * are deleted with it.
 */
#include "onboarding/OnboardingHotKeySetupRow.h"

#include "core/Localization.h"
#include "onboarding/OnboardingPalette.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {
constexpr qreal calloutSize = 12;
// Sizes the error text and the refresh button, and through boxSideForFontSize the warning symbol
// too, so symbol and text scale together.
constexpr qreal captionSize = 10;
} // namespace

OnboardingHotKeySetupRow::OnboardingHotKeySetupRow(
    LookAndFeel& look, const QString& titleKey, const HotKeyConfiguration& configuration,
    const std::optional<QString>& registrationError, HotKeyRecorderView::CaptureHandler onCapture,
    HotKeyRecorderView::RecordingChangedHandler onRecordingChanged, std::function<void()> onRefresh,
    QWidget* parent)
    : QWidget(parent), m_look(look), m_onCapture(std::move(onCapture)), m_onRefresh(std::move(onRefresh)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(9);

    m_title = new QLabel(L(titleKey), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(panelFont(calloutSize, QFont::DemiBold));
    followOnboardingColor(m_title, look, QPalette::WindowText, OnboardingColor::ink);
    column->addWidget(m_title);

    m_recorder = new HotKeyRecorderView(
        configuration,
        [this](const HotKeyConfiguration& captured) {
            if (m_onCapture && GlobalHotKeyService::isAcceptableHotKey(captured)) {
                auto handler = m_onCapture; // the caller may rebuild this row
                // Runs from the local copy: if the caller deletes the row during the call,
                // m_onCapture goes with it, but the function being executed lives on. Touch no
                // member after this call.
                handler(captured);
            }
        },
        std::move(onRecordingChanged), std::nullopt, this);
    m_recorder->button()->setAccessibleName(m_title->text());
    m_title->setBuddy(m_recorder->button());
    column->addWidget(m_recorder);

    // One container for symbol, text and refresh button, so a single setVisible switches all
    // three, and the column gives the line no space while it is hidden.
    m_errorLine = new QWidget(this);
    auto* line = new QHBoxLayout(m_errorLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_errorSymbol = new QLabel(m_errorLine);
    m_errorText = new QLabel(m_errorLine);
    // The service's text describes a system problem: shown as it is, never as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(panelFont(captionSize));
    auto* label = new QHBoxLayout;
    label->setSpacing(4);
    label->addWidget(m_errorSymbol, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the text the spare width to wrap in, while the symbol and the refresh
    // button keep their own sizes.
    label->addWidget(m_errorText, 1);
    line->addLayout(label, 1);
    line->addSpacing(8);
    m_refresh = new QPushButton(L(QStringLiteral("mac.common.refresh")), m_errorLine);
    m_refresh->setFont(panelFont(captionSize));
    m_refresh->setAccessibleName(m_refresh->text());
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_onRefresh) {
            // Copied for the same reason as the capture handler: a refresh may replace the row
            // while its callback runs.
            auto handler = m_onRefresh;
            handler();
        }
    });
    line->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addWidget(m_errorLine);

    connect(&m_look, &LookAndFeel::appearanceChanged, this, [this] { applyLook(); });
    // Must follow the creation of the widgets, because applyLook dereferences the recorder, the
    // refresh button and both error labels.
    applyLook();
    setRegistrationError(registrationError);
}

void OnboardingHotKeySetupRow::setConfiguration(const HotKeyConfiguration& configuration) {
    m_recorder->setConfiguration(configuration);
}

void OnboardingHotKeySetupRow::setRegistrationError(const std::optional<QString>& registrationError) {
    m_errorText->setText(registrationError.value_or(QString()));
    m_errorText->setToolTip(registrationError ? plainToolTip(*registrationError) : QString());
    // Visibility depends on whether there is a value, not on its text: an empty but present string
    // still shows the line with its refresh button.
    m_errorLine->setVisible(registrationError.has_value());
}

void OnboardingHotKeySetupRow::applyLook() {
    const PanelPalette& palette = m_look.palette();
    // Standard buttons drawn in the onboarding's colours, so they sit right in either appearance.
    const OnboardingPalette& colors = OnboardingPalette::of(m_look);
    // Writes a colour as a style sheet value with three decimals of alpha; a half-transparent
    // black becomes "rgba(0, 0, 0, 0.500)".
    auto css = [](const QColor& color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF(), 0, 'f', 3);
    };
    // Filled in two passes. This arg call replaces %1 to %3 with the shared colours; each later
    // call replaces the lowest markers left, %4 to %6, with padding, alignment and pressed fill.
    // The recorder's button thus gets "padding: 5px 10px; text-align: left".
    const QString button =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: %4; text-align: %5; }"
                       "QPushButton:pressed { background: %6; }")
            .arg(css(colors.ink), css(colors.surface), css(colors.color(OnboardingColor::ink, 0.16)));
    const QString pressed = css(colors.color(OnboardingColor::accent, 0.12));
    m_recorder->button()->setStyleSheet(
        button.arg(QStringLiteral("5px 10px"), QStringLiteral("left"), pressed));
    m_recorder->setSymbolColor(colors.ink);
    m_refresh->setStyleSheet(button.arg(QStringLiteral("2px 10px"), QStringLiteral("center"), pressed));
    // Starts from the label's current palette so that only the text colour changes.
    QPalette warning = m_errorText->palette();
    warning.setColor(QPalette::WindowText, palette.systemOrange);
    m_errorText->setPalette(warning);
    const qreal side = SymbolImages::boxSideForFontSize(captionSize);
    const qreal ratio = devicePixelRatioF();
    QImage symbol =
        m_look.symbols().image(QStringLiteral("exclamationmark.triangle"), side, palette.systemOrange, ratio);
    m_errorSymbol->setPixmap(QPixmap::fromImage(symbol));
}

} // namespace quorvane
