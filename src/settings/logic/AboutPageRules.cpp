/*
 * Supplies the about page's fixed texts and decides which text may be opened as a link.
 * aboutLinkTarget narrows its input step by step: characters, scheme, QUrl's strict parser, then
 * the demands of the scheme, and a failure at each step ends in no address. mailtoAddress only
 * joins text, so its result is judged only when it goes through aboutLinkTarget.
 */
#include "settings/logic/AboutPageRules.h"

#include "core/Localization.h"

namespace quorvane {

const AboutPageLinks& AboutPageLinks::build() {
    // Filled by position: the order must match the fields of AboutPageLinks. They are all QString,
    // so two swapped entries would still compile.
    static const AboutPageLinks links{
        QStringLiteral("https://quorvane.app"),
        QStringLiteral("quorvane.app"),
        QStringLiteral("https://quorvane.app/ios"),
        QStringLiteral("support@quorvane.app"),
        QStringLiteral("https://quorvane.app/community"),
        QStringLiteral("https://quorvane.app/privacy"),
        QStringLiteral("https://quorvane.app/terms"),
        QStringLiteral("© 2026 Quorvane. All rights reserved."),
        QStringLiteral("quorvane-dev"),
    };
    return links;
}

QString aboutVersionText(const std::optional<QString>& shortVersion) {
    const QString version = shortVersion && !shortVersion->isEmpty() ? *shortVersion : QStringLiteral("0.0");
    return Localization::format(QStringLiteral("about.version"), {version});
}

bool prefersDeveloperContactSheet(const QStringList& preferredLocalizations,
                                  const QStringList& preferredLanguages) {
    // Only one entry decides. With localizations {"en"} and languages {"zh-Hans"} the answer is
    // false, because the second list is read only when the first is empty.
    QString first;
    if (!preferredLocalizations.isEmpty()) {
        first = preferredLocalizations.first();
    } else if (!preferredLanguages.isEmpty()) {
        first = preferredLanguages.first();
    }
    return first.toLower().startsWith(QLatin1String("zh"));
}

std::optional<QUrl> aboutLinkTarget(const QString& rawText) {
    if (rawText.isEmpty()) {
        return std::nullopt;
    }
    // The whole text is scanned, not just its ends. A no-break space (U+00A0) lies above 0x20 and
    // is caught by its category.
    for (const QChar c : rawText) {
        // Blanks, control characters and the characters QUrl would quietly repair.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
            c.category() == QChar::Separator_Space || c == QLatin1Char('\\')) {
            return std::nullopt;
        }
    }
    const int colon = rawText.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and a leading one (0), which leaves no scheme.
    if (colon <= 0) {
        return std::nullopt;
    }
    const QString scheme = rawText.left(colon).toLower();
    const QUrl url(rawText, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        if (!rawText.mid(colon).startsWith(QLatin1String("://")) || url.host().isEmpty()) {
            return std::nullopt;
        }
        return url;
    }
    if (scheme == QLatin1String("mailto")) {
        const QString recipient = url.path();
        const int at = recipient.indexOf(QLatin1Char('@'));
        if (at <= 0 || at == recipient.size() - 1 || !url.host().isEmpty()) {
            return std::nullopt;
        }
        return url;
    }
    return std::nullopt;
}

QString mailtoAddress(const QString& email) {
    return QStringLiteral("mailto:") + email;
}

} // namespace quorvane
