#pragma once

#include <QByteArray>

namespace quorvane {

// The method token sent on the wire is the raw value.
enum class HTTPMethod { GET, POST, PUT, PATCH, DELETE };

inline QByteArray rawValue(HTTPMethod method) {
    switch (method) {
    case HTTPMethod::GET:
        return QByteArrayLiteral("GET");
    case HTTPMethod::POST:
        return QByteArrayLiteral("POST");
    case HTTPMethod::PUT:
        return QByteArrayLiteral("PUT");
    case HTTPMethod::PATCH:
        return QByteArrayLiteral("PATCH");
    case HTTPMethod::DELETE:
        return QByteArrayLiteral("DELETE");
    }
    return {};
}

} // namespace quorvane
