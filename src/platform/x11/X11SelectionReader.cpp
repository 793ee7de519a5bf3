/*
 * Reads a selection from whichever client owns it, blocking the calling thread until the data is
 * in or a deadline passes. Both public reads build a Session, which borrows the thread's own
 * display connection and window, then ask for one target at a time through convert. The answer
 * arrives as a property on that window, which takeProperty collects and deletes; large data
 * repeats that step chunk by chunk. Time-outs and exceeded limits leave as PasteboardError, so
 * readAll never returns the part read so far, while a refused target is just an absent value.
 */
#include "platform/x11/X11SelectionReader.h"

#include "platform/x11/X11ClientIdentity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstring>
#include <poll.h>

namespace quorvane {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const char* selectionName(PasteboardSelection selection) {
    return selection == PasteboardSelection::clipboard ? "CLIPBOARD" : "PRIMARY";
}

// Carries the conversions of one read. The connection and window are shared by every Session on a
// thread, and the constructor throws away queued events, so a second Session must not start while
// another is converting.
class Session {
public:
    Session(PasteboardSelection selection, X11SelectionReader::Options options)
        : m_options(options), m_deadline(Clock::now() + options.totalTimeout) {
        // One connection and window per reading thread, kept: opening a display costs more
        // than a whole small read.
        struct Connection {
            Display* display = nullptr;
            Window window = None;
            ~Connection() {
                if (display) {
                    XDestroyWindow(display, window);
                    XCloseDisplay(display);
                }
            }
        };
        static thread_local Connection connection;
        if (!connection.display) {
            connection.display = x11::openDisplay();
            if (connection.display) {
                connection.window = XCreateSimpleWindow(
                    connection.display, DefaultRootWindow(connection.display), -10, -10, 1, 1, 0, 0, 0);
                // PropertyNotify comes only to clients that select it, and the INCR loop in
                // convert waits for it; SelectionNotify arrives without a mask.
                XSelectInput(connection.display, connection.window, PropertyChangeMask);
            }
        }
        m_display = connection.display;
        m_window = connection.window;
        if (!m_display) {
            throw PasteboardError(PasteboardError::Kind::unavailable);
        }
        // Answers to an earlier read that gave up late must not be taken for this one's.
        XSync(m_display, False);
        XEvent stale;
        while (XPending(m_display)) {
            XNextEvent(m_display, &stale);
        }
        m_selection = XInternAtom(m_display, selectionName(selection), False);
        m_property = XInternAtom(m_display, "QUORVANE_SELECTION_DATA", False);
        m_incr = XInternAtom(m_display, "INCR", False);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool hasOwner() { return XGetSelectionOwner(m_display, m_selection) != None; }
    Atom atom(const QString& name) { return XInternAtom(m_display, name.toLatin1().constData(), False); }
    // The names of `atoms` in one request; an empty name for an atom the server does not know.
    std::vector<QString> names(std::vector<Atom> atoms) {
        std::vector<QString> result(atoms.size());
        if (atoms.empty()) {
            return result;
        }
        std::vector<char*> texts(atoms.size(), nullptr);
        XGetAtomNames(m_display, atoms.data(), static_cast<int>(atoms.size()), texts.data());
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            if (texts[i]) {
                result[i] = QString::fromLatin1(texts[i]);
                XFree(texts[i]);
            }
        }
        return result;
    }

