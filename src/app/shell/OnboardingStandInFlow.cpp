/*
 * Shows one onboarding page at a time in a single set of widgets, whose texts showStage() swaps.
 * The button leads to advance(), which asks nextOnboardingStage for the page to show or finishes
 * when there is none; on the sign-in page it starts the sign-in instead. There the account session
 * drives the flow: its notifications reach refreshSignInState(), which updates the status line and
 * moves on once the user is logged in. m_stage ties this together, being empty before the first
 * page and again after the finish, and late notifications then do nothing.
 */
#include "OnboardingStandInFlow.h"

#include "app/shell/InteractionModel.h"
#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "session/AuthSessionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

namespace {

QString text(const char* key) {
    return L(QString::fromLatin1(key));
}

} // namespace

// Needs a non-null authSession in the request, which is dereferenced without a check here and
// later. The defaults are held by reference and must outlive the widget.
OnboardingStandInFlow::OnboardingStandInFlow(OnboardingWindowController::FlowRequest request,
                                             DefaultsDatabase& defaults,
                                             std::function<bool()> isAccessibilityTrusted, QWidget* parent)
    : QWidget(parent), m_request(std::move(request)), m_defaults(defaults),
      m_isAccessibilityTrusted(std::move(isAccessibilityTrusted)) {
    setObjectName(QStringLiteral("OnboardingFlow"));
    // The onboarding's background, dark or light with the desktop's scheme.
    QPalette palette = this->palette();
    // lightness() runs from 0 to 255, so 128 splits the scheme's window colour at the middle.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::Window, dark ? QColor(28, 28, 30) : QColor(250, 250, 250));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(64, 48, 64, 48);
    layout->setSpacing(16);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);

    m_body = new QLabel(this);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignHCenter);
    m_body->setMaximumWidth(640);

    m_status = new QLabel(this);
    // Session error messages are shown here; as plain text, any markup in them appears literally.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setAccessibleName(QStringLiteral("Status"));

    m_primary = new QPushButton(this);
    m_primary->setMinimumSize(220, 40);
    m_primary->setDefault(true);
    // The stage is looked up at the click, so one connection serves all pages.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_stage == OnboardingStage::signIn) {
            startSignIn();
        } else {
            advance();
        }
    });

    // Wrapped texts keep a readable width in the middle of the window; a box layout with
    // stretches around them (not an alignment flag) gives them the height their lines need.
    auto centred = [layout](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // Stretches of 1, 4 and 1 give the widget about two thirds of the row, 600 of 900 pixels.
        // The body stops growing at its maximum width of 640 and the stretches take the rest.
        row->addWidget(widget, 4);
        row->addStretch(1);
        layout->addLayout(row);
    };
    layout->addStretch(2);
    layout->addWidget(m_title);
    centred(m_body);
    layout->addSpacing(12);
    layout->addWidget(m_primary, 0, Qt::AlignHCenter);
    centred(m_status);
    layout->addStretch(3);

    AuthSessionModel& session = *m_request.authSession;
    // ChangesOnly skips a call with the present value; showStage() below reads the state for the
    // first page itself. The values passed in are ignored, since refreshSignInState() rereads the
    // session as a whole.
    for (Published<bool>* value : {&session.isLoggedIn, &session.isLoading}) {
        m_subscriptions.push_back(
            value->subscribe([this](bool) { refreshSignInState(); }, Published<bool>::Delivery::ChangesOnly));
    }
    m_subscriptions.push_back(
        session.errorMessage.subscribe([this](const std::optional<QString>&) { refreshSignInState(); },
                                       Published<std::optional<QString>>::Delivery::ChangesOnly));
    connect(&session, &AuthSessionModel::changed, this, &OnboardingStandInFlow::refreshSignInState);

    // Comes last because it fills the widgets created above. It also runs the stage callbacks, so
    // the request's owner can be called before this constructor returns.
    showStage(m_request.stage);
}

OnboardingStandInFlow::~OnboardingStandInFlow() = default;

