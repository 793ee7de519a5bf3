/*
 * Runs an AIService without a network: the constructor hands it lambdas that record what the
 * service asks for and answer from scripts the test has set. A test fills generateScript,
 * uploadScript, serverModels or fetchFailure, starts a run on the service, then reads the recorded
 * requests, counters and analytics events. History, settings and analytics are the real classes
 * over test storage, and they share one fake clock with the service, so durations are exact. The
 * scripts are not cleared after use, so a second run repeats them.
 */
#pragma once

#include "ai/AIService.h"
#include "core/Async.h"
#include "core/Files.h"
#include "core/Json.h"
#include "history/GenerationHistoryStore.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/analytics/RecordingAnalyticsClient.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::test {

inline BackendModel backendModel(QString id, bool isDefault, std::optional<QString> reasoning) {
    BackendModel model;
    model.id = std::move(id);
    // Copied from the model and not from the parameter, which has been moved from by now.
    model.name = model.id;
    model.provider = QStringLiteral("test");
    model.isDefault = isDefault;
    model.reasoning = std::move(reasoning);
    return model;
}

// An entry for serverModels; without a reasoning value the model states nothing about its support
// for it.
inline AvailableModel model(QString id, bool proOnly, bool isDefault = false,
                            std::optional<QString> reasoning = std::nullopt) {
    return AvailableModel{backendModel(std::move(id), isDefault, std::move(reasoning)), proOnly};
}

// An AI service over fakes of the backend and the session, a real history store in a folder of
// its own, an in-memory settings store and an analytics facade that records what it would send.
struct AIServiceFixture {
    // What the fake "/api/generate" does for the next request.
    struct GenerateScript {
        // An empty piece still takes its turn in the stream but is not handed to the preview
        // handler.
        QStringList pieces;
        // Reported together before the first piece.
        int thinkingLines = 0;
        std::exception_ptr failure; // thrown after the pieces
        // Applied after the pieces and before the failure, so it becomes the measured duration of
        // a run that fails as well as of one that succeeds.
        qint64 advanceClockMs = 0;
    };
    struct UploadScript {
        QStringList pieces;
        std::exception_ptr failure;
    };

    // The members are initialised in the order of their declaration, which the later ones rely on:
    // settings and analytics use the database, history the notices and the clock. The account is
    // read through a lambda, so a test can switch it after construction.
    AIServiceFixture()
        : db(std::make_shared<InMemoryDefaultsDatabase>()),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")),
          historyFolder(testHome() + QStringLiteral("/history-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces)),
          history(
              historyFolder, [this] { return account; }, notices, clock),
          analyticsClient(std::make_shared<RecordingAnalyticsClient>()),
          analytics(AnalyticsService::Dependencies{.userDefaults = db, .client = analyticsClient}) {
        analytics.configure(AnalyticsPlatform::mac, AnalyticsSurface::macPanel);
        AIService::Dependencies deps;
        deps.generate = [this](BackendGenerateRequest request, PreviewHandler onContent,
                               std::function<void()> onThinking, CancellationToken token) {
            return fakeGenerate(std::move(request), std::move(onContent), std::move(onThinking), token);
        };
        deps.fetchModels = [this](CancellationToken) { return fakeFetch(); };
        // Reads the file here and keeps its bytes, since the file may be deleted before the test
        // looks. An unreadable file throws before anything is recorded. The returned body is a
        // fixed text that the fake upload ignores.
        deps.makeSpeechToTextBody = [this](const QString& path, const VoiceInputProcessingAction& action,
                                           const QString& boundary) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw FileError(path, QStringLiteral("unreadable"));
            }
            uploads.push_back({path, action, boundary, file.readAll()});
            return QByteArray("body");
        };
        deps.streamUpload = [this](QString path, QByteArray, QString contentType, PreviewHandler onContent,
                                   CancellationToken token) {
            return fakeUpload(std::move(path), std::move(contentType), std::move(onContent), token);
        };
        deps.refreshUserStatus = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        deps.endRejectedSession = [this] { ++sessionsEnded; };
        deps.baseURL = [] { return QStringLiteral("http://127.0.0.1:9"); };
        deps.settings = &settings;
        deps.historyStore = &history;
        deps.analytics = &analytics;
        deps.clock = &clock;
        deps.uploadEncoder = std::make_shared<const AacEncoderModuleLoader>();
        service = std::make_unique<AIService>(std::move(deps));
    }

