/*
 * Splits a multipart/form-data body into its parts, working on the whole body in memory. A caller
 * first takes the boundary out of the Content-Type header with multipartBoundary, then passes it
 * to parseMultipartForm, which walks the body from one delimiter to the next and copies out each
 * part's headers and data. The parse gives all parts or none: the first malformed spot ends it
 * with a reason. No state is kept between calls.
 */
#include "MultipartForm.h"

namespace localbackend {
namespace {

// The key begins with "; " so that a search for name cannot match inside filename. In form-data;
// name="a" the key starts at 9 and is 8 long, so the value starts at 17. An empty quoted value
// gives an empty string, not none.
std::optional<QString> quotedParameter(const QByteArray& header, const QByteArray& name) {
    const QByteArray key = "; " + name + "=\"";
    const qsizetype start = header.indexOf(key);
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype valueStart = start + key.size();
    const qsizetype end = header.indexOf('"', valueStart);
    if (end < 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(header.mid(valueStart, end - valueStart));
}

} // namespace

std::optional<QByteArray> multipartBoundary(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    if (parts.isEmpty() || parts[0].trimmed().toLower() != "multipart/form-data") {
        return std::nullopt;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        // Only the parameter's name is compared in lower case; the value keeps its case, because
        // the delimiters in the body are matched byte for byte.
        if (parameter.toLower().startsWith("boundary=")) {
            QByteArray value = parameter.mid(9);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            // RFC 2046 allows a boundary 1 to 70 characters. The check follows the removal of the
            // quotes, so they don't count.
            if (value.isEmpty() || value.size() > 70) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& body, const QByteArray& boundary,
                                                  QString* error) {
    auto fail = [error](const char* reason) -> std::optional<QList<FormPart>> {
        if (error) {
            *error = QString::fromLatin1(reason);
        }
        return std::nullopt;
    };
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n")) {
        return fail("the body does not begin with the boundary line");
    }
    QList<FormPart> parts;
    // Just past the first delimiter line: with boundary X the delimiter is --X, 3 bytes, and the
    // first header starts at 5.
    qsizetype position = delimiter.size() + 2;
    // The line break before a delimiter belongs to the delimiter, so it does not end up in the
    // part's data.
    const QByteArray next = "\r\n" + delimiter;
    while (true) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", position);
        // A part with no header lines at all would start with the blank line directly.
        if (headEnd < 0) {
            return fail("a part has no end of its headers");
        }
        FormPart part;
        bool hasDisposition = false;
        for (const QByteArray& line : body.mid(position, headEnd - position).split('\n')) {
            QByteArray header = line;
            if (header.endsWith('\r')) {
                header.chop(1);
            }
            if (header.contains('\r')) {
                return fail("a part header holds a stray carriage return");
            }
            const qsizetype colon = header.indexOf(':');
            // Refuses both a line without a colon (-1) and one with an empty name (0).
            if (colon <= 0) {
                return fail("a part header is malformed");
            }
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                if (!value.startsWith("form-data;")) {
                    return fail("a part is not form-data");
                }
                const auto fieldName = quotedParameter(value, "name");
                if (!fieldName) {
                    return fail("a part has no quoted name");
                }
                part.name = *fieldName;
                part.filename = quotedParameter(value, "filename");
                hasDisposition = true;
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        if (!hasDisposition) {
            return fail("a part has no Content-Disposition");
        }
        const qsizetype dataStart = headEnd + 4;
        // For a part without data the delimiter is found at dataStart itself, which gives empty
        // data.
        const qsizetype dataEnd = body.indexOf(next, dataStart);
        if (dataEnd < 0) {
            return fail("a part is not closed by the boundary");
        }
        part.data = body.mid(dataStart, dataEnd - dataStart);
        parts.append(std::move(part));
        position = dataEnd + next.size();
        // The closing line has to be the very end of the body; text after it, or a missing last
        // line break, is an error.
        if (body.mid(position, 4) == "--\r\n" && position + 4 == body.size()) {
            return parts;
        }
        // Also catches data that merely begins like a delimiter: with boundary X, a data line --XY
        // stops here at Y.
        if (body.mid(position, 2) != "\r\n") {
            return fail("a boundary line is malformed or the closing line is missing");
        }
        position += 2;
    }
}

} // namespace localbackend
