/*
 * Shows the permission rows with a Continue button and swaps them for the microphone check once
 * Continue is pressed. Clicks on the rows go to the model as requests; the model's granted flags
 * come back through subscriptions to showState, which brings the rows, the button and the status
 * line into step. m_list marks the phase: while it is set the pointers to the list's widgets are
 * valid, and once it is null they are not used. The model has to exist before makeList, which
 * reads its flags, and the list before the first showState.
 */
#include "onboarding/OnboardingPermissionStage.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingMicrophoneCheck.h"
#include "onboarding/OnboardingPermissionFade.h"
#include "onboarding/OnboardingPermissionLayout.h"
#include "onboarding/OnboardingPermissionRow.h"
#include "onboarding/OnboardingPermissionStageModel.h"
#include "onboarding/OnboardingReveal.h"
#include "ui/LookAndFeel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorvane {

namespace {

const QString table = QStringLiteral("MacOnboarding");
constexpr double revealDelay = 0.12;
// The card shadow reaches 9 points around a row and 6 further down.
constexpr QMargins shadowRoom{10, 4, 10, 16};

// The rows, one above the other; paints their card shadows, which fall outside each row.
class RowStack final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A parent paints before its children, so the shadows end up beneath the cards.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (QObject* child : children()) {
            // The children also include the layout object, which the cast filters out; a hidden
            // row gets no shadow.
            if (auto* row = qobject_cast<OnboardingPermissionRow*>(child); row && row->isVisible()) {
                OnboardingPermissionRow::paintShadow(painter, QRectF(row->geometry()));
            }
        }
    }
};

} // namespace

using namespace onboarding_permission_layout;

// Picks the first row's symbol and texts by what the desktop asks of the user. The assistive
// technologies case leaves the switch and uses the return at the end, which offers to open the
// settings instead of to allow.
OnboardingPermissionRow::Content inputAccessRowContent(OnboardingInputAccess access) {
    const QString title = L(QStringLiteral("mac.permissions.accessibility.title"));
    const QString allow = LT(table, QStringLiteral("mac.onboarding.permissions.allow"));
    switch (access) {
    case OnboardingInputAccess::assistiveTechnologies:
        break;
    case OnboardingInputAccess::accessibilityBus:
        return {QStringLiteral("accessibility"), title,
                LT(table, QStringLiteral("mac.onboarding.permissions.accessibility.detail_compositor")),
                allow};
    case OnboardingInputAccess::modifierTapConsent:
        return {QStringLiteral("accessibility"), title,
                LT(table, QStringLiteral("mac.onboarding.permissions.accessibility.detail_tap_consent")),
                allow};
    case OnboardingInputAccess::keybindingConsent:
        return {
            QStringLiteral("accessibility"), title,
            LT(table, QStringLiteral("mac.onboarding.permissions.accessibility.detail_keybinding_consent")),
            allow};
    case OnboardingInputAccess::unavailable:
        // The empty action title makes the row's hasAction() false, so no button appears for
        // something the user cannot grant.
        return {QStringLiteral("exclamationmark.triangle"),
                LT(table, QStringLiteral("mac.onboarding.permissions.unavailable.title")),
                LT(table, QStringLiteral("mac.onboarding.permissions.unavailable.detail")), QString()};
    }
    return {QStringLiteral("accessibility"), title,
            LT(table, QStringLiteral("mac.onboarding.permissions.accessibility.detail")),
            L(QStringLiteral("mac.common.open_settings"))};
}

// Where input access is not required, Continue can be open without it, so the ready text then is
// the one for going on without hot keys.
QString inputAccessReadyStatus(OnboardingInputAccess access) {
    return LT(table, isInputAccessRequired(access)
                         ? QStringLiteral("mac.onboarding.permissions.ready")
                         : QStringLiteral("mac.onboarding.permissions.ready_without_hot_keys"));
}

