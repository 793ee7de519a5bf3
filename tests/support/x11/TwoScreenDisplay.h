#pragma once

// A second X display with two monitors side by side, for a desktop test of the program on two
// screens (scripts/two-screen-display: Xorg with the dummy driver and openbox, inside the session
// of scripts/with-test-services; Xorg needs root). While it lives, DISPLAY names it: the X
// clients the test opens and the processes it starts from then on work there, and the test's own
// Qt application, if it has one, stays where it started. Main thread; the constructor blocks
// until the window manager runs on the display or the script has given up.

#include <QProcess>
#include <QRect>
#include <QString>

namespace quorvane::test {

class TwoScreenDisplay {
public:
    // The primary monitor, and the one to its right.
    static constexpr QRect leftMonitor{0, 0, 1280, 800};
    static constexpr QRect rightMonitor{1280, 0, 1280, 800};

    TwoScreenDisplay();
    // Stops the display (openbox and Xorg) and gives DISPLAY back its earlier value.
    ~TwoScreenDisplay();
    TwoScreenDisplay(const TwoScreenDisplay&) = delete;
    TwoScreenDisplay& operator=(const TwoScreenDisplay&) = delete;

    bool isReady() const { return !m_name.isEmpty(); }
    // ":N" once ready.
    const QString& name() const { return m_name; }
    // Why it is not ready: what the script said.
    const QString& failure() const { return m_failure; }

    // The whole desktop, both monitors, as a PNG at `file`.
    bool saveScreenshot(const QString& file) const;

private:
    QProcess m_script;
    QString m_name;
    QString m_failure;
    QByteArray m_previousDisplay;
    bool m_hadDisplay = false;
};

} // namespace quorvane::test
