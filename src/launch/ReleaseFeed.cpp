/*
 * Turns the body of a feed reply into a version and a page address, or throws the kind of the
 * first check that fails. decode() goes from the JSON's shape to the version and then to the page,
 * so a feed with both values bad reports invalidVersion.
 */
#include "launch/ReleaseFeed.h"

#include "core/Localization.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quorvane {

QString ReleaseFeedError::localizedDescription() const {
    switch (m_kind) {
    case Kind::malformed:
        return L(QStringLiteral("mac.updates.error.malformed_feed"));
    case Kind::invalidVersion:
        return L(QStringLiteral("mac.updates.error.invalid_version"));
    case Kind::insecurePage:
        return L(QStringLiteral("mac.updates.error.insecure_page"));
    }
    return {};
}

bool ReleaseFeedEntry::isSecurePage(const QString& rawText) {
    if (!rawText.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || rawText.size() > 2048) {
        return false;
    }
    for (QChar c : rawText) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    const QUrl url(rawText, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.scheme() == QLatin1String("https");
}

ReleaseFeedEntry ReleaseFeedEntry::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw ReleaseFeedError(ReleaseFeedError::Kind::malformed);
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue page = object.value(QStringLiteral("release_page"));
    // A missing key yields an undefined value, which is not a string either, so {"version": 1.4}
    // fails here on both counts.
    if (!version.isString() || !page.isString()) {
        throw ReleaseFeedError(ReleaseFeedError::Kind::malformed);
    }
    auto parsed = SoftwareVersion::parse(version.toString());
    if (!parsed) {
        throw ReleaseFeedError(ReleaseFeedError::Kind::invalidVersion);
    }
    const QString pageText = page.toString();
    if (!isSecurePage(pageText)) {
        throw ReleaseFeedError(ReleaseFeedError::Kind::insecurePage);
    }
    // Parsed in the same strict mode as in isSecurePage(), so the address kept is the one that was
    // checked.
    return ReleaseFeedEntry{std::move(*parsed), QUrl(pageText, QUrl::StrictMode)};
}

} // namespace quorvane
