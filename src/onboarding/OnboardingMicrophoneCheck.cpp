/*
 * Runs a microphone test while the page is shown and lets the user go on once input is heard. The
 * constructor builds the page and subscribes to the model: the level feeds the meter, and the
 * other values lead to showState, which derives the status line, the buttons and the quiet timer
 * from the model and two flags of the page. Tests start only in startTest. Hiding, losing focus,
 * opening settings, continuing and destruction each cancel the token and then stop the model.
 */
#include "onboarding/OnboardingMicrophoneCheck.h"

#include "core/Localization.h"
#include "core/SharedTask.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMicrophoneCheckMeter.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "onboarding/OnboardingPermissionLayout.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingSymbolView.h"
#include "platform/SettingsPaneLauncher.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"
#include "voice/VoiceInputRecorder.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace quorvane {

namespace {

const QString table = QStringLiteral("MacOnboarding");
constexpr double revealDelay = 0.12;
constexpr qreal statusSize = 13;

} // namespace

using namespace onboarding_permission_layout;

OnboardingMicrophoneCheck::OnboardingMicrophoneCheck(LookAndFeel& look, OnboardingPermissionServices services,
                                                     std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), m_look(look), m_services(std::move(services)), m_onContinue(std::move(onContinue)) {
    // Reads m_services because the parameter has already been moved from. The model is a child of
    // the page, so Qt deletes it only after the destructor's body, which still uses it.
    m_model = new OnboardingMicrophoneCheckModel(m_services.makeMicrophoneCheckRecorder(), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 48, 40, 32);
    column->setSpacing(0);

    auto* title = text(look, LT(table, QStringLiteral("mac.onboarding.microphone.title")), 28, QFont::Bold,
                       OnboardingColor::ink, this);
    auto* message = text(look, LT(table, QStringLiteral("mac.onboarding.microphone.message")), 14,
                         QFont::Normal, OnboardingColor::secondaryText, this);

    auto* levelBlock = new QWidget(this);
    auto* levelLayout = new QVBoxLayout(levelBlock);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(18);
    auto* question = text(look, LT(table, QStringLiteral("mac.onboarding.microphone.question")), 15,
                          QFont::Medium, OnboardingColor::ink, levelBlock);
    m_meter = new OnboardingMicrophoneCheckMeter(look, levelBlock);
    auto* status = new QWidget(levelBlock);
    // Holds a minimum height for the status line, so the blocks below shift less when the symbol
    // hides or the text changes.
    status->setMinimumHeight(34);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    m_statusIcon =
        new OnboardingSymbolView(look, statusSize, QString(), OnboardingColor::secondaryText, status);
    m_statusText = new QLabel(status);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setFont(panelFont(statusSize));
    followOnboardingColor(m_statusText, look, QPalette::WindowText, OnboardingColor::secondaryText);
    // Equal stretches on both sides keep symbol and text centred as a pair, whatever the length of
    // the text.
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusLayout->addWidget(m_statusText, 0, Qt::AlignTop);
    statusLayout->addStretch(1);
    levelLayout->addWidget(question);
    levelLayout->addWidget(m_meter);
    levelLayout->addWidget(status);

    auto* buttons = new QWidget(this);
    auto* buttonLayout = new QVBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(14);
    m_confirm = new OnboardingButton(look, OnboardingButton::Kind::primary, false,
                                     LT(table, QStringLiteral("mac.onboarding.microphone.confirm")), buttons);
    auto* secondaryRow = new QHBoxLayout;
    secondaryRow->setSpacing(12);
    m_change = new OnboardingButton(look, OnboardingButton::Kind::plain, true,
                                    LT(table, QStringLiteral("mac.onboarding.microphone.change")), buttons);
    m_retry = new OnboardingButton(look, OnboardingButton::Kind::secondary, true,
                                   LT(table, QStringLiteral("mac.onboarding.microphone.retry")), buttons);
    secondaryRow->addStretch(1);
    secondaryRow->addWidget(m_change);
    secondaryRow->addWidget(m_retry);
    secondaryRow->addStretch(1);
    m_withoutVoice = new OnboardingButton(
        look, OnboardingButton::Kind::plain, true,
        LT(table, QStringLiteral("mac.onboarding.microphone.continue_without_voice")), buttons);
    // Starts hidden; showState offers it after an error or a long silence.
    m_withoutVoice->hide();
    buttonLayout->addWidget(m_confirm, 0, Qt::AlignHCenter);
    buttonLayout->addLayout(secondaryRow);
    buttonLayout->addWidget(m_withoutVoice, 0, Qt::AlignHCenter);
    connect(m_withoutVoice, &QAbstractButton::clicked, this, [this] { continueWithoutVoice(); });
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(defaultQuietPatience);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        // Must be set before showState, which reads it to reveal the button for going on without
        // voice. No method here resets it, so a retry does not take the offer away.
        m_heardNothingForLong = true;
        showState();
    });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    connect(m_change, &QAbstractButton::clicked, this, [this] { openSoundInputSettings(); });
    connect(m_retry, &QAbstractButton::clicked, this, [this] { retry(); });
    static_cast<OnboardingButton*>(m_confirm)->setDefaultAction(true);

    // This spacer and its twin at the end share the spare height equally, which centres the blocks
    // vertically with at least 24 above and below.
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QWidget* blocks[] = {centred(title, 460, this), centred(message, 440, this),
                         centred(levelBlock, 400, this), centred(buttons, 400, this)};
    // Each gap goes above the block of the same index: 12 between title and message, 36 above the
    // level block, 28 above the buttons. The loop's count of 4 must match both arrays, and the
    // index also tells OnboardingReveal each block's place in the sequence.
    const int gaps[] = {0, 12, 36, 28};
    for (int order = 0; order < 4; ++order) {
        column->addSpacing(gaps[order]);
        column->addWidget(blocks[order]);
        OnboardingReveal::apply(blocks[order], look, order, revealDelay);
    }
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Subscribed after the widgets are built, because the callbacks use the meter, the status line
    // and the buttons. They capture the page, so the subscriptions are kept for the destructor to
    // end.
    m_subscriptions.push_back(m_model->level.subscribe([this](double level) { m_meter->setLevel(level); }));
    m_subscriptions.push_back(m_model->isTesting.subscribe([this](bool) { showState(); }));
    m_subscriptions.push_back(m_model->hasDetectedInput.subscribe([this](bool) { showState(); }));
    m_subscriptions.push_back(
        m_model->errorMessage.subscribe([this](const std::optional<QString>&) { showState(); }));

    // The cast gives null without a GUI application; the page then works but does not follow focus
    // changes.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Any state other than active, whether inactive, hidden or suspended, counts
                    // as losing focus.
                    if (state == Qt::ApplicationActive) {
                        applicationBecameActive();
                    } else {
                        applicationWillResignActive();
                    }
                });
    }
}

