/*
 * Builds the about page once, top to bottom, from the inputs it is given, and tells the user about
 * links that could not be opened. A click on a link row or a legal link goes through
 * aboutLinkTarget() and then to the page's own ReportingOpener, which passes the address to the
 * real opener and, on a refusal, calls showRefusal() on the page. That opener has to exist before
 * the rows, because they keep a reference to it. Rows that start something else call back through
 * the stored inputs.
 */
#include "settings/AboutPage.h"

#include "core/Localization.h"
#include "platform/UrlOpener.h"
#include "settings/AboutRowButton.h"
#include "settings/QuorvaneLogoView.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSectionGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// The application's picture: the logo on a rounded tile.
class AppIconView final : public QWidget {
public:
    explicit AppIconView(QWidget* parent) : QWidget(parent) {
        // The side margins leave 84 - 2 * 8 = 68 pixels, exactly the logo's width, so tile,
        // margins and logo size have to change together.
        setFixedSize(84, 84);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(new QuorvaneLogoView(68, 30, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const SettingsLook& look = SettingsLook::of(this);
        QPainterPath tile;
        // The outline is one pixel wide and centred on its path, so the half-pixel inset keeps the
        // whole stroke inside the widget; without it the outer half would be clipped.
        tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, look.isDark() ? QColor(58, 58, 64) : QColor(255, 255, 255));
        fill.setColorAt(1, look.isDark() ? QColor(40, 40, 44) : QColor(236, 238, 244));
        painter.fillPath(tile, fill);
        painter.setPen(QPen(look.groupEdge, 1));
        painter.drawPath(tile);
    }
};

// The click handler keeps its own copy of the address but only borrows the opener. With the button
// as its context, the connection ends when the button does. An address that aboutLinkTarget()
// turns down makes the click do nothing.
QPushButton* legalLink(const QString& title, const QString& address, UrlOpener* opener, QWidget* parent) {
    auto* link = new QPushButton(title, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0;"
                                       " text-decoration: underline; }"));
    link->setFont(SettingsLook::font(SettingsLook::Text::caption));
    QObject::connect(link, &QPushButton::clicked, link, [address, opener] {
        if (const auto target = aboutLinkTarget(address); target && opener) {
            opener->open(*target);
        }
    });
    return link;
}

} // namespace

// Stands between the links and the real opener, so that the links need not handle a refusal
// themselves. It owns neither of its two references, and the caller still gets the real opener's
// result.
class AboutPage::ReportingOpener final : public UrlOpener {
public:
    ReportingOpener(UrlOpener& opener, AboutPage& page) : m_opener(opener), m_page(page) {}
    bool open(const QUrl& url) override {
        const bool opened = m_opener.open(url);
        if (!opened) {
            m_page.showRefusal(url);
        }
        return opened;
    }

private:
    UrlOpener& m_opener;
    AboutPage& m_page;
};

