// The AI service's way to the backend: APIService and its network client.
#include "ai/AIService.h"

#include "backend/APIService.h"
#include "backend/NetworkClient.h"

namespace quorvane {

namespace {

// The parameters are taken by value, so the coroutine frame owns the request, handlers and token
// while it is suspended. Only `api` is borrowed and must stay alive until the task ends.
QCoro::Task<void> generateThrough(APIService* api, BackendGenerateRequest request, PreviewHandler onContent,
                                  std::function<void()> onThinking, CancellationToken token) {
    // APIService takes the thinking handler before the content handler, the reverse of this
    // function's own order.
    co_await api->generate(std::move(request), std::move(onThinking), std::move(onContent), token);
}

QCoro::Task<std::vector<AvailableModel>> fetchModelsThrough(NetworkClient* client, CancellationToken token) {
    QString path = QStringLiteral("/api/models");
    HTTPHeaders headers;
    std::optional<QByteArray> body;
    QByteArray data = co_await client->requestData(std::move(path), HTTPMethod::GET, std::move(body),
                                                   std::move(headers), true, token);
    // Only the decoding sits inside the try, so errors of the request, cancellation included,
    // leave unchanged. A malformed list is rethrown as a NetworkError that carries the original
    // exception, which keeps to the error types promised for fetchModels.
    try {
        co_return decodeAvailableModels(data);
    } catch (const JsonDecodingError&) {
        throw NetworkError::decodingError(std::current_exception());
    }
}

QCoro::Task<void> streamUploadThrough(NetworkClient* client, QString path, QByteArray body,
                                      QString contentType, PreviewHandler onContent,
                                      CancellationToken token) {
    // The content type has to name the same boundary the body was built with, or the multipart
    // parts cannot be told apart.
    HTTPHeaders headers{{QByteArrayLiteral("Content-Type"), contentType.toUtf8()}};
    std::function<void(const BackendStreamResponse&)> onChunk =
        [onContent](const BackendStreamResponse& chunk) {
            // Pieces "Hel", "", a chunk without content, then "lo" give two calls, "Hel" and "lo".
            // The last test matters because calling an empty std::function throws.
            if (chunk.content && !chunk.content->isEmpty() && onContent) {
                onContent(*chunk.content);
            }
        };
    std::optional<QByteArray> payload = std::move(body);
    co_await client->streamRequest(std::move(path), HTTPMethod::POST, std::move(payload), std::move(headers),
                                   true, std::move(onChunk), token);
}

} // namespace

// The closures keep raw pointers to `api` and its network client, so both must outlive the
// returned value, its copies and any task started through them.
AIService::Dependencies AIService::Dependencies::makeFor(APIService& api,
                                                         std::function<QCoro::Task<void>()> refresh) {
    Dependencies deps;
    APIService* service = &api;
    NetworkClient* client = &api.networkClient();
    // This lambda is no coroutine itself: it moves its arguments into the free function's frame,
    // so a running task does not depend on the closure's captures.
    deps.generate = [service](BackendGenerateRequest request, PreviewHandler onContent,
                              std::function<void()> onThinking, CancellationToken token) {
        return generateThrough(service, std::move(request), std::move(onContent), std::move(onThinking),
                               token);
    };
    deps.fetchModels = [client](CancellationToken token) { return fetchModelsThrough(client, token); };
    deps.makeSpeechToTextBody = [](const QString& audioFilePath, const VoiceInputProcessingAction& action,
                                   const QString& boundary) {
        APIService::SpeechToTextMultipartPayload payload;
        payload.audioFilePath = audioFilePath;
        payload.processingAction = action;
        return APIService::makeSpeechToTextMultipartBody(payload, boundary);
    };
    deps.streamUpload = [client](QString path, QByteArray body, QString contentType, PreviewHandler onContent,
                                 CancellationToken token) {
        return streamUploadThrough(client, std::move(path), std::move(body), std::move(contentType),
                                   std::move(onContent), token);
    };
    deps.refreshUserStatus = std::move(refresh);
    // The client is asked on every call, so a later change of its base URL is seen here.
    deps.baseURL = [client] { return client->currentBaseURL(); };
    return deps;
}

} // namespace quorvane
