#pragma once

#include "ai/ModelConfigViewModel.h"
#include "backend/BackendUser.h"
#include "backend/User.h"
#include "core/Published.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

// The model behind the settings window's custom prompt section: the user's custom rewrite
// prompt, loaded from the signed-in user's profile and saved back to it, with a short
// confirmation or error that goes away after 2 seconds. It owns the model section's model and
// passes its change notices on. Main thread only.
class ProSettingsViewModel : public QObject {
    Q_OBJECT
public:
    // The three texts the model shows (the settings window passes the localized ones).
    struct Messages {
        QString invalidData;
        QString saved;
        // One "%@" placeholder, filled with the error's text.
        QString failedFormat;
    };

    // What the model needs of the session and the backend.
    struct Dependencies {
        // The authenticated PATCH "/user/profile"; the updated user, or a thrown error.
        std::function<QCoro::Task<BackendUser>(BackendUpdateProfileRequest request)> updateProfile;
        // The signed-in user (none when signed out) and its changes.
        Published<std::optional<User>>* currentUser = nullptr;
        // Hands the backend's updated user to the session.
        std::function<void(const BackendUser& user)> applyUpdatedUser;
    };

    static inline const QString promptID = QStringLiteral("custom1");
    static constexpr int messageDurationMs = 2000;

    ProSettingsViewModel(Dependencies dependencies,
                         std::unique_ptr<ModelConfigViewModel> modelConfigViewModel, Messages messages,
                         QObject* parent = nullptr);
    ~ProSettingsViewModel() override;

    Published<QString> customPrompts;
    Published<bool> isSaving;
    Published<std::optional<QString>> saveMessage;
    Published<std::optional<QString>> errorMessage;

    // The prompt as last loaded or saved; differs from customPrompts exactly while there are
    // unsaved edits.
    const QString& savedCustomPrompts() const { return m_savedCustomPrompts; }
    ModelConfigViewModel* modelConfigViewModel() const { return m_modelConfigViewModel.get(); }

    // Edits of the section.
    void setCustomPrompts(const QString& text);
    void loadCustomPrompts();
    // One save at a time; never throws.
    QCoro::Task<void> saveCustomPrompts();

    // The prompt text of the stored profile value: "content" of the stored object, else the
    // stored text itself; none or empty gives the empty text.
    static QString promptContent(const std::optional<QString>& stored);
    // {"id":"custom1","content":...} as compact JSON.
    static QString storedForm(const QString& content);

Q_SIGNALS:
    void changed();

private:
    void scheduleMessageClearing();

    Dependencies m_dependencies;
    std::unique_ptr<ModelConfigViewModel> m_modelConfigViewModel;
    Messages m_messages;
    QString m_savedCustomPrompts;
    std::vector<Subscription> m_cancellables;
};

} // namespace quorvane