OnboardingMicrophoneCheck::~OnboardingMicrophoneCheck() {
    // Comes first so that model changes caused by stopping the test cannot call showState on a
    // page being destroyed.
    m_subscriptions.clear();
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
}

void OnboardingMicrophoneCheck::startTest() {
    // A new key for the test task: the running one is cancelled and its results dropped.
    m_testToken.cancel();
    m_testToken = CancellationToken();
    m_attempt += 1;
    OnboardingMicrophoneCheckModel* model = m_model;
    const CancellationToken token = m_testToken;
    // The lambda holds its own copy of the token, so a later startTest can replace m_testToken
    // while this task keeps the one it was started with.
    SharedTask<void>::start([model, token] { return model->startMicrophoneTest(token); });
}

void OnboardingMicrophoneCheck::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTest();
}

void OnboardingMicrophoneCheck::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
}

void OnboardingMicrophoneCheck::applicationBecameActive() {
    // The connection lasts as long as the page does, so a hidden page is called too and must not
    // open the microphone.
    if (!isVisible()) {
        return;
    }
    // The user may be coming back from the sound settings, so the earlier failure to open them no
    // longer applies. The flag is not a model value and notifies nobody, hence the direct
    // showState call.
    m_settingsUnavailable = false;
    showState();
    startTest();
}

