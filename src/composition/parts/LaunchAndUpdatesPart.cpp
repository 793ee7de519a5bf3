#include "composition/parts/LaunchAndUpdatesPart.h"

#include "composition/CompositionRoot.h"
#include "core/BundleInfo.h"
#include "core/Clock.h"
#include "launch/ReleaseFeedUpdater.h"
#include "platform/UrlOpener.h"

namespace quorvane {

namespace {

std::unique_ptr<Updater> makeUpdater(CompositionRoot& root) {
    ReleaseFeedUpdater::Dependencies dependencies;
    dependencies.fetchFeed = ReleaseFeedUpdater::feedThrough(root.networkClient());
    dependencies.currentVersion = BundleInfo::shortVersion();
    dependencies.defaults = root.userDefaults().get();
    dependencies.clock = &Clock::system();
    return std::make_unique<ReleaseFeedUpdater>(std::move(dependencies));
}

} // namespace

// The release page comes from the feed, a remote answer: the outcome window opens it only
// through the browser opener's https addresses, never a mail or plain-http link it might name.
LaunchAndUpdatesPart::LaunchAndUpdatesPart(CompositionRoot& root)
    : m_loginItems(root.loginItems()), m_launchAtLogin(m_loginItems), m_updates(makeUpdater(root)),
      m_updateOutcome(m_updates, root.urlOpener()) {}

void LaunchAndUpdatesPart::start() {
    try {
        m_loginItems.migrateLegacyLaunchAgent();
    } catch (const std::exception&) {
        // The legacy entry stays; the next launch tries again.
    }
    m_updates.start();
}

} // namespace quorvane
