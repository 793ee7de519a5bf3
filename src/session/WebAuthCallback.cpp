#include "session/WebAuthCallback.h"

#include <QUrl>
#include <QUrlQuery>

namespace quorvane {
namespace {

// The first value of `name`, decoded; absent when the item is missing or has no "=".
std::optional<QString> firstItemValue(const QString& query, const QString& name) {
    const QStringList items = query.split(QLatin1Char('&'));
    for (const QString& item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        const QString rawName = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(rawName.toUtf8()) != name) {
            continue;
        }
        if (equals < 0) {
            return std::nullopt;
        }
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

const QString callbackPrefix = QStringLiteral("quorvane://auth");

} // namespace

bool isWebAuthCallbackAddress(const QString& rawText) {
    // Case-sensitive on purpose: the scheme and host must be exactly ours.
    if (!rawText.startsWith(callbackPrefix)) {
        return false;
    }
    // The whole text must still be a well-formed URL (no spaces, no stray characters).
    if (!QUrl(rawText, QUrl::StrictMode).isValid()) {
        return false;
    }
    qsizetype pathEnd = callbackPrefix.size();
    while (pathEnd < rawText.size() && rawText.at(pathEnd) != QLatin1Char('?') &&
           rawText.at(pathEnd) != QLatin1Char('#')) {
        ++pathEnd;
    }
    // "quorvane://auth:80/..." or "quorvane://authx/..." end up here with a path that does not
    // begin where the host ended.
    return QStringView(rawText).sliced(callbackPrefix.size(), pathEnd - callbackPrefix.size()) ==
           QLatin1String("/apple/callback");
}

std::optional<WebAuthCallbackParameters> parseWebAuthCallbackURL(const QString& rawText) {
    if (!isWebAuthCallbackAddress(rawText)) {
        return std::nullopt;
    }
    QString rest = rawText.mid(callbackPrefix.size());
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return std::nullopt;
    }
    const QString query = rest.mid(question + 1);
    const auto code = firstItemValue(query, QStringLiteral("code"));
    const auto state = firstItemValue(query, QStringLiteral("state"));
    if (!code || !state || code->isEmpty() || state->isEmpty()) {
        return std::nullopt;
    }
    return WebAuthCallbackParameters{*code, *state};
}

} // namespace quorvane