void OnboardingMicrophoneCheck::applicationWillResignActive() {
    // Leaves an idle page alone. A test stopped here is not resumed later: applicationBecameActive
    // starts a new one.
    if (!m_model->isTesting()) {
        return;
    }
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
}

void OnboardingMicrophoneCheck::openSoundInputSettings() {
    // Ends the test before the settings open, so the page is not recording while the user picks
    // another device.
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
    // The desktop's sound settings hold the input device choice.
    m_settingsUnavailable = !m_services.settingsPanes.open(SettingsPane::microphone);
    showState();
}

void OnboardingMicrophoneCheck::retry() {
    m_settingsUnavailable = false;
    showState();
    startTest();
}

// Reached through a button that showState enables only once input was detected. The test ends
// before m_onContinue runs, so the next step does not begin with it still going.
void OnboardingMicrophoneCheck::confirm() {
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
    if (m_onContinue) {
        m_onContinue();
    }
}

// Takes the same way out as confirm. m_onContinue has no parameters, so the caller is not told
// that nothing was heard.
void OnboardingMicrophoneCheck::continueWithoutVoice() {
    m_testToken.cancel();
    m_model->stopMicrophoneTest();
    if (m_onContinue) {
        m_onContinue();
    }
}

// Rebuilds the whole visible state from current values rather than from what changed, so it can be
// called at any time and repeatedly. In the status line an error outranks detection, and a failure
// to open the settings outranks the model's error.
void OnboardingMicrophoneCheck::showState() {
    auto* symbol = static_cast<OnboardingSymbolView*>(m_statusIcon);
    const std::optional<QString>& error = m_model->errorMessage();
    const bool detected = m_model->hasDetectedInput();
    const bool testing = m_model->isTesting();
    if (!error && !m_settingsUnavailable) {
        symbol->show();
        if (detected) {
            symbol->setSymbol(QStringLiteral("checkmark"), OnboardingColor::success);
            m_statusText->setText(LT(table, QStringLiteral("mac.onboarding.microphone.detected")));
        } else {
            symbol->setSymbol(QStringLiteral("mic"), OnboardingColor::secondaryText);
            m_statusText->setText(LT(table, testing ? QStringLiteral("mac.onboarding.microphone.listening")
                                                    : QStringLiteral("mac.onboarding.microphone.paused")));
        }
        // Clears the text of an earlier failure, which would otherwise stay in the tooltip after
        // recovery.
        m_statusText->setToolTip(QString());
    } else {
        symbol->hide();
        m_statusText->setText(LT(table, m_settingsUnavailable
                                            ? QStringLiteral("mac.onboarding.microphone.settings_error")
                                            : QStringLiteral("mac.onboarding.microphone.error")));
        // The failure's own text shows only here, and as typed: Qt would take markup in it for rich text.
        m_statusText->setToolTip(plainToolTip(error.value_or(QString())));
    }
    // Follows detection alone, whatever the status line says.
    m_confirm->setEnabled(detected);
    // Offered once a test has ended or been stopped without hearing anything, such as after
    // opening the settings.
    m_retry->setVisible(!testing && !detected);
    // Listening with nothing heard: the patience runs; anything else holds it.
    if (testing && !detected) {
        // showState can run several times during one test. The isActive check keeps those calls
        // from restarting the countdown, and the flag keeps it from being armed again once it has
        // run out.
        if (!m_quietTimer.isActive() && !m_heardNothingForLong) {
            m_quietTimer.start();
        }
    } else {
        // Stopping discards the time already waited, so the next silent test begins a full
        // interval.
        m_quietTimer.stop();
    }
    // Once offered it stays, also over a later try: the microphone did not work before.
    m_withoutVoice->setVisible(!detected && (error.has_value() || m_heardNothingForLong));
}

} // namespace quorvane
