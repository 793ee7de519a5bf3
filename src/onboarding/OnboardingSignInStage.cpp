/*
 * Builds the sign-in page as one column and keeps its changing parts in step with a session. The
 * constructor lays out the logo, texts, button and status area once; afterwards refresh alone
 * alters the button's enabled state, the progress row and the error box. A press runs the
 * session's startSignIn, and the outcome comes back through isLoading and errorMessage, whose
 * subscriptions both lead to refresh. The stage keeps no sign-in state of its own.
 */
#include "onboarding/OnboardingSignInStage.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "session/AuthSessionModel.h"
#include "ui/BusyIndicator.h"
#include "ui/LookAndFeel.h"
#include "ui/PanelFont.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Shared by title, description, button and terms, whose orders 0 to 3 make them start at 1.05,
// 1.13, 1.21 and 1.29 s. The logo gets no reveal here.
constexpr double revealDelay = 1.05;
constexpr double logoWidth = 340;
constexpr QSize buttonSize(300, 44);
// Fixed, so that progress or an error appearing does not push the rest of the column about.
constexpr QSize statusAreaSize(340, 76);
constexpr int errorBoxWidth = 300;

// The error box's background: orange at 0.1 on a rounded rectangle of radius 8.
class ErrorBox final : public QWidget {
public:
    ErrorBox(LookAndFeel& look, QWidget* parent) : QWidget(parent), m_look(look) {
        // The colour is read while painting, so a change of appearance needs no more than a
        // repaint.
        connect(&m_look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_look.palette().systemOrange;
        fill.setAlphaF(0.1);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);
    }

private:
    LookAndFeel& m_look;
};

} // namespace

OnboardingSignInSession OnboardingSignInSession::of(AuthSessionModel& authSession) {
    // The callback may be kept longer than the session lives; the guarded pointer turns a late
    // call into nothing.
    QPointer<AuthSessionModel> session(&authSession);
    return {authSession.isLoading, authSession.errorMessage, [session] {
                if (session) {
                    session->startAppleSignIn(AuthSignInSource::signedOut);
                }
            }};
}

// Only adapts the model; the other constructor does the building and can be given any session
// values and start function.
OnboardingSignInStage::OnboardingSignInStage(LookAndFeel& look, VectorAnimationPlayer& animations,
                                             AuthSessionModel& authSession, QWidget* parent)
    : OnboardingSignInStage(look, animations, OnboardingSignInSession::of(authSession), parent) {}

