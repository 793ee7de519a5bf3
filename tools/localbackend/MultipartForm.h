#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace localbackend {

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    std::optional<QString> filename;
    std::optional<QByteArray> contentType;
    QByteArray data;
};

// Parses a multipart/form-data body strictly: every delimiter line ends with CRLF, every part
// has a Content-Disposition of form-data with a quoted name, and the body ends with the closing
// delimiter. Returns none with `error` set when the body is malformed.
std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& body, const QByteArray& boundary,
                                                  QString* error);

// The boundary parameter of a "multipart/form-data; boundary=..." content type, or none.
std::optional<QByteArray> multipartBoundary(const QByteArray& contentType);

} // namespace localbackend
