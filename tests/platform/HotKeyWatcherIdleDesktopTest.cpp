// The hot-key watcher thread on a real X display (scripts/with-test-services): asleep while
// the keyboard is idle, awake for a key at once.
#include "platform/x11/X11HotKeyEventSource.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/x11/XTestKeys.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace keycode = test::x11::keycode;

// The context switches of this process's thread named `name` (cut to 15 characters as Linux
// keeps it), or -1 when there is none.
long long contextSwitchesOf(const QString& name) {
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) ||
            QString::fromLocal8Bit(comm.readAll().trimmed()) != name.left(15)) {
            continue;
        }
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        long long switches = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                switches += line.split(':').last().trimmed().toLongLong();
            }
        }
        return switches;
    }
    return -1;
}

TEST(HotKeyWatcherIdle, SleepsUntilAKeyComesAndWakesForIt) {
    QUORVANE_SKIP_WITHOUT(.services = true);
    SyntheticKeyLedger ledger;
    X11HotKeyEventSource source(ledger);
    std::atomic<int> keyDowns{0};
    source.setOnEvent([&](const HotKeyEventSourceEvent& event) {
        if (const auto* key = event.keyboard(); key && key->type == HotKeyObservedEvent::EventType::keyDown) {
            ++keyDowns;
        }
        return HotKeyEventDisposition::passThrough;
    });
    source.start();
    ASSERT_TRUE(source.isEventTapEnabled());
    test::spin(300ms);

    const long long before = contextSwitchesOf(X11HotKeyEventSource::threadLabel);
    ASSERT_GE(before, 0) << "no thread named after the watcher";
    // Longer than any periodic wake-up the watcher could use: it must not run at all.
    test::spin(1500ms);
    EXPECT_LE(contextSwitchesOf(X11HotKeyEventSource::threadLabel) - before, 1)
        << "the watcher woke up with nothing to do";

    test::x11::XTestKeys keys;
    ASSERT_TRUE(keys.tap(keycode::k));
    EXPECT_TRUE(test::waitUntil([&] { return keyDowns.load() == 1; }, 5s));
    EXPECT_GT(contextSwitchesOf(X11HotKeyEventSource::threadLabel), before);
    source.stop();
}

} // namespace
} // namespace quorvane
