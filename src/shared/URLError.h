#pragma once

#include "core/Error.h"

#include <QNetworkReply>
#include <QString>

namespace quorvane {

// A failure of the URL loading layer itself (no connection, time-out, TLS, aborted reply ...),
// raised where a transfer ends with a transport error rather than an HTTP answer. Whatever its
// code, the error contract treats it as the network being unavailable.
class URLError final : public Error {
public:
    explicit URLError(QNetworkReply::NetworkError code, QString detail = {})
        : m_code(code), m_detail(std::move(detail)) {}

    QNetworkReply::NetworkError code() const { return m_code; }
    // The transport's own wording, for diagnostics only; never shown.
    const QString& detail() const { return m_detail; }
    // The transfer was aborted; not the program's CancellationError.
    bool isCancelled() const { return m_code == QNetworkReply::OperationCanceledError; }

    QString localizedDescription() const override;

private:
    QNetworkReply::NetworkError m_code;
    QString m_detail;
};

} // namespace quorvane
