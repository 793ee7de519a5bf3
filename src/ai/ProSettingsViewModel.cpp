/*
 * Holds the custom prompt twice, as edited and as last loaded or saved, and moves it between the
 * user's profile and the screen. Loading unwraps the stored value through promptContent; saving
 * wraps the text through storedForm and sends it from a coroutine. Comparing the two copies
 * decides whether a change of user may reload the text. State changes are announced through the
 * single changed() signal, which also relays the model section's changes.
 */
#include "ai/ProSettingsViewModel.h"

#include "core/Json.h"
#include "core/Localization.h"
#include "shared/ErrorContract.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace quorvane {

ProSettingsViewModel::ProSettingsViewModel(Dependencies dependencies,
                                           std::unique_ptr<ModelConfigViewModel> modelConfigViewModel,
                                           Messages messages, QObject* parent)
    : QObject(parent), isSaving(false), m_dependencies(std::move(dependencies)),
      m_modelConfigViewModel(std::move(modelConfigViewModel)), m_messages(std::move(messages)) {
    if (m_modelConfigViewModel) {
        connect(m_modelConfigViewModel.get(), &ModelConfigViewModel::changed, this,
                &ProSettingsViewModel::changed);
    }
    if (m_dependencies.currentUser) {
        QPointer<ProSettingsViewModel> self(this);
        m_cancellables.push_back(m_dependencies.currentUser->subscribe(
            [self](const std::optional<User>&) {
                // Delivered on the main loop; edits in progress are never replaced.
                QTimer::singleShot(0, self.data(), [self] {
                    // Compared when the timer fires, not when the user changed, so text typed in
                    // between counts as an edit. With "A" saved and "A b" on screen the reload is
                    // skipped; with "A" in both it goes ahead.
                    if (self && self->customPrompts.get() == self->m_savedCustomPrompts) {
                        self->loadCustomPrompts();
                    }
                });
            },
            Published<std::optional<User>>::Delivery::ChangesOnly));
    }
    loadCustomPrompts();
}

ProSettingsViewModel::~ProSettingsViewModel() = default;

// Text that does not parse, or an object without a string "content", comes back whole:
// {"content":"Be brief"} gives Be brief, while plain Be brief and {"content":5} are returned
// unchanged.
QString ProSettingsViewModel::promptContent(const std::optional<QString>& stored) {
    if (!stored || stored->isEmpty()) {
        return QString();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        if (!object.isEmpty() && object.value(QStringLiteral("content")).isString()) {
            return object.value(QStringLiteral("content")).toString();
        }
    }
    return *stored;
}

// promptContent reads this form back. A prompt that is itself JSON survives the round trip,
// because it is stored as a string value and only the outer object is unwrapped.
QString ProSettingsViewModel::storedForm(const QString& content) {
    OrderedJson object = OrderedJson::object();
    object.insert(QStringLiteral("id"), promptID);
    object.insert(QStringLiteral("content"), content);
    return QString::fromUtf8(object.serialize());
}

void ProSettingsViewModel::setCustomPrompts(const QString& text) {
    customPrompts.set(text);
    Q_EMIT changed();
}

// Replaces the text unconditionally, unsaved edits included; the check for those is in the
// constructor's subscription. Signed out, both copies become empty.
void ProSettingsViewModel::loadCustomPrompts() {
    std::optional<QString> stored;
    if (m_dependencies.currentUser && m_dependencies.currentUser->get()) {
        stored = m_dependencies.currentUser->get()->customRewritePrompts;
    }
    const QString content = promptContent(stored);
    customPrompts.set(content);
    m_savedCustomPrompts = content;
    Q_EMIT changed();
}

QCoro::Task<void> ProSettingsViewModel::saveCustomPrompts() {
    if (isSaving.get()) {
        co_return;
    }
    QPointer<ProSettingsViewModel> self(this);
    isSaving.set(true);
    saveMessage.set(std::nullopt);
    errorMessage.set(std::nullopt);
    Q_EMIT changed();

    QString encoded;
    try {
        encoded = storedForm(customPrompts.get());
    } catch (...) {
        errorMessage.set(m_messages.invalidData);
        isSaving.set(false);
        Q_EMIT changed();
        co_return;
    }

    BackendUpdateProfileRequest request;
    request.customRewritePrompts = encoded;
    std::optional<BackendUser> updated;
    std::exception_ptr failure;
    // The exception is kept rather than handled here, because turning it into a message touches
    // members, which must wait until the model is known to exist.
    try {
        auto update = m_dependencies.updateProfile(std::move(request));
        updated = co_await std::move(update);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed while the request was suspended, so no member may be used
    // after the co_await before this check.
    if (!self) {
        co_return;
    }
    if (updated) {
        if (m_dependencies.applyUpdatedUser) {
            m_dependencies.applyUpdatedUser(*updated);
        }
        // What is on screen now counts as saved, edits made during the save included.
        m_savedCustomPrompts = customPrompts.get();
        saveMessage.set(m_messages.saved);
    } else {
        QString text;
        if (const auto* error = errorAs<Error>(failure)) {
            text = error->localizedDescription();
        } else {
            text = localizedErrorMessage(failure);
        }
        errorMessage.set(Localization::fill(m_messages.failedFormat, {text}));
    }
    isSaving.set(false);
    Q_EMIT changed();
    scheduleMessageClearing();
}

void ProSettingsViewModel::scheduleMessageClearing() {
    // Passing `this` as the context drops the timer if the model is destroyed before it fires.
    QTimer::singleShot(messageDurationMs, this, [this] {
        saveMessage.set(std::nullopt);
        errorMessage.set(std::nullopt);
        Q_EMIT changed();
    });
}

} // namespace quorvane
