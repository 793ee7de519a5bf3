#pragma once

#include "backend/AuthService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "core/Async.h"
#include "history/GenerationHistoryStore.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "session/SessionManager.h"
#include "shared/AppSettings.h"
#include "shared/InMemoryCredentialStore.h"
#include "shared/UserNotices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

namespace quorvane::test {

inline BackendUser backendUser(const QString& id, std::optional<QString> displayName = std::nullopt) {
    BackendUser user;
    user.id = id;
    user.email = QStringLiteral("%1@example.com").arg(id);
    user.createdAt = 1'700'000'000;
    user.updatedAt = 1'700'000'100;
    user.displayName = std::move(displayName);
    user.phoneNumber = QStringLiteral("+15550100");
    return user;
}

// The outside world of one SessionManager: a token store, a scripted status endpoint and a
// journal of the analytics, credential and notice calls, in order.
struct FakeSessionWorld {
    std::optional<QString> token;
    bool tokenSurvivesDeletion = false;
    // Why the keyring cannot take a token (the token is then kept all the same, as in memory).
    std::optional<CredentialStatus> tokenSaveFails;
    // A token that cannot be kept at all.
    bool tokenRefused = false;
    // What the keyring answers instead of the token while set (it cannot tell, or there is none).
    std::optional<CredentialStatus> keyringAnswer;
    // While set, the start-up read of the token waits for it.
    AsyncSignal* keyringGate = nullptr;
    // The notices told, as "key: text".
    QStringList notices;
    QStringList journal;
    int fetchCount = 0;
    // Each fetch takes the next answer (the last one repeats); an answer that is an error
    // throws it. While `gate` is set, a fetch waits for it before answering.
    std::deque<std::function<BackendUserStatusResponse()>> answers;
    AsyncSignal* gate = nullptr;
    std::function<BackendLoginResponse(QString, QString)> exchange;
    std::function<void()> clearDeletionData = [this] { journal.append(QStringLiteral("clearDeletionData")); };

    void answerUser(const QString& id) {
        answers.push_back([id] {
            BackendUserStatusResponse response;
            response.user = backendUser(id);
            return response;
        });
    }
    void answerError(BackendAPIError error) {
        answers.push_back([error]() -> BackendUserStatusResponse { throw error; });
    }

    SessionManagerOperations operations() {
        SessionManagerOperations d;
        d.exchangeAppleWebAuthCode = [this](QString code,
                                            QString state) -> QCoro::Task<BackendLoginResponse> {
            journal.append(QStringLiteral("exchange"));
            co_return exchange(code, state);
        };
        d.fetchUserStatus = [this]() -> QCoro::Task<BackendUserStatusResponse> {
            ++fetchCount;
            if (gate) {
                // Opened by the gate, or ended by the gate's end (a test that leaves a fetch
                // waiting): then the fetch ends as cancelled, touching nothing of the world.
                struct Wait {
                    AsyncSignal woken;
                    bool gateGone = false;
                };
                auto wait = std::make_shared<Wait>();
                Wait* waiting = wait.get();
                QObject::connect(gate, &AsyncSignal::fired, &waiting->woken, &AsyncSignal::fire);
                QObject::connect(gate, &QObject::destroyed, &waiting->woken, [waiting] {
                    waiting->gateGone = true;
                    waiting->woken.fire();
                });
                co_await qCoro(&waiting->woken, &AsyncSignal::fired);
                if (wait->gateGone) {
                    throw CancellationError();
                }
            }
            auto answer = answers.front();
            if (answers.size() > 1) {
                answers.pop_front();
            }
            co_return answer();
        };
        d.lookupToken = [this] { return lookup(); };
        d.loadToken = [this]() -> QCoro::Task<TokenLookup> {
            if (keyringGate) {
                co_await qCoro(keyringGate, &AsyncSignal::fired);
            }
            co_return lookup();
        };
        d.saveToken = [this](const QString& value) -> std::optional<CredentialStatus> {
            journal.append(QStringLiteral("saveToken"));
            if (tokenRefused) {
                return std::nullopt;
            }
            token = value;
            return tokenSaveFails.value_or(CredentialStatus::success);
        };
        d.tell = [this](const QString& key, const QString& text) {
            notices.append(key + QStringLiteral(": ") + text);
        };
        d.deleteToken = [this] {
            journal.append(QStringLiteral("deleteToken"));
            if (!tokenSurvivesDeletion) {
                token.reset();
            }
        };
        d.identifyAnalyticsIdentity = [this](const QString& id) {
            journal.append(QStringLiteral("identify:") + id);
        };
        d.resetAnalyticsIdentity = [this](AnalyticsSessionResetReason reason) {
            journal.append(QStringLiteral("reset:") + rawValue(reason));
            return true;
        };
        d.clearDeletionData = [this] { clearDeletionData(); };
        return d;
    }

