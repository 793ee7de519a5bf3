/*
 * Starts the display script as a child process, takes the first line it prints as the display's
 * name and points this process's DISPLAY there. The name is stored only after it has passed the
 * check, so a non-empty name is what makes the object ready. Destruction ends the script and puts
 * DISPLAY back. Screenshots go through a short-lived connection opened by that name.
 */
#include "TwoScreenDisplay.h"

#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <memory>

namespace quorvane::test {

namespace {

// Xorg, xrandr and openbox together take a few seconds; a loaded machine may take many more.
constexpr int startTimeoutMs = 60000;
constexpr int stopTimeoutMs = 15000;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

} // namespace

TwoScreenDisplay::TwoScreenDisplay() {
    // Copied before DISPLAY is overwritten, since setenv may invalidate the pointer getenv gave;
    // the flag tells an unset variable from an empty one.
    if (const char* display = std::getenv("DISPLAY")) {
        m_hadDisplay = true;
        m_previousDisplay = display;
    }
    m_script.start(QStringLiteral(QUORVANE_TWO_SCREEN_DISPLAY_SCRIPT), {});
    if (!m_script.waitForStarted()) {
        m_failure = m_script.errorString();
        return;
    }
    // The script prints the display's name once openbox manages it, and nothing before.
    while (!m_script.canReadLine() && m_script.waitForReadyRead(startTimeoutMs)) {
    }
    // A timeout or an early exit leaves no line here, so the text fails the check for a colon just
    // as a wrong line does; ":7\n" becomes ":7".
    const QString line = QString::fromLocal8Bit(m_script.readLine()).trimmed();
    if (!line.startsWith(QLatin1Char(':'))) {
        // Waiting for the exit first lets the script's whole error output arrive before it is
        // read.
        m_script.waitForFinished(stopTimeoutMs);
        m_failure = QString::fromLocal8Bit(m_script.readAllStandardError());
        if (m_failure.isEmpty()) {
            m_failure = QStringLiteral("scripts/two-screen-display gave no display");
        }
        return;
    }
    m_name = line;
    ::setenv("DISPLAY", m_name.toLocal8Bit().constData(), 1);
}

TwoScreenDisplay::~TwoScreenDisplay() {
    if (m_script.state() != QProcess::NotRunning) {
        // Its stdin closing is its signal to stop.
        m_script.closeWriteChannel();
        // Escalates from closed stdin to SIGTERM to SIGKILL, with up to 15 s of grace before each
        // harsher step.
        if (!m_script.waitForFinished(stopTimeoutMs)) {
            m_script.terminate();
            if (!m_script.waitForFinished(stopTimeoutMs)) {
                m_script.kill();
                m_script.waitForFinished();
            }
        }
    }
    if (m_hadDisplay) {
        ::setenv("DISPLAY", m_previousDisplay.constData(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

bool TwoScreenDisplay::saveScreenshot(const QString& file) const {
    if (!isReady()) {
        return false;
    }
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(m_name.toLocal8Bit().constData()));
    if (!display) {
        return false;
    }
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), root, &attributes)) {
        return false;
    }
    const std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                  AllPlanes, ZPixmap));
    // The depth the script gives the display: 24 bits in 32-bit pixels, red in the high byte.
    if (!image || image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->blue_mask != 0xff) {
        return false;
    }
    // QImage borrows the pixels of `image` rather than copying them, so `image` must outlive
    // `picture`.
    const QImage picture(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                         image->bytes_per_line, QImage::Format_RGB32);
    return picture.save(file);
}

} // namespace quorvane::test