OnboardingPermissionStage::OnboardingPermissionStage(LookAndFeel& look, OnboardingPermissionServices services,
                                                     bool accessibilityGrantedAtStart,
                                                     bool microphoneGrantedAtStart,
                                                     std::function<void()> onGranted,
                                                     std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), m_look(look), m_services(services), m_onContinue(std::move(onContinue)) {
    // The stage made its own copy in m_services before this move; it still needs that copy for the
    // row texts, the status line and the microphone check. onGranted goes to the model, while
    // onContinue stays here for the check.
    m_model =
        new OnboardingPermissionStageModel(std::move(services), look.ticker(), accessibilityGrantedAtStart,
                                           microphoneGrantedAtStart, std::move(onGranted), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list = makeList();
    layout->addWidget(m_list);
    // The subscriptions below deliver changes only, so the first state has to be shown by hand.
    showState();
    for (Published<bool>* granted : {&m_model->accessibilityGranted, &m_model->microphoneGranted}) {
        m_subscriptions.push_back(
            granted->subscribe([this](bool) { showState(); }, Published<bool>::Delivery::ChangesOnly));
    }
}

OnboardingPermissionStage::~OnboardingPermissionStage() = default;

OnboardingPermissionStage* OnboardingPermissionStage::create(LookAndFeel& look,
                                                             OnboardingPermissionServices services,
                                                             std::function<void()> onGranted,
                                                             std::function<void()> onContinue,
                                                             QWidget* parent) {
    // A missing query function counts as not granted. Both queries run before the services are
    // moved into the constructor.
    const bool trusted = services.isAccessibilityTrusted && services.isAccessibilityTrusted();
    const bool microphone = services.isMicrophoneAuthorized && services.isMicrophoneAuthorized();
    return new OnboardingPermissionStage(look, std::move(services), trusted, microphone, std::move(onGranted),
                                         std::move(onContinue), parent);
}

// Builds the whole first phase under one widget, so that continueToMicrophoneCheck can drop it in
// one go. The status line starts empty and Continue keeps its default state until showState runs.
QWidget* OnboardingPermissionStage::makeList() {
    auto* list = new QWidget(this);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(40, 48, 40, 32);
    column->setSpacing(0);

    auto* title = text(m_look, LT(table, QStringLiteral("mac.onboarding.permissions.title")), 28, QFont::Bold,
                       OnboardingColor::ink, list);
    auto* message = text(m_look, LT(table, QStringLiteral("mac.onboarding.permissions.message")), 14,
                         QFont::Normal, OnboardingColor::secondaryText, list);

    // The rows need RowStack as their direct parent: it finds them among its children and uses
    // their geometry as its own coordinates.
    auto* rows = new RowStack(list);
    auto* rowLayout = new QVBoxLayout(rows);
    // Room for the cards' shadows, taken back from the gaps around the rows.
    rowLayout->setContentsMargins(shadowRoom.left(), shadowRoom.top(), shadowRoom.right(),
                                  shadowRoom.bottom());
    rowLayout->setSpacing(12);
    m_accessibilityRow = new OnboardingPermissionRow(
        m_look, inputAccessRowContent(m_services.inputAccess), m_model->accessibilityGranted(),
        [this] { m_model->requestAccessibility(); }, rows);
    m_microphoneRow = new OnboardingPermissionRow(
        m_look,
        {QStringLiteral("mic.fill"), LT(table, QStringLiteral("mac.onboarding.permissions.microphone.title")),
         LT(table, QStringLiteral("mac.onboarding.permissions.microphone.detail")),
         LT(table, QStringLiteral("mac.onboarding.permissions.allow"))},
        m_model->microphoneGranted(), [this] { m_model->requestMicrophone(); }, rows);
    rowLayout->addWidget(m_accessibilityRow);
    rowLayout->addWidget(m_microphoneRow);

    auto* footer = new QWidget(list);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(12);
    auto* continueButton =
        new OnboardingButton(m_look, OnboardingButton::Kind::primary, false,
                             LT(table, QStringLiteral("mac.onboarding.flow.continue")), footer);
    m_continue = continueButton;
    connect(m_continue, &QAbstractButton::clicked, this, [this] { continueToMicrophoneCheck(); });
    m_status = text(m_look, QString(), 12.5, QFont::Normal, OnboardingColor::secondaryText, footer);
    footerLayout->addWidget(m_continue, 0, Qt::AlignHCenter);
    footerLayout->addWidget(m_status);
    // The fade is a child of the status label and is deleted with it.
    m_statusFade = new OnboardingPermissionFade(m_status, m_look);

    // Return anywhere in the window is Continue, while the rows show.
    continueButton->setDefaultAction(true);

    // This spacer and its twin at the end share the spare height, which centres the blocks
    // vertically and keeps at least 24 points at either end.
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The rows' block is wider by the shadow room at both sides, 460 + 10 + 10 = 480, so the cards
    // themselves still line up with the 460-point message and footer.
    QWidget* blocks[] = {centred(title, 480, list), centred(message, 460, list),
                         centred(rows, 460 + shadowRoom.left() + shadowRoom.right(), list),
                         centred(footer, 460, list)};
    // The space before each block. Around the rows the shadow room is subtracted, because the row
    // layout's margins add it again: 28 + 4 above and 16 + 16 below both come to 32 points.
    const int gaps[] = {0, 12, 32 - shadowRoom.top(), 32 - shadowRoom.bottom()};
    for (int order = 0; order < 4; ++order) {
        column->addSpacing(gaps[order]);
        column->addWidget(blocks[order]);
        // The block's place in the column is also its place in the reveal, from the title down to
        // the footer.
        OnboardingReveal::apply(blocks[order], m_look, order, revealDelay);
    }
    column->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return list;
}

// Copies the model's state into the widgets. It may run at any time and as often as needed: rows
// ignore an unchanged flag, and the status line changes only when its text differs.
void OnboardingPermissionStage::showState() {
    // A flag can still change after the rows are gone, as the subscriptions live on with the
    // stage.
    if (!m_list) {
        return;
    }
    m_accessibilityRow->setGranted(m_model->accessibilityGranted());
    m_microphoneRow->setGranted(m_model->microphoneGranted());
    const bool ready = m_model->canContinue();
    m_continue->setEnabled(ready);
    const QString status = ready ? inputAccessReadyStatus(m_services.inputAccess)
                                 : LT(table, QStringLiteral("mac.onboarding.permissions.waiting"));
    // A change that leaves the status text the same, such as a second permission arriving when
    // Continue was already open, does not make the line flicker.
    if (status != m_status->text()) {
        // The very first text replaces an empty one and appears without a fade of its own.
        const bool changed = !m_status->text().isEmpty();
        m_status->setText(status);
        if (changed) {
            m_statusFade->play();
        }
    }
}

// Watching starts when the stage is shown, not when it is built. A widget can be shown more than
// once, so startWatching may be called again while the rows exist; after the switch to the
// microphone check it is not.
void OnboardingPermissionStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_list) {
        m_model->startWatching();
    }
}

// Ends the permission phase for good and puts the microphone check in its place. A second call
// finds m_list null and returns, so no second check is created.
void OnboardingPermissionStage::continueToMicrophoneCheck() {
    if (!m_list || !m_model->canContinue()) {
        return;
    }
    // No way back: the rows, their refreshes and the activation observer end here.
    m_model->stopWatching();
    // Clearing m_list first makes showState and showEvent leave the old widgets alone; the
    // pointers below would dangle once the list is deleted.
    QWidget* list = std::exchange(m_list, nullptr);
    m_accessibilityRow = nullptr;
    m_microphoneRow = nullptr;
    m_continue = nullptr;
    m_status = nullptr;
    m_statusFade = nullptr;
    // Deletion waits for the event loop, so the list is hidden now to free its place in the layout
    // for the check.
    list->hide();
    // This runs inside the clicked signal of the Continue button, which belongs to the list;
    // deleting the list directly would destroy the button while it is still emitting.
    list->deleteLater();
    m_check = new OnboardingMicrophoneCheck(m_look, m_services, m_onContinue, this);
    layout()->addWidget(m_check);
    // A child added to a parent that is already visible starts hidden, so it is shown explicitly.
    m_check->show();
}

} // namespace quorvane