AboutAppHeader::AboutAppHeader(const QString& versionText, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(12);
    layout->addWidget(new AppIconView(this), 0, Qt::AlignHCenter);
    auto* name = new QLabel(L(QStringLiteral("Quorvane")), this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(SettingsLook::font(SettingsLook::Text::title2));
    name->setAlignment(Qt::AlignHCenter);
    m_version = new QLabel(versionText, this);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setFont(SettingsLook::font(SettingsLook::Text::callout));
    m_version->setAlignment(Qt::AlignHCenter);
    setTextRole(m_version, textRole::secondary);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(name);
    texts->addWidget(m_version);
    layout->addLayout(texts);
    setAccessibleName(
        Localization::format(QStringLiteral("mac.settings.about.accessibility_label_format"), {versionText}));
}

// m_inputs is declared before m_opener and so is initialised first, which the opener's initialiser
// needs; after the move the body reads m_inputs, not the spent parameter. Without a given opener
// the refusing one is wrapped, so a refused click still ends in the message. The page reference is
// only stored at this point, as the page is still being built.
AboutPage::AboutPage(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)),
      m_opener(std::make_unique<ReportingOpener>(
          m_inputs.urlOpener ? *m_inputs.urlOpener : UrlOpener::refusing(), *this)) {
    UrlOpener* opener = m_opener.get();
    const AboutPageLinks& links = m_inputs.links;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new SettingsPageColumn(16, this);
    outer->addWidget(column);

    m_header = new AboutAppHeader(aboutVersionText(m_inputs.shortVersion));
    column->addBlock(m_header);

    // A missing factory and one that returns null both leave out the whole group, title included.
    if (m_inputs.makeUpdateSection) {
        if (QWidget* updates = m_inputs.makeUpdateSection()) {
            column->addBlock(
                new SettingsSectionGroup(L(QStringLiteral("mac.settings.update.section_title")), updates));
        }
    }

    m_linkRows << new AboutLinkRow(L(QStringLiteral("mac.settings.about.website")), links.websiteDomain,
                                   links.websiteURL, *opener)
               << new AboutLinkRow(L(QStringLiteral("platform.get_ios")), QStringLiteral("App Store"),
                                   links.phoneAppURL, *opener);
    // A QList<AboutRowButton*> does not convert to a QList<QWidget*>, so the pointers are copied
    // into a list of the base type.
    column->addBlock(
        new SettingsSectionGroup(L(QStringLiteral("mac.settings.tab.about")),
                                 settingsRowColumn(QList<QWidget*>(m_linkRows.begin(), m_linkRows.end()))));

    // The order of the support rows matters: contactRow() takes the one at index 3, after
    // onboarding (0), e-mail (1) and feedback (2). Both branches of the contact choice below add
    // exactly one row, which keeps that index right. The callback is tested at the click, so an
    // empty one leaves a row that does nothing.
    m_supportRows << new AboutActionRow(L(QStringLiteral("mac.menu.onboarding")), std::nullopt, [this] {
        if (m_inputs.replayOnboarding) {
            m_inputs.replayOnboarding();
        }
    });
    m_supportRows << new AboutLinkRow(L(QStringLiteral("support.email.title")), links.supportEmail,
                                      mailtoAddress(links.supportEmail), *opener);
    m_supportRows << new AboutLinkRow(L(QStringLiteral("support.feedback.title")), std::nullopt,
                                      L(QStringLiteral("support.feedback.form_url")), *opener);
    m_contactIsSheet =
        prefersDeveloperContactSheet(m_inputs.preferredLocalizations, m_inputs.preferredLanguages);
    if (m_contactIsSheet) {
        m_supportRows << new AboutActionRow(L(QStringLiteral("support.contact_developer.title")),
                                            std::nullopt, [this] {
                                                if (m_inputs.presentDeveloperContact) {
                                                    m_inputs.presentDeveloperContact();
                                                }
                                            });
    } else {
        m_supportRows << new AboutLinkRow(L(QStringLiteral("support.contact_developer.title")),
                                          QStringLiteral("Discord"), links.communityInviteURL, *opener);
    }
    column->addBlock(new SettingsSectionGroup(
        L(QStringLiteral("support.section.title")),
        settingsRowColumn(QList<QWidget*>(m_supportRows.begin(), m_supportRows.end()))));

    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(12, 4, 12, 0);
    footerLayout->setSpacing(7);
    m_copyright = new QLabel(links.copyright, footer);
    m_copyright->setTextFormat(Qt::PlainText);
    m_copyright->setFont(SettingsLook::font(SettingsLook::Text::caption));
    m_copyright->setAlignment(Qt::AlignHCenter);
    m_copyright->setWordWrap(true);
    setTextRole(m_copyright, textRole::secondary);
    footerLayout->addWidget(m_copyright);
    // Both addresses must be usable or neither link is made; m_legal then stays null, which is
    // what legalLinks() reports.
    if (aboutLinkTarget(links.privacyPolicyURL) && aboutLinkTarget(links.termsOfServiceURL)) {
        m_legal = new QWidget(footer);
        auto* legal = new QHBoxLayout(m_legal);
        legal->setContentsMargins(0, 0, 0, 0);
        legal->setSpacing(12);
        legal->addStretch();
        legal->addWidget(
            legalLink(L(QStringLiteral("about.privacy_policy")), links.privacyPolicyURL, opener, m_legal));
        auto* dot = new QLabel(QStringLiteral("·"), m_legal);
        dot->setFont(SettingsLook::font(SettingsLook::Text::caption));
        setTextRole(dot, textRole::secondary);
        legal->addWidget(dot);
        legal->addWidget(
            legalLink(L(QStringLiteral("about.terms_of_service")), links.termsOfServiceURL, opener, m_legal));
        legal->addStretch();
        footerLayout->addWidget(m_legal);
    }
    column->addBlock(footer);
}

// The message box is a child of the window, not of the page, so it could otherwise stay open after
// the page is gone. If it was already closed or destroyed, the QPointer is null and the delete
// does nothing.
AboutPage::~AboutPage() {
    delete m_refusal;
}

UrlOpener& AboutPage::linkOpener() const {
    return *m_opener;
}

void AboutPage::showRefusal(const QUrl& url) {
    // A mail link is shown as the address the user would write to.
    const QString address = url.scheme() == QLatin1String("mailto") ? url.path() : url.toDisplayString();
    // A new refusal replaces the message of the one before, so at most one is open.
    delete m_refusal;
    m_refusal = new QMessageBox(QMessageBox::Warning, L(QStringLiteral("about.link_refused.title")),
                                Localization::format(QStringLiteral("about.link_refused.message"), {address}),
                                QMessageBox::Ok, window());
    m_refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Closing the box deletes it, which clears the QPointer, so refusalMessage() goes back to
    // null.
    m_refusal->setAttribute(Qt::WA_DeleteOnClose);
    m_refusal->open();
}

// The search covers the whole subtree, so a group nested inside the update section would be listed
// as well.
QStringList AboutPage::groupTitles() const {
    QStringList titles;
    for (auto* group : findChildren<SettingsSectionGroup*>()) {
        titles << group->titleLabel()->text();
    }
    return titles;
}

} // namespace quorvane