OnboardingSignInStage::OnboardingSignInStage(LookAndFeel& look, VectorAnimationPlayer& animations,
                                             OnboardingSignInSession session, QWidget* parent)
    : QWidget(parent), m_look(look), m_session(std::move(session)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 48, 40, 32);
    column->setSpacing(0);
    // This stretch and the equal one below the status area share the spare height, which centres
    // the block between them and leaves the terms at the bottom. The fixed 24 points beside each
    // remain when there is no spare height.
    column->addStretch(1);
    column->addSpacing(24);

    m_logo = new OnboardingLogoAnimation(look, animations, logoWidth, this);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addSpacing(40);

    m_title = new OnboardingText(look, L(QStringLiteral("mac.sign_in.title")), panelFont(26, QFont::Bold),
                                 OnboardingColor::ink, 0.0, this);
    m_title->setAlignment(Qt::AlignHCenter);
    // Texts keep their ideal size: a centred item is laid out at its width but asked for its
    // height at the layout's full width, which would cut wrapped lines.
    m_title->setMaximumTextWidth(statusAreaSize.width() + 2 * 40);
    // The hint depends on the maximum width (340 + 80 = 420), so that limit has to be set first.
    // The same order holds for the description and the terms.
    m_title->setFixedSize(m_title->sizeHint());
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(m_title, look, 0, revealDelay);
    column->addSpacing(10);

    auto* description = new OnboardingText(look, L(QStringLiteral("mac.sign_in.short_description")),
                                           panelFont(14), OnboardingColor::secondaryText, 0.0, this);
    description->setAlignment(Qt::AlignHCenter);
    description->setMaximumTextWidth(420);
    description->setFixedSize(description->sizeHint());
    column->addWidget(description, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(description, look, 1, revealDelay);
    m_button = new OnboardingButton(look, OnboardingButton::Kind::primary, false,
                                    L(QStringLiteral("mac.sign_in.button")), this);
    // The button itself is 300 x 44, 32 points below the description; its widget reaches
    // beyond it by the bleed of the pop.
    m_button->setFixedSize(buttonSize.grownBy(m_button->bleed()));
    // The bleed is part of the widget, so it is taken off the gap: a top bleed of 8 would leave 24
    // points of spacing and still put the visible button 32 below the text.
    column->addSpacing(32 - m_button->bleed().top());
    connect(m_button, &OnboardingButton::clicked, this, [this] {
        // A press that lands while the session loads is not a second attempt.
        if (!m_session.isLoading.get() && m_session.startSignIn) {
            // Runs a local copy, which stays alive even if the call leads to this stage, and
            // m_session with it, being destroyed.
            auto start = m_session.startSignIn;
            start();
        }
    });
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(m_button, look, 2, revealDelay);

    m_statusArea = new QScrollArea(this);
    m_statusArea->setFixedSize(statusAreaSize);
    m_statusArea->setFrameShape(QFrame::NoFrame);
    // With both bars off, a message taller than the area can still be scrolled, by the wheel for
    // instance, without a bar taking width from the text.
    m_statusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_statusArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, so the rows can be centred in it.
    m_statusArea->setWidgetResizable(true);
    // The stage's background shows through the area.
    m_statusArea->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* status = new QWidget;
    status->setAutoFillBackground(false);
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 12, 0, 12);
    statusColumn->setSpacing(10);
    statusColumn->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // Spinner and text share a container so that refresh can show or hide them together.
    m_progressRow = new QWidget(status);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(9);
    // The colour is given as a function that looks it up in the palette when called, not as a
    // value fixed at construction.
    progress->addWidget(new BusyIndicator(
        look, 16, [&look](const QWidget&) { return OnboardingPalette::of(look).secondaryText; },
        m_progressRow));
    auto* loggingIn =
        new OnboardingText(look, L(QStringLiteral("onboarding.login.logging_in")),
                           panelFont(12, QFont::Medium), OnboardingColor::secondaryText, 0.0, m_progressRow);
    loggingIn->setFixedSize(loggingIn->sizeHint());
    progress->addWidget(loggingIn);
    statusColumn->addWidget(m_progressRow, 0, Qt::AlignHCenter);

    m_errorBox = new ErrorBox(look, status);
    // A fixed width makes long messages wrap and grow downwards. Margins and spacing take 2 x 12 +
    // 8 = 32 of the 300 points, and symbol and text share the other 268.
    m_errorBox->setFixedWidth(errorBoxWidth);
    auto* error = new QHBoxLayout(m_errorBox);
    error->setContentsMargins(12, 9, 12, 9);
    error->setSpacing(8);
    error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* symbol = new QLabel(m_errorBox);
    // One point of space above lowers the symbol against the first line of the text.
    symbol->setContentsMargins(0, 1, 0, 0);
    error->addWidget(symbol, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorBox);
    // The session's message may carry a server's words: shown as they are, never as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_errorText->setFont(panelFont(12));
    // Lets the user select the message and copy it, for example into a support request.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    followOnboardingColor(m_errorText, look, QPalette::WindowText, OnboardingColor::ink);
    error->addWidget(m_errorText, 1);
    statusColumn->addWidget(m_errorBox, 0, Qt::AlignHCenter);
    // The colour is baked into the pixmap, so unlike the box's fill it has to be rendered anew
    // when the appearance changes. The direct call below supplies the first picture, as the signal
    // reports changes only.
    auto updateSymbol = [this, symbol] {
        const QColor orange = m_look.palette().systemOrange;
        const qreal side = SymbolImages::boxSideForFontSize(11);
        symbol->setPixmap(QPixmap::fromImage(m_look.symbols().image(
            QStringLiteral("exclamationmark.triangle.fill"), side, orange, devicePixelRatioF())));
    };
    updateSymbol();
    connect(&look, &LookAndFeel::appearanceChanged, this, updateSymbol);

    m_statusArea->setWidget(status);
    column->addWidget(m_statusArea, 0, Qt::AlignHCenter);

    column->addSpacing(24);
    column->addStretch(1);

    // Added after the second stretch, which keeps the terms at the lower edge, above the margin of
    // 32.
    auto* terms = new OnboardingText(look, L(QStringLiteral("onboarding.login.terms_and_policy")),
                                     panelFont(11.5), OnboardingColor::secondaryText, 2.0, this);
    terms->setAlignment(Qt::AlignHCenter);
    terms->setMaximumTextWidth(420);
    terms->setFixedSize(terms->sizeHint());
    column->addWidget(terms, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(terms, look, 3, revealDelay);

    // Subscribed last because refresh touches the button, the progress row and the error parts,
    // which must exist by then. The callbacks ignore their argument, as refresh reads both values
    // itself.
    m_loadingSubscription = m_session.isLoading.subscribe([this](bool) { refresh(); });
    m_errorSubscription =
        m_session.errorMessage.subscribe([this](const std::optional<QString>&) { refresh(); });
}

OnboardingSignInStage::~OnboardingSignInStage() = default;

// Sets everything from the session's current values, so it can run any number of times and in
// either order of the two changes. Loading and error are independent: with both present, the
// progress row stands above the error box.
void OnboardingSignInStage::refresh() {
    const bool loading = m_session.isLoading.get();
    const std::optional<QString>& message = m_session.errorMessage.get();
    // Works together with the check in the click handler, which covers a press arriving while
    // loading.
    m_button->setEnabled(!loading);
    m_progressRow->setVisible(loading);
    // Depends on whether there is a message, not on its text: an empty string still shows the box.
    m_errorBox->setVisible(message.has_value());
    m_errorText->setText(message.value_or(QString()));
    // Qt tool tips render text that looks like markup as rich text, so the message goes through
    // plainToolTip; without a message the tip is cleared.
    m_errorText->setToolTip(message ? plainToolTip(*message) : QString());
    m_errorText->setAccessibleName(message.value_or(QString()));
}

} // namespace quorvane