    // The data of one target, none when the owner refuses it. Throws on time-out.
    std::optional<QByteArray> convert(Atom target, std::int64_t byteBudget, Atom* type = nullptr) {
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_selection, target, m_property, m_window, CurrentTime);
        XFlush(m_display);
        // This bounds the entire conversion, all INCR chunks included. With the default options, a
        // conversion started 2500 ms into the read gets the remaining 500 ms, not 800.
        const auto conversionDeadline = std::min(m_deadline, Clock::now() + m_options.conversionTimeout);
        XEvent event;
        for (;;) {
            waitForEvent(conversionDeadline);
            XNextEvent(m_display, &event);
            // PropertyNotify events are dropped here too. An INCR owner writes its announcement
            // before sending SelectionNotify, so that event is gone before the chunk loop starts
            // and cannot pass for a first chunk.
            if (event.type == SelectionNotify && event.xselection.requestor == m_window &&
                event.xselection.selection == m_selection) {
                break;
            }
        }
        if (event.xselection.property == None) {
            return std::nullopt;
        }
        Atom actualType = None;
        // For an INCR answer this reads only the announcement, and deleting it is what tells the
        // owner to begin sending.
        QByteArray data = takeProperty(&actualType);
        if (actualType != m_incr) {
            if (data.size() > byteBudget) {
                throw PasteboardError(PasteboardError::Kind::limitExceeded);
            }
            if (type) {
                *type = actualType;
            }
            return data;
        }
        // INCR: the owner sends chunks, each after we deleted the previous one, and ends with
        // an empty chunk.
        QByteArray whole;
        for (;;) {
            waitForEvent(conversionDeadline);
            XNextEvent(m_display, &event);
            // Our own deletions also raise PropertyNotify, with state PropertyDelete; only a new
            // value means a chunk is ready.
            if (event.type != PropertyNotify || event.xproperty.window != m_window ||
                event.xproperty.atom != m_property || event.xproperty.state != PropertyNewValue) {
                continue;
            }
            QByteArray chunk = takeProperty(&actualType);
            if (chunk.isEmpty()) {
                break;
            }
            whole += chunk;
            if (whole.size() > byteBudget) {
                throw PasteboardError(PasteboardError::Kind::limitExceeded);
            }
        }
        if (type) {
            *type = actualType;
        }
        return whole;
    }

private:
    void waitForEvent(Clock::time_point deadline) {
        // XPending comes first because events Xlib has already queued no longer show on the
        // socket, and poll would sleep past them. An event at hand is therefore returned even when
        // the deadline has passed.
        while (!XPending(m_display)) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left <= milliseconds(0)) {
                throw PasteboardError(PasteboardError::Kind::timedOut);
            }
            // Sleeps in slices of at most 100 ms: with 250 ms left, 100, 100 and 50. The result of
            // poll is ignored, since the loop checks the queue and the clock again.
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }

    // Reads the whole property and deletes it (which also asks an INCR owner for more).
    QByteArray takeProperty(Atom* type) {
        QByteArray bytes;
        long offset = 0;
        // Offsets and lengths count 32-bit units, so one request brings at most 1 << 20 units, or
        // 4 MiB. For 5 MiB of format 8 data the first pass leaves 1 MiB in after and moves offset
        // to 1048576; the second ends the loop.
        for (;;) {
            Atom actualType = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, m_window, m_property, offset, 1 << 20, False, AnyPropertyType,
                                   &actualType, &format, &count, &after, &data) != Success) {
                break;
            }
            *type = actualType;
            if (data) {
                // Xlib hands out 32-bit items as longs.
                const qsizetype unit = format == 32 ? static_cast<qsizetype>(sizeof(long)) : format / 8;
                // Where long has eight bytes, copying the buffer as it is would put padding
                // between the values. Each is narrowed to four bytes, the packing readAll relies
                // on when it steps through TARGETS.
                if (format == 32) {
                    const auto* longs = reinterpret_cast<const long*>(data);
                    for (unsigned long i = 0; i < count; ++i) {
                        const auto value = static_cast<std::uint32_t>(longs[i]);
                        bytes.append(reinterpret_cast<const char*>(&value), 4);
                    }
                } else {
                    bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count) * unit);
                }
                XFree(data);
                offset += static_cast<long>((format == 32 ? count * 4 : count * unit) / 4);
            }
            if (after == 0) {
                break;
            }
        }
        XDeleteProperty(m_display, m_window, m_property);
        XFlush(m_display);
        return bytes;
    }

    X11SelectionReader::Options m_options;
    Clock::time_point m_deadline;
    Display* m_display = nullptr;
    Window m_window = None;
    Atom m_selection = None;
    Atom m_property = None;
    Atom m_incr = None;
};

} // namespace

