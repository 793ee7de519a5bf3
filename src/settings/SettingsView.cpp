/*
 * Joins the sidebar, the page title and a stack of three pages into the settings view, and keeps
 * them in step with the account, the app settings and the appearance. Sidebar clicks and sign-in
 * changes both go through selectSection. Showing the view refreshes permissions and account state.
 * A request to reveal the favorite languages waits in the reveal model until the configuration
 * page is on screen, then opens the section and scrolls to it after a delay.
 */
#include "settings/SettingsView.h"

#include "core/BundleInfo.h"
#include "core/Localization.h"
#include "settings/AboutPage.h"
#include "settings/DeveloperContactSheet.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSidebar.h"
#include "settings/logic/SettingsRevealModel.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "ui/Animation.h"
#include "ui/LookAndFeel.h"

#include "history/ui/GenerationHistoryView.h"
#include "session/AccountSession.h"
#include "session/ui/SidebarAccountSummary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Gives no ID without an account, when signed out, or while the user is still missing; the last
// line dereferences the user on the strength of that check.
std::optional<QString> userID(AccountSession* account) {
    if (!account || !account->accountIsLoggedIn().get() || !account->accountUser().get()) {
        return std::nullopt;
    }
    return account->accountUser().get()->id;
}

} // namespace

ProSettingsViewModel::Messages SettingsView::customPromptMessages() {
    return {L(QStringLiteral("mac.settings.custom_prompts.invalid_data")),
            L(QStringLiteral("mac.settings.custom_prompts.saved")),
            L(QStringLiteral("mac.settings.custom_prompts.save_failed_format"))};
}

