#pragma once

// The release feed: what the backend says about the newest release of the program. It is
// untrusted input and is read strictly:
//
//   GET <base URL>/api/releases/latest
//   {"version": "1.4.2", "release_page": "https://quorvane.app/releases/1.4.2"}
//
// "version" must be a SoftwareVersion, "release_page" an absolute https address with a host
// (checked on the text as sent, so nothing a URL parser would repair slips through); unknown
// keys are ignored. Anything else is a ReleaseFeedError, and a failed feed changes nothing.
//
// Plain functions and values; any thread.

#include "core/Error.h"
#include "launch/SoftwareVersion.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quorvane {

class ReleaseFeedError final : public Error {
public:
    enum class Kind { malformed, invalidVersion, insecurePage };
    explicit ReleaseFeedError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
};

struct ReleaseFeedEntry {
    SoftwareVersion version;
    QUrl releasePage;

    static inline const QString path = QStringLiteral("/api/releases/latest");
    // Throws ReleaseFeedError.
    static ReleaseFeedEntry decode(const QByteArray& body);
    // An absolute https address with a host, no blanks or control characters, as given.
    static bool isSecurePage(const QString& rawText);
};

} // namespace quorvane
