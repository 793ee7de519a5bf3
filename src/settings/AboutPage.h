#pragma once

// The about page: the application header with its version, the update group (when the program
// has an update section to show), the product's links, the support rows (replay the
// onboarding, e-mail, feedback form, contact the developer) and a footer with the copyright and
// the legal links. The contact row opens the developer contact sheet for a Chinese
// localization and links to the community chat otherwise; it is decided when the page is made.
// A link the opener refuses (or the desktop cannot open) is said so in a small message window
// that shows the address, so the user can copy it.
// Main thread only; the opener and the callbacks' targets must outlive the page.

#include "settings/logic/AboutPageRules.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

class QUrl;

namespace quorvane {

class AboutRowButton;
class UrlOpener;

// The header: the application's picture, its name and the version line.
class AboutAppHeader final : public QWidget {
    Q_OBJECT
public:
    explicit AboutAppHeader(const QString& versionText, QWidget* parent = nullptr);
    QLabel* versionLabel() const { return m_version; }

private:
    QLabel* m_version = nullptr;
};

class AboutPage final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        // Opens the rows' web pages and the support mail address; none: every link is refused.
        UrlOpener* urlOpener = nullptr;
        AboutPageLinks links = AboutPageLinks::build();
        // The build's short version, none when it has none.
        std::optional<QString> shortVersion;
        // The program's preferred localizations and the user's preferred languages, best first.
        QStringList preferredLocalizations;
        QStringList preferredLanguages;
        // The update section of the about page; none: the update group is left out.
        std::function<QWidget*()> makeUpdateSection;
        std::function<void()> replayOnboarding;
        std::function<void()> presentDeveloperContact;
    };

    explicit AboutPage(Inputs inputs, QWidget* parent = nullptr);
    ~AboutPage() override;

    AboutAppHeader* header() const { return m_header; }
    // The rows of the about and the support groups, in order.
    const QList<AboutRowButton*>& linkRows() const { return m_linkRows; }
    const QList<AboutRowButton*>& supportRows() const { return m_supportRows; }
    AboutRowButton* contactRow() const { return m_supportRows.value(3); }
    bool showsContactSheetRow() const { return m_contactIsSheet; }
    QLabel* copyrightLabel() const { return m_copyright; }
    // Null when a legal address does not parse.
    QWidget* legalLinks() const { return m_legal; }
    // The group titles, top to bottom.
    QStringList groupTitles() const;
    // What every row of the page opens its link through: the given opener, reporting refusals.
    UrlOpener& linkOpener() const;
    // The message about the last refused link while it is shown, else null.
    QMessageBox* refusalMessage() const { return m_refusal; }

private:
    class ReportingOpener;
    void showRefusal(const QUrl& url);

    Inputs m_inputs;
    std::unique_ptr<ReportingOpener> m_opener;
    QPointer<QMessageBox> m_refusal;
    AboutAppHeader* m_header = nullptr;
    QList<AboutRowButton*> m_linkRows;
    QList<AboutRowButton*> m_supportRows;
    bool m_contactIsSheet = false;
    QLabel* m_copyright = nullptr;
    QWidget* m_legal = nullptr;
};

} // namespace quorvane