    // The parameters are taken by value because a coroutine keeps its own copies across the
    // sleeps, while a reference could outlive what it refers to.
    QCoro::Task<void> fakeGenerate(BackendGenerateRequest request, PreviewHandler onContent,
                                   std::function<void()> onThinking, CancellationToken token) {
        // Recorded before anything can fail or be cancelled, so a run that ends badly still shows
        // its request.
        requests.push_back(QJsonDocument(request.toJson().toQt().toObject()).object());
        const GenerateScript script = generateScript;
        for (int i = 0; i < script.thinkingLines; ++i) {
            if (onThinking) {
                onThinking();
            }
        }
        for (const QString& piece : script.pieces) {
            // Gives the event loop a turn between pieces and is the point where a cancelled token
            // ends the stream: cancelling in the handler of one piece keeps the next from
            // arriving.
            co_await sleepFor(std::chrono::milliseconds(1), token);
            if (!piece.isEmpty() && onContent) {
                onContent(piece);
            }
        }
        clock.advance(script.advanceClockMs);
        if (script.failure) {
            std::rethrow_exception(script.failure);
        }
    }

    // Counts the call even when it then fails. The failure comes after a suspension, as it would
    // from a real request.
    QCoro::Task<std::vector<AvailableModel>> fakeFetch() {
        ++fetches;
        co_await sleepFor(std::chrono::milliseconds(1));
        if (fetchFailure) {
            std::rethrow_exception(fetchFailure);
        }
        co_return serverModels;
    }

    // Walks the script itself and not a copy, so a test must not change the pieces while an upload
    // is running.
    QCoro::Task<void> fakeUpload(QString path, QString contentType, PreviewHandler onContent,
                                 CancellationToken token) {
        uploadPaths.push_back(path);
        uploadContentTypes.push_back(contentType);
        for (const QString& piece : uploadScript.pieces) {
            co_await sleepFor(std::chrono::milliseconds(1), token);
            onContent(piece);
        }
        if (uploadScript.failure) {
            std::rethrow_exception(uploadScript.failure);
        }
    }

    std::vector<QString> eventNames() const { return analyticsClient->eventNames(); }
    std::vector<RecordingAnalyticsClient::Event> events() const { return analyticsClient->events(); }

    // The files left in the private temporary folder.
    static QStringList temporaryFiles() {
        return QDir(AppPaths::privateTemporaryDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<InMemoryDefaultsDatabase> db;
    UserNotices notices;
    AppSettings settings;
    FakeClock clock;
    std::optional<QString> account = QStringLiteral("acct-1");
    QString historyFolder;
    GenerationHistoryStore history;
    std::shared_ptr<RecordingAnalyticsClient> analyticsClient;
    AnalyticsService analytics;
    // Declared after the settings, history, analytics and clock it holds pointers to, so it is
    // destroyed before them.
    std::unique_ptr<AIService> service;

    GenerateScript generateScript;
    UploadScript uploadScript;
    std::vector<AvailableModel> serverModels;
    std::exception_ptr fetchFailure;
    int fetches = 0;
    int refreshes = 0;
    // Sessions ended because the backend refused the credential.
    int sessionsEnded = 0;
    std::vector<QJsonObject> requests;
    struct Upload {
        QString path;
        VoiceInputProcessingAction action;
        QString boundary;
        QByteArray fileBytes;
    };
    // Filled when the body is built, whereas uploadPaths and uploadContentTypes are filled when
    // the upload starts.
    std::vector<Upload> uploads;
    QStringList uploadPaths;
    QStringList uploadContentTypes;
};

// Comparing parsed objects makes the spacing and key order of the expected text irrelevant.
inline QJsonObject jsonObject(const char* text) {
    return json::parseObject(QByteArray(text));
}

} // namespace quorvane::test