// Resets the status line and the button first, so nothing from the previous page carries over,
// then fills in the page and reports the stage.
void OnboardingStandInFlow::showStage(OnboardingStage stage) {
    m_stage = stage;
    m_status->clear();
    m_primary->setEnabled(true);
    switch (stage) {
    case OnboardingStage::welcome:
        m_title->setText(text("shell.onboarding.welcome.title"));
        m_body->setText(text("shell.onboarding.welcome.body"));
        m_primary->setText(text("shell.onboarding.welcome.button"));
        break;
    case OnboardingStage::permissions: {
        // Asked once per showing, so the page doesn't follow a permission granted while it is
        // open; the next advance() asks again.
        const bool trusted = m_isAccessibilityTrusted();
        m_title->setText(text("shell.onboarding.permissions.title"));
        m_body->setText(trusted ? text("shell.onboarding.permissions.granted")
                                : text("shell.onboarding.permissions.missing"));
        m_primary->setText(text("shell.onboarding.continue"));
        if (trusted && m_request.callbacks.onPermissionsGranted) {
            m_request.callbacks.onPermissionsGranted();
        }
        break;
    }
    case OnboardingStage::tutorial:
        m_title->setText(text("shell.onboarding.tutorial.title"));
        m_body->setText(text("shell.onboarding.tutorial.body"));
        m_primary->setText(text("shell.onboarding.continue"));
        break;
    case OnboardingStage::signIn:
        m_title->setText(text("shell.onboarding.sign_in.title"));
        m_body->setText(text("shell.onboarding.sign_in.body"));
        m_primary->setText(text("shell.onboarding.sign_in.button"));
        // The user may already be logged in or have a sign-in running, and no change would
        // announce that.
        refreshSignInState();
        break;
    }
    // Set again for each page because the button's text has just changed.
    m_primary->setAccessibleName(m_primary->text());
    if (m_request.callbacks.onStageChanged) {
        m_request.callbacks.onStageChanged(stage);
    }
}

// Records a finished tutorial and refreshes the permission state before it works out the next
// stage.
void OnboardingStandInFlow::advance() {
    if (m_stage == OnboardingStage::tutorial) {
        m_defaults.setBool(true, OnboardingKeys::tutorialCompleted);
    }
    if (m_request.interactionModel != nullptr) {
        m_request.interactionModel->refreshPermissionState();
    }
    const auto next = nextOnboardingStage(m_stage, m_isAccessibilityTrusted(),
                                          m_request.authSession->isLoggedIn(), m_request.journey);
    if (!next) {
        // Cleared before onFinish, so session changes during or after it find no sign-in stage. No
        // member is touched once the callback has run, only the return follows.
        m_stage.reset();
        if (m_request.callbacks.onFinish) {
            m_request.callbacks.onFinish();
        }
        return;
    }
    showStage(*next);
}

void OnboardingStandInFlow::startSignIn() {
    m_request.authSession->startAppleSignIn(AuthSignInSource::signedOut);
    // Shows the waiting text or an error at once if the call has already changed the session.
    refreshSignInState();
}

void OnboardingStandInFlow::refreshSignInState() {
    if (m_stage != OnboardingStage::signIn) {
        return;
    }
    AuthSessionModel& session = *m_request.authSession;
    if (session.isLoggedIn()) {
        // Leave the stage on the next turn: the session is still telling its other listeners.
        QTimer::singleShot(0, this, [this] {
            // Checked again because several notifications can each queue a call before the first
            // one runs. That one leaves the sign-in stage, and the others then do nothing; a
            // logout in between is caught too.
            if (m_stage == OnboardingStage::signIn && m_request.authSession->isLoggedIn()) {
                advance();
            }
        });
        return;
    }
    // A sign-in in progress outranks an error, so a message left from an earlier attempt stays
    // hidden during a new one.
    if (session.isAuthorizing()) {
        m_status->setText(text("shell.onboarding.sign_in.waiting"));
    } else if (session.errorMessage()) {
        m_status->setText(*session.errorMessage());
    } else {
        m_status->clear();
    }
}

} // namespace quorvane
