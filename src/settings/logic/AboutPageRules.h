#pragma once

// What the about page shows and opens, decided without widgets: the version line, the form of
// the contact row, the addresses of the build, and which addresses a row may open at all.
// Plain functions; any thread; nothing fails (a bad address is simply not opened).

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace quorvane {

// The addresses and texts the about page names; fixed when the program is built.
struct AboutPageLinks {
    QString websiteURL;
    QString websiteDomain;
    QString phoneAppURL;
    QString supportEmail;
    QString communityInviteURL;
    QString privacyPolicyURL;
    QString termsOfServiceURL;
    QString copyright;
    // The identifier the developer contact sheet copies.
    QString developerContactID;

    static const AboutPageLinks& build();
};

// The header's version line: "about.version" filled with the short version, "0.0" when the
// build has none (absent or empty).
QString aboutVersionText(const std::optional<QString>& shortVersion);

// Whether the contact row opens the developer contact sheet (true) or links to the community
// chat (false): the first of the program's preferred localizations, else the first of the
// user's preferred languages, else nothing, begins with "zh" in any letter case.
bool prefersDeveloperContactSheet(const QStringList& preferredLocalizations,
                                  const QStringList& preferredLanguages);

// The address a link row opens, decided on the text as given: an absolute https or http
// address with a host, or a mailto address with a recipient. Anything else (other schemes,
// relative or malformed addresses, blanks or control characters anywhere) opens nothing.
std::optional<QUrl> aboutLinkTarget(const QString& rawText);

// "mailto:" followed by the address.
QString mailtoAddress(const QString& email);

} // namespace quorvane