bool X11SelectionReader::isSkippedTarget(const QString& target, const std::vector<QString>& allTargets) {
    if (isUnsavedSelectionType(target, allTargets)) {
        return true;
    }
    const auto listed = [&](const QString& name) {
        return std::find(allTargets.begin(), allTargets.end(), name) != allTargets.end();
    };
    // Text aliases a restore never uses: the copy puts the text back from UTF8_STRING (else
    // text/plain, else STRING or TEXT) and Qt offers the other names again from it.
    const bool hasUtf8 = listed(QStringLiteral("UTF8_STRING"));
    if (hasUtf8 && target == QStringLiteral("text/plain")) {
        return true;
    }
    // With UTF8_STRING, text/plain and STRING listed, only UTF8_STRING passes these alias checks;
    // with text/plain and STRING, text/plain does; STRING and TEXT alone both pass.
    return (hasUtf8 || listed(QStringLiteral("text/plain"))) &&
           (target == QStringLiteral("STRING") || target == QStringLiteral("TEXT"));
}

std::vector<PasteboardItem> X11SelectionReader::readAll(PasteboardSelection selection, Options options) {
    Session session(selection, options);
    if (!session.hasOwner()) {
        return {};
    }
    Atom type = None;
    const auto targetsData = session.convert(session.atom(QStringLiteral("TARGETS")), 1 << 20, &type);
    if (!targetsData) {
        // An owner that lists no targets offers nothing we could put back.
        return {PasteboardItem{}};
    }
    std::vector<Atom> listed;
    for (qsizetype i = 0; i + 4 <= targetsData->size(); i += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, targetsData->constData() + i, 4);
        listed.push_back(atom);
    }
    // All names in one round trip, and each target converted by the atom it was listed under.
    const std::vector<QString> listedNames = session.names(listed);
    std::vector<QString> names;
    std::vector<Atom> atoms;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const QString& name = listedNames[i];
        // Names and atoms stay parallel: the same index gives a target's name and the atom to
        // convert. Nameless atoms and repeats are dropped from both.
        if (!name.isEmpty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
            atoms.push_back(listed[i]);
        }
    }
    const auto hint = std::find(names.begin(), names.end(), passwordManagerHintType());
    if (hint != names.end()) {
        // The hint is fetched before any other target's data, so a marked secret ends the read
        // here. A refused hint counts as empty bytes, and carriesSecretHint decides what that
        // means.
        const auto mark =
            session.convert(atoms[static_cast<std::size_t>(hint - names.begin())], options.limits.maxBytes);
        const std::vector<PasteboardItem> marked{PasteboardItem{{{*hint, mark.value_or(QByteArray())}}}};
        if (carriesSecretHint(marked)) {
            return marked;
        }
    }
    PasteboardItem item;
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (isSkippedTarget(name, names)) {
            continue;
        }
        // Tested before converting: with a limit of 2 and two representations kept, the next
        // unskipped target throws even if the owner would have refused it.
        if (static_cast<int>(item.representations.size()) >= options.limits.maxRepresentations) {
            throw PasteboardError(PasteboardError::Kind::limitExceeded);
        }
        // Each target gets what the earlier ones left: with maxBytes 1000 and 600 already read,
        // 400 bytes pass and 401 throw.
        const auto data = session.convert(atoms[i], options.limits.maxBytes - bytes);
        if (!data) {
            continue; // listed but refused: nothing to keep
        }
        bytes += data->size();
        item.representations.push_back({name, *data});
    }
    return {item};
}

std::optional<QString> X11SelectionReader::readText(PasteboardSelection selection, Options options) {
    Session session(selection, options);
    if (!session.hasOwner()) {
        return std::nullopt;
    }
    // Only a refusal moves on to the next target; a time-out throws and ends the read. Empty data
    // counts as an answer and gives an empty string, not nullopt.
    if (auto data = session.convert(session.atom(QStringLiteral("UTF8_STRING")), options.limits.maxBytes)) {
        return QString::fromUtf8(*data);
    }
    if (auto data = session.convert(session.atom(QStringLiteral("text/plain;charset=utf-8")),
                                    options.limits.maxBytes)) {
        return QString::fromUtf8(*data);
    }
    if (auto data = session.convert(XA_STRING, options.limits.maxBytes)) {
        return QString::fromLatin1(*data);
    }
    return std::nullopt;
}

} // namespace quorvane