    TokenLookup lookup() const {
        if (keyringAnswer) {
            return {*keyringAnswer, {}};
        }
        return token ? TokenLookup{CredentialStatus::success, *token}
                     : TokenLookup{CredentialStatus::itemNotFound, {}};
    }
};

// The receipt and the token live in a credential store: one in memory here, kept for the whole
// test binary, as the composition root keeps the program's.
inline CredentialDataStoring& inMemoryCredentials() {
    static InMemoryCredentialStore credentials;
    return credentials;
}

// Settings, session cache and history folders of their own for each harness.
class SessionHarness {
public:
    // `baseURL`: where the harness's own AuthService and UserService send (nowhere by default).
    // `unreadableSettings`: the bytes of a settings file the suite finds (and keeps aside) when
    // it opens.
    explicit SessionHarness(bool freshInstall = false, QString baseURL = QStringLiteral("http://127.0.0.1:9"),
                            std::optional<QByteArray> unreadableSettings = std::nullopt)
        : m_index(++counter()) {
        const QString settingsSuite = QStringLiteral("session-test-settings-%1").arg(m_index);
        if (unreadableSettings) {
            const QString path = JsonFileDefaultsDatabase::filePath(settingsSuite);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(*unreadableSettings);
        }
        settingsDatabase = JsonFileDefaultsDatabase::open(settingsSuite);
        if (!unreadableSettings) {
            settingsDatabase->removePersistentDomain();
        }
        if (!freshInstall && !unreadableSettings) {
            settingsDatabase->setString(QStringLiteral("00000000-0000-0000-0000-000000000001"),
                                        QStringLiteral("app_installation_marker"));
        }
        cacheDatabase = JsonFileDefaultsDatabase::open(QStringLiteral("session-test-cache-%1").arg(m_index));
        cacheDatabase->removePersistentDomain();
        historyRoot = testHome() + QStringLiteral("/history-%1").arg(m_index);
        QDir().mkpath(historyRoot);
        std::shared_ptr<DefaultsDatabase> settingsForHistory = settingsDatabase;
        history = std::make_unique<GenerationHistoryStore>(
            historyRoot,
            [settingsForHistory] { return settingsForHistory->string(SessionManager::historyAccountIDKey); },
            notices);
        NetworkClient::Options options;
        options.baseURL = [baseURL] { return baseURL; };
        options.readToken = [](const QString&) { return std::optional<QString>(); };
        network = std::make_unique<NetworkClient>(options);
        auth = std::make_unique<AuthService>(*network);
        users = std::make_unique<UserService>(*network);
    }

    // `bundleIdentifier` picks the edition (the consent edition has its own identifiers).
    void makeSettings(std::optional<QString> bundleIdentifier = std::nullopt) {
        settings =
            std::make_unique<AppSettings>(settingsDatabase, notices, false, std::move(bundleIdentifier));
    }

    SessionManager& start(ApplicationRuntimeMode mode = ApplicationRuntimeMode::normal) {
        if (!settings) {
            makeSettings();
        }
        manager = std::make_unique<SessionManager>(SessionManager::Dependencies{
            .appSettings = *settings,
            .userService = *users,
            .historyStore = *history,
            .credentials = inMemoryCredentials(),
            .operations = world.operations(),
            .runtimeMode = mode,
            .sessionCacheDefaults = cacheDatabase,
            .keyringPatience = keyringPatience,
        });
        return *manager;
    }

    FakeSessionWorld world;
    UserNotices notices;
    std::chrono::milliseconds keyringPatience{0};
    std::shared_ptr<JsonFileDefaultsDatabase> settingsDatabase;
    std::shared_ptr<JsonFileDefaultsDatabase> cacheDatabase;
    QString historyRoot;
    std::unique_ptr<GenerationHistoryStore> history;
    std::unique_ptr<NetworkClient> network;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<UserService> users;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SessionManager> manager;

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    int m_index;
};

} // namespace quorvane::test
