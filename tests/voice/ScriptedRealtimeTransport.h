#pragma once

// A realtime transport that a test plays the service through: it records every connect, frame,
// ping and close in one journal, and hands out the messages the test pushes. Main thread.

#include "core/Async.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/URLError.h"
#include "voice/Completion.h"
#include "voice/SpeechRealtimeTransporting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <variant>

namespace quorvane::test {

class ScriptedRealtimeTransport final : public SpeechRealtimeTransporting {
public:
    using Incoming = std::variant<QString, std::exception_ptr>;

    // "connect", "send:<type>", "ping", "close", in call order.
    QStringList journal;
    QList<QUrl> urls;
    QList<WebSocketHeaders> headers;
    QList<QByteArray> frames;
    // Messages each new connection starts with (before the test pushes more).
    std::vector<Incoming> onConnect = {QStringLiteral(R"({"type":"ready"})")};
    // A send with this index (counted over the session, from 0) fails; later ones too.
    int failSendFrom = -1;
    // The answer to a ping: null resolves it.
    std::function<std::exception_ptr()> pingAnswer = [] { return std::exception_ptr(); };

    void connect(const QUrl& url, const WebSocketHeaders& sent) override {
        journal.append(QStringLiteral("connect"));
        urls.append(url);
        headers.append(sent);
        m_connected = true;
        m_incoming.clear();
        for (const auto& message : onConnect) {
            m_incoming.push_back(message);
        }
    }

    void push(Incoming message) {
        if (m_receiver) {
            auto receiver = std::move(*m_receiver);
            m_receiver.reset();
            deliver(receiver, std::move(message));
        } else {
            m_incoming.push_back(std::move(message));
        }
    }

    QCoro::Task<void> send(QByteArray text) override {
        if (!m_connected) {
            throw SpeechRealtimeClientError::notConnected();
        }
        const int index = m_sends++;
        const QString type = QJsonDocument::fromJson(text).object().value("type").toString();
        // A frame takes a turn of the event loop to be written, as on a socket.
        auto writing = sleepFor(std::chrono::milliseconds(0));
        co_await std::move(writing);
        if (failSendFrom >= 0 && index >= failSendFrom) {
            journal.append(QStringLiteral("failed:") + type);
            throw URLError(QNetworkReply::RemoteHostClosedError);
        }
        journal.append(QStringLiteral("send:") + type);
        frames.append(text);
    }

    QCoro::Task<QString> receive() override {
        if (!m_connected) {
            throw SpeechRealtimeClientError::notConnected();
        }
        Completion<QString> next;
        if (!m_incoming.empty()) {
            Incoming message = std::move(m_incoming.front());
            m_incoming.pop_front();
            deliver(next, std::move(message));
        } else {
            m_receiver = next;
        }
        QString text = co_await next;
        co_return text;
    }

    QCoro::Task<void> sendPing() override {
        if (!m_connected) {
            throw SpeechRealtimeClientError::notConnected();
        }
        journal.append(QStringLiteral("ping"));
        auto answering = sleepFor(std::chrono::milliseconds(0));
        co_await std::move(answering);
        if (auto failure = pingAnswer()) {
            std::rethrow_exception(failure);
        }
    }

    void close() override {
        if (!m_connected) {
            return;
        }
        journal.append(QStringLiteral("close"));
        m_connected = false;
        if (m_receiver) {
            auto receiver = std::move(*m_receiver);
            m_receiver.reset();
            receiver.fail(std::make_exception_ptr(URLError(QNetworkReply::OperationCanceledError)));
        }
    }

    bool connected() const { return m_connected; }
    int count(const QString& entry) const { return int(journal.count(entry)); }

private:
    static void deliver(Completion<QString>& to, Incoming message) {
        if (auto* text = std::get_if<QString>(&message)) {
            to.resolve(*text);
        } else {
            to.fail(std::get<std::exception_ptr>(message));
        }
    }

    bool m_connected = false;
    int m_sends = 0;
    std::deque<Incoming> m_incoming;
    std::optional<Completion<QString>> m_receiver;
};

} // namespace quorvane::test