SettingsView::SettingsView(SettingsViewDependencies dependencies, SettingsSection initialSection,
                           QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies)), m_proSettings(std::move(m_deps.proSettings)),
      m_selected(initialSection) {
    // These three are used without a null check from here on, and the assert only stops builds
    // that keep asserts.
    Q_ASSERT(m_deps.appSettings && m_deps.look && m_proSettings);
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    setObjectName(QStringLiteral("SettingsViewRoot"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new SettingsSidebar(buildAccountSummary(), this);
    // Fixes the column at 244 pixels, over the 220 to 280 range the sidebar sets for itself.
    m_sidebar->setFixedWidth(SettingsSidebar::idealWidth);
    layout->addWidget(m_sidebar);
    connect(m_sidebar, &SettingsSidebar::sectionClicked, this,
            [this](SettingsSection section) { selectSection(section); });

    auto* detail = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(30, 24, 26, 2);
    m_title = new QLabel(detail);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(SettingsLook::font(SettingsLook::Text::pageTitle));
    titleBar->addWidget(m_title);
    detailLayout->addLayout(titleBar);
    m_pages = new QStackedWidget(detail);
    detailLayout->addWidget(m_pages, 1);
    layout->addWidget(detail, 1);

    ConfigurationPage::Inputs inputs;
    inputs.appSettings = m_deps.appSettings;
    inputs.proSettings = m_proSettings.get();
    inputs.hotKeys = m_deps.hotKeys;
    inputs.refreshPermissionState = m_deps.refreshPermissionState;
    inputs.microphones = m_deps.microphones;
    inputs.look = m_deps.look;
    // The page gets a pointer to the view's own value, so a reveal can open the section from here.
    inputs.favoriteLanguagesExpanded = &m_favoriteLanguagesExpanded;
    inputs.sections = m_deps.sections;
    m_configuration = new ConfigurationPage(std::move(inputs));
    m_configurationScroll = new SettingsScrollArea(m_configuration, m_pages);
    m_pages->addWidget(m_configurationScroll);

    if (m_deps.historyStore) {
        m_history = new GenerationHistoryView(*m_deps.historyStore, m_pages);
        m_history->setReduceMotion(m_deps.look->reduceMotion());
        m_pages->addWidget(m_history);
    } else {
        // An empty page holds index 1, because selectSection reaches the history by index and not
        // by widget.
        m_pages->addWidget(new QWidget(m_pages));
    }

    // The localization list falls back to the program's language only when both lists are empty.
    // If just preferredLanguages is given, preferredLocalizations stays empty and the given
    // languages are passed on.
    AboutPage::Inputs about;
    about.urlOpener = m_deps.urlOpener;
    about.shortVersion =
        m_deps.shortVersion ? m_deps.shortVersion : std::optional<QString>(BundleInfo::shortVersion());
    // The tables this build carries decide the program's localization; the user's languages
    // only count when there is none.
    about.preferredLocalizations =
        m_deps.preferredLocalizations.isEmpty() && m_deps.preferredLanguages.isEmpty()
            ? QStringList{Localization::language()}
            : m_deps.preferredLocalizations;
    about.preferredLanguages =
        m_deps.preferredLanguages.isEmpty() ? QLocale::system().uiLanguages() : m_deps.preferredLanguages;
    about.makeUpdateSection = m_deps.sections.updates;
    about.replayOnboarding = m_deps.replayOnboarding;
    about.presentDeveloperContact = [this] { presentDeveloperContact(); };
    if (!m_deps.developerContactID.isEmpty()) {
        about.links.developerContactID = m_deps.developerContactID;
    }
    m_about = new AboutPage(std::move(about));
    m_aboutScroll = new SettingsScrollArea(m_about, m_pages);
    m_pages->addWidget(m_aboutScroll);

    connect(m_deps.look, &LookAndFeel::appearanceChanged, this, &SettingsView::applyLook);
    // The signal reports later changes only, so the first look is applied by hand, after the pages
    // exist.
    applyLook();

    if (m_deps.account) {
        // The signed-in flag and the user are separate values that can change one after the other,
        // so each passes the session on to the history.
        m_subscriptions.push_back(m_deps.account->accountIsLoggedIn().subscribe(
            [this](bool loggedIn) {
                // Signing in and signing out both start over on the configuration page.
                selectSection(SettingsSection::configuration);
                if (loggedIn) {
                    reloadCustomPrompts();
                }
                forwardSessionToHistory();
            },
            Published<bool>::Delivery::ChangesOnly));
        m_subscriptions.push_back(m_deps.account->accountUser().subscribe(
            [this](const std::optional<User>&) { forwardSessionToHistory(); }));
    }
    m_subscriptions.push_back(m_deps.appSettings->rememberLastRewriteConfig.subscribe(
        [this](bool remember) {
            if (!remember) {
                clearRewriteDefaults(m_deps.appSettings->userDefaults(),
                                     m_deps.appSettings->isUnitTestMode());
            }
        },
        Published<bool>::Delivery::ChangesOnly));
    if (m_deps.reveal) {
        m_subscriptions.push_back(m_deps.reveal->favoriteLanguagesToken.subscribe(
            [this](long long) {
                // If the page is not on screen the request is left unconsumed, and selectSection
                // or showEvent picks it up later.
                if (m_selected == SettingsSection::configuration && isVisible()) {
                    revealFavoriteLanguagesIfPending();
                }
            },
            Published<long long>::Delivery::ChangesOnly));
    }

    // Sets m_selected to another section first, so selectSection sees a change and emits its
    // signals. Starting with about, m_selected is configuration for a moment. The view is not
    // visible yet, so no reveal runs here.
    const SettingsSection first = m_selected;
    m_selected =
        first == SettingsSection::configuration ? SettingsSection::about : SettingsSection::configuration;
    selectSection(first);
}

SettingsView::~SettingsView() {
    // The callbacks work on the view, so they are dropped before the members and child widgets
    // they use are destroyed.
    m_revealScroll.reset();
    m_revealFrames.reset();
    m_subscriptions.clear();
}

QWidget* SettingsView::buildAccountSummary() {
    if (!m_deps.account) {
        return nullptr;
    }
    return new SidebarAccountSummary(*m_deps.account);
}

void SettingsView::applyLook() {
    const ColorScheme scheme = m_deps.look->appearance().colorScheme;
    SettingsLook::apply(this, scheme);
    // The sheet carries a mark of its own, which its widgets find before the view's, so it has to
    // be updated separately.
    if (m_contactSheet) {
        SettingsLook::apply(m_contactSheet, scheme);
    }
    if (m_history) {
        m_history->setReduceMotion(m_deps.look->reduceMotion());
    }
}

QString SettingsView::title() const {
    return quorvane::title(m_selected);
}

void SettingsView::selectSection(const QVariant& request) {
    selectSection(requestedSection(request));
}

void SettingsView::selectSection(SettingsSection section) {
    // Compared before m_selected is overwritten. Selecting the current section again still sets
    // the sidebar, page and title, but emits no signals.
    const bool changed = section != m_selected;
    m_selected = section;
    m_sidebar->setSelectedSection(section);
    switch (section) {
    case SettingsSection::configuration:
        m_pages->setCurrentWidget(m_configurationScroll);
        break;
    case SettingsSection::history:
        m_pages->setCurrentIndex(1);
        break;
    case SettingsSection::about:
        m_pages->setCurrentWidget(m_aboutScroll);
        break;
    }
    m_title->setText(title());
    if (changed) {
        Q_EMIT selectedSectionChanged(section);
        Q_EMIT titleChanged(title());
        // The configuration page coming on screen carries out a pending reveal.
        if (section == SettingsSection::configuration && isVisible()) {
            revealFavoriteLanguagesIfPending();
        }
    }
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored, and reload nothing.
    if (event->spontaneous()) {
        return;
    }
    refreshSystemState();
    // Not awaited: after its first suspension the coroutine goes on by itself, past the end of
    // showEvent.
    auto reload = reloadAccountState();
    Q_UNUSED(reload);
    if (m_selected == SettingsSection::configuration) {
        revealFavoriteLanguagesIfPending();
    }
}

void SettingsView::refreshSystemState() {
    if (m_deps.refreshPermissionState) {
        m_deps.refreshPermissionState();
    }
    if (m_deps.refreshSystemState) {
        m_deps.refreshSystemState();
    }
}

QCoro::Task<void> SettingsView::reloadAccountState() {
    QPointer<SettingsView> self(this);
    if (m_deps.refreshSession) {
        auto refresh = m_deps.refreshSession();
        co_await refresh;
    }
    // The view can be deleted during the await, so self is checked before a member is touched
    // again.
    if (!self) {
        co_return;
    }
    if (self->m_deps.account && self->m_deps.account->accountIsLoggedIn().get()) {
        self->reloadCustomPrompts();
    }
    self->forwardSessionToHistory();
}

void SettingsView::reloadCustomPrompts() {
    m_proSettings->loadCustomPrompts();
    // Cleared after the load, so a message about an earlier save does not stay beside the reloaded
    // prompts.
    m_proSettings->saveMessage.setIfChanged(std::nullopt);
    m_proSettings->errorMessage.setIfChanged(std::nullopt);
}

void SettingsView::forwardSessionToHistory() {
    if (!m_history) {
        return;
    }
    // Without an account the history is told it is signed out, with no user ID.
    const bool loggedIn = m_deps.account && m_deps.account->accountIsLoggedIn().get();
    m_history->setSession(loggedIn, userID(m_deps.account));
}

void SettingsView::revealFavoriteLanguagesIfPending() {
    // This uses the request up, so callers first make sure the configuration page is selected.
    if (!m_deps.reveal || !m_deps.reveal->consumeFavoriteLanguagesRequest()) {
        return;
    }
    m_favoriteLanguagesExpanded.set(true);
    QPointer<SettingsView> self(this);
    // Scroll once the opened section has been laid out. The view may be gone by then.
    m_revealScroll = m_deps.look->ticker().schedule(revealDelayMilliseconds / 1000.0, [self] {
        if (!self) {
            return;
        }
        self->m_revealScroll = Subscription();
        self->scrollToFavoriteLanguages();
    });
}

void SettingsView::scrollToFavoriteLanguages() {
    QWidget* target = m_configuration->favoriteLanguagesSection();
    if (!target) {
        return;
    }
    QScrollBar* bar = m_configurationScroll->verticalScrollBar();
    // Jumps to the target to learn the value the bar really accepts, then goes back and animates.
    // If centring asks for 620 but the range ends at 400, to is 400 and the spring ends there.
    // With reduced motion the jump itself is the result.
    const int from = bar->value();
    m_configurationScroll->centerOn(target);
    const int to = bar->value();
    if (m_deps.look->reduceMotion() || from == to) {
        return;
    }
    bar->setValue(from);
    auto position = std::make_shared<AnimatedValue>(from);
    position->animateTo(to, Animation::spring(Spring(0.3, 0.85)), m_deps.look->now());
    QPointer<QScrollBar> scroller(bar);
    // The callback holds the animation and a guarded pointer to the bar, not the view. It returns
    // false once the bar is gone or the spring has settled.
    m_revealFrames = m_deps.look->ticker().requestFrames([scroller, position](double now) {
        if (!scroller) {
            return false;
        }
        scroller->setValue(qRound(position->value(now)));
        return position->isAnimating(now);
    });
}

void SettingsView::presentDeveloperContact() {
    if (m_contactSheet) {
        m_contactSheet->raise();
        return;
    }
    const QString contact = m_deps.developerContactID.isEmpty() ? AboutPageLinks::build().developerContactID
                                                                : m_deps.developerContactID;
    auto* sheet = new DeveloperContactSheet(contact, DeveloperContactSheet::imageResource, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Marked before it opens, so it first appears in the current scheme.
    SettingsLook::apply(sheet, m_deps.look->appearance().colorScheme);
    m_contactSheet = sheet;
    sheet->open();
}

} // namespace quorvane
