// quorvane_xtest_key: the XTest key steps of XTestKeys as a program, for tests that post keys
// from another process (QProcess::execute). Exact keycodes only: unlike xdotool's keysym
// posting, which may press other keys too (`xdotool key Super_R` also presses Super_L), every
// step presses or releases exactly the keycodes it names.
//
//   quorvane_xtest_key [--display=NAME] [--hold-ms=N] [--gap-ms=N] STEP...
//   quorvane_xtest_key [--display=NAME] --keycode KEY...
//
// STEP is what XTestKeys::steps takes: KEY (tap), +KEY (press), -KEY (release), KEY+KEY...
// (chord), where KEY is a decimal keycode (8..255) or a keysym name (Super_R, a, Return).
// --keycode prints the keycode of each KEY, one a line, and posts nothing.
// Exit status: 0 when every event was posted and processed, 1 when the display is unavailable
// or a key is unknown, 2 on a usage error.
#include "XTestKeys.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int holdMs = 20;
    int gapMs = 10;
    bool printKeycodes = false;
    QStringList steps;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--display=", 10) == 0) {
            ::setenv("DISPLAY", arg + 10, 1);
        } else if (std::strncmp(arg, "--hold-ms=", 10) == 0) {
            holdMs = std::atoi(arg + 10);
        } else if (std::strncmp(arg, "--gap-ms=", 9) == 0) {
            gapMs = std::atoi(arg + 9);
        } else if (std::strcmp(arg, "--keycode") == 0) {
            printKeycodes = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "quorvane_xtest_key: unknown option %s\n", arg);
            return 2;
        } else {
            steps.append(QString::fromLocal8Bit(arg));
        }
    }
    if (steps.isEmpty() || holdMs < 0 || gapMs < 0) {
        std::fprintf(stderr, "usage: quorvane_xtest_key [--display=NAME] [--hold-ms=N] [--gap-ms=N] STEP...\n"
                             "       quorvane_xtest_key [--display=NAME] --keycode KEY...\n");
        return 2;
    }
    quorvane::test::x11::XTestKeys keys;
    if (!keys.isOpen()) {
        std::fprintf(stderr, "quorvane_xtest_key: cannot open the display\n");
        return 1;
    }
    if (printKeycodes) {
        for (const QString& key : steps) {
            const std::uint32_t code = keys.keycodeOf(key);
            if (code == 0) {
                return 1;
            }
            std::printf("%u\n", code);
        }
        return 0;
    }
    return keys.steps(steps, holdMs, gapMs) ? 0 : 1;
}
