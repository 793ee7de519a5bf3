#include "platform/kde/KGlobalAccelHotKeyEventSource.h"
#include "platform/kde/KWinWindowSystem.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Outside a Plasma session (no bus at all, or a bus where nobody owns KWin's names) the
// factories make nothing, and do not wait long to find that out.
TEST(KdeFactories, MakeNothingWithoutKWinOnTheBus) {
    const QDBusConnection nowhere(QStringLiteral("no such connection"));
    ASSERT_FALSE(nowhere.isConnected());
    EXPECT_EQ(KGlobalAccelHotKeyEventSource::createIfAvailable(nowhere, {}), nullptr);
    EXPECT_EQ(KWinWindowSystem::createIfAvailable(nowhere), nullptr);

    const QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected() && !KGlobalAccelHotKeyEventSource::isAvailable(session)) {
        EXPECT_EQ(KGlobalAccelHotKeyEventSource::createIfAvailable(session, {}), nullptr);
        EXPECT_EQ(KWinWindowSystem::createIfAvailable(session), nullptr);
    }
}

} // namespace
} // namespace quorvane
