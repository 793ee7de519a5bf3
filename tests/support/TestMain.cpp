// The main() of every test binary: a fresh HOME and XDG folders per process, so no test reads
// or writes the developer's own settings, history or keyring files; then the Qt application
// object the code under test expects.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef QUORVANE_TEST_GUI
#include <QApplication>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Work a test leaves queued (the last step of a cancelled task, a deferred delete, a zero
// timer) runs after the test as the program's event loop would run it, so it neither spills
// into the next test nor ends the process half done. What still waits after these turns waits
// for ever, and the sanitizer build's leak check reports it.
class QueuedWorkFinisher final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            listing = true;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) {
        return RUN_ALL_TESTS();
    }

    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    const QByteArray root = home.path().toLocal8Bit();
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    ::setenv("QUORVANE_TEST_HOME", root.constData(), 1);

#ifdef QUORVANE_TEST_GUI
    // Offscreen unless a display is there; an offscreen platform a test asks for (with its
    // screens) is kept. A Wayland session (scripts/with-wayland-services) names no platform: the
    // test and the programs it starts pick theirs as on that desktop.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool waylandSession = std::getenv("QUORVANE_TEST_WAYLAND") != nullptr;
    if ((platform == nullptr && !waylandSession) ||
        (platform != nullptr && std::getenv("DISPLAY") == nullptr &&
         std::strncmp(platform, "offscreen", 9) != 0)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new QueuedWorkFinisher);
    return RUN_ALL_TESTS();
}
