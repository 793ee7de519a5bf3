/*
 * Watches the keyboard on a thread of its own, reports key presses to a handler and keeps chosen
 * chords from the focused application. A raw press leads to a decision stored under its keycode;
 * if the press also activates a passive grab, the keyboard is frozen until that decision replays
 * the key or drops it. The scheme needs the raw press to be handled before the grabbed one. Other
 * threads do not use the watcher's display: they queue jobs that run between events and wait a
 * bounded time. The thread shares ownership of its state, which therefore outlives a stop that
 * timed out.
 */
#include "X11HotKeyEventSource.h"

#include "platform/NativeKeyCodes.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <set>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace quorvane {

namespace {

using Id = HotKeyModifierIdentity;

// Limits for the caller's waits on start-up, on a queued job and on the end of the thread. A
// server that hangs delays the caller but does not block it for good.
constexpr auto startTimeout = std::chrono::milliseconds(2000);
constexpr auto commandTimeout = std::chrono::milliseconds(2000);
constexpr unsigned long stopTimeoutMs = 1000;

} // namespace

// The state of one run, owned jointly by the source, the thread and queued jobs. The first group
// of fields is constant, atomic or guarded by the mutex. The second belongs to the watcher thread
// once it runs, and other threads reach it through perform().
struct X11HotKeyEventSource::Watcher {
    Watcher(SyntheticKeyLedger& ledger_, QByteArray displayName_, EventHandler onEvent_,
            std::vector<HotKeyChord> chords_)
        : ledger(ledger_), displayName(std::move(displayName_)), onEvent(std::move(onEvent_)),
          wantedChords(std::move(chords_)) {
        // Non-blocking, so neither a wake nor the read that clears it can hang. A failure leaves a
        // negative descriptor, which start() checks before it makes the thread.
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Watcher() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    // ---- shared with the main thread ----
    SyntheticKeyLedger& ledger;
    // These copies are made before the thread starts and stay constant, so reading them needs no
    // lock.
    const QByteArray displayName;
    const EventHandler onEvent;
    int wakeFd = -1;
    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
    // Once this is set the display must not be used again; the loops check it between events and
    // close() leaves the display alone.
    std::atomic<bool> connectionBroken{false};
    // False while another client holds a required chord. A change from true to false on a new
    // keyboard mapping is reported as grabsLost.
    std::atomic<bool> requiredGrabsHeld{true};
    // Fulfilled once by run(), with the failure or with an empty value; start() waits for it.
    std::promise<std::optional<HotKeyEventSourceFailure>> ready;

    std::mutex commandMutex;
    std::deque<std::function<void()>> commands;
    // Set with a command queued: the key path skips the lock when there is none.
    std::atomic<bool> hasCommands{false};

    // Runs `job` on the watcher thread and waits for it (bounded). False on time-out or when
    // the watcher is not running.
    bool perform(std::function<void()> job) {
        if (!running.load()) {
            return false;
        }
        // Shared with the queued job, because the job may run after this call has timed out and
        // left its frame.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        {
            std::lock_guard lock(commandMutex);
            commands.push_back([job = std::move(job), done] {
                job();
                done->set_value();
            });
            // Changed under the same lock as the queue, so runCommands() cannot clear the flag and
            // leave this job behind.
            hasCommands = true;
        }
        // Comes after the queueing: poll has no time-out, and a wake used up before the job is in
        // the queue would leave it lying there.
        wake();
        // On the watcher thread itself, for example inside the event handler, this wait would run
        // to its time-out, because that thread is the one that serves the queue.
        return future.wait_for(commandTimeout) == std::future_status::ready;
    }

    void wake() {
        // An eventfd takes 8-byte numbers and adds them up, so several wakes in a row are cleared
        // by one read.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    }

    // ---- watcher thread only ----
    Display* display = nullptr;
    // The same connection seen through XCB, used where the error of a single request must be
    // known. It goes away with the display and is not closed separately.
    xcb_connection_t* connection = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    // Device ids of the keyboards that deliver XTest events; refreshed when the device hierarchy
    // changes.
    std::set<int> xtestDevices;
    // 1 while the key with this X keycode is down, otherwise 0.
    std::array<int, 256> held{};
    // Keys whose first press was suppressed and that are still down. Their repeats are suppressed
    // too, or the application would receive repeats of a press it never saw.
    std::set<std::uint32_t> suppressionLatch;
    // Decisions of raw presses, each waiting for the grabbed press of the same keycode to collect
    // it or for the release to drop it.
    std::map<std::uint32_t, HotKeyEventDisposition> pendingDecisions;
    // Which modifier bits carry Num Lock, Alt and Super depends on the keymap; these common values
    // stand until readModifierMap() has run.
    unsigned numLockMask = Mod2Mask;
    unsigned altMask = Mod1Mask;
    unsigned superMask = Mod4Mask;
    std::vector<HotKeyChord> wantedChords;
    // `modifiers` lists the masks the server granted, so ungrab() gives back exactly those. It is
    // empty for a chord this keyboard cannot produce.
    struct Grab {
        HotKeyChord chord;
        std::uint32_t keycode;
        std::vector<std::uint16_t> modifiers;
    };
    std::vector<Grab> grabs;
    // The chords refused in the latest applyGrabs(), which setSuppressedChords() returns to its
    // caller.
    std::vector<HotKeyChord> takenChords;

    // Takes the place of Xlib's default reaction to a lost connection, which is to exit the
    // program. It only raises the flag and leaves the winding down to run().
    static void onIOError(Display*, void* self) {
        auto* watcher = static_cast<Watcher*>(self);
        watcher->connectionBroken = true;
    }

    std::optional<HotKeyEventSourceFailure> open() {
        display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
        if (display == nullptr) {
            return HotKeyEventSourceFailure::eventTapUnavailable;
        }
        // Set before any further request, so that a server lost during set-up ends this watcher
        // and not the program.
        XSetIOErrorExitHandler(display, &Watcher::onIOError, this);
        connection = XGetXCBConnection(display);
        root = DefaultRootWindow(display);
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) {
            return HotKeyEventSourceFailure::eventTapUnavailable;
        }
        int major = 2;
        int minor = 0;
        if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
            return HotKeyEventSourceFailure::eventTapUnavailable;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_HierarchyChanged);
        // All devices include the masters, so one press can arrive more than once; handleRaw()
        // keeps the slave's event.
        XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, root, &mask, 1);
        // Events are selected before the state is read, so a change in between still arrives as an
        // event. The modifier map must come before applyGrabs(), which builds its masks from it.
        readDevices();
        readModifierMap();
        seedHeldKeys();
        applyGrabs();
        // The round trip sends everything out and lets a dead connection show before the start
        // counts as a success.
        XSync(display, False);
        if (connectionBroken) {
            return HotKeyEventSourceFailure::eventTapUnavailable;
        }
        return std::nullopt;
    }

    // Can follow a failed open() and does nothing when repeated. On a broken connection the grabs
    // are not released one by one, since the server drops the grabs of a client it has lost.
    void close() {
        if (display == nullptr) {
            return;
        }
        if (!connectionBroken) {
            releaseGrabs();
            XSync(display, False);
            XCloseDisplay(display);
        }
        display = nullptr;
        connection = nullptr;
    }

    void run() {
        auto failure = open();
        if (failure) {
            close();
            ready.set_value(failure);
            return;
        }
        // Set before the promise is fulfilled, because start() tests it as soon as its wait ends.
        running = true;
        ready.set_value(std::nullopt);
        while (!quit && !connectionBroken) {
            runCommands();
            handlePending();
            if (quit || connectionBroken) {
                break;
            }
            // Flushing also reads what has arrived into Xlib's queue; an event read there is
            // not on the socket any more, and poll would sleep over it until its time-out.
            XFlush(display);
            if (XEventsQueued(display, QueuedAlready) > 0) {
                continue;
            }
            // No time-out: the server's events, a command or the quit wake it, and an idle
            // keyboard costs no wake-ups.
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // An interrupting signal is no failure: revents keep their initial 0 and the loop goes
            // round again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                connectionBroken = true;
            }
            if (fds[1].revents & POLLIN) {
                // Reading resets the counter to 0; otherwise the next poll would return at once,
                // again and again.
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(wakeFd, &count, sizeof count);
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) {
                connectionBroken = true;
            }
        }
        const bool broken = connectionBroken.load();
        // Goes false before the last drain, so later perform() calls are turned away at once
        // instead of waiting for a loop that has ended.
        running = false;
        runCommands(); // let waiting callers go
        close();
        // Only a loss that nobody asked for is reported; a stop stays silent.
        if (broken && !quit && onEvent) {
            onEvent(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::connectionLost});
        }
    }

    void handlePending() {
        // XPending also reads the socket, so the loop goes on while events keep arriving. The
        // flags are checked between events so that a steady stream cannot hold up a stop.
        while (!quit && !connectionBroken && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void runCommands() {
        if (!hasCommands.load()) {
            return;
        }
        // The queue is taken over under the lock and run without it, so a slow job does not block
        // a thread that queues another. Jobs run in the order they were queued.
        std::deque<std::function<void()>> pending;
        {
            std::lock_guard lock(commandMutex);
            pending.swap(commands);
            hasCommands = false;
        }
        for (auto& job : pending) {
            job();
        }
    }

    // ---- devices, modifiers and held keys ----

    void readDevices() {
        xtestDevices.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const XIDeviceInfo& device = devices[i];
            // handleRaw() compares the source of an event, which is a slave device, so the masters
            // are left out.
            if (device.use == XISlaveKeyboard && device.name != nullptr &&
                std::string_view(device.name).find("XTEST") != std::string_view::npos) {
                xtestDevices.insert(device.deviceid);
            }
        }
        if (devices != nullptr) {
            XIFreeDeviceInfo(devices);
        }
    }

    // Looks the keys up in the server's modifier table, which has a row of max_keypermod keycodes
    // for each of the eight modifiers.
    void readModifierMap() {
        numLockMask = 0;
        altMask = 0;
        superMask = 0;
        XModifierKeymap* map = XGetModifierMapping(display);
        if (map == nullptr) {
            numLockMask = Mod2Mask;
            altMask = Mod1Mask;
            superMask = Mod4Mask;
            return;
        }
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        const KeyCode altL = XKeysymToKeycode(display, XK_Alt_L);
        const KeyCode altR = XKeysymToKeycode(display, XK_Alt_R);
        const KeyCode superL = XKeysymToKeycode(display, XK_Super_L);
        const KeyCode superR = XKeysymToKeycode(display, XK_Super_R);
        for (int modifier = 3; modifier < 8; ++modifier) { // Mod1..Mod5
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                // Zero fills unused slots, and it is also what XKeysymToKeycode gives for a key
                // this keyboard lacks. Without the skip the two would match and set wrong bits.
                if (code == 0) {
                    continue;
                }
                // With 4 keys per modifier, row 4 covers the entries 16 to 19. Num Lock found
                // there gives 1 << 4 = 16, which is Mod2Mask.
                const unsigned bit = 1u << modifier;
                if (code == numLock) {
                    numLockMask |= bit;
                }
                if (code == altL || code == altR) {
                    altMask |= bit;
                }
                if (code == superL || code == superR) {
                    superMask |= bit;
                }
            }
        }
        XFreeModifiermap(map);
        // Alt and Super need a bit, or their chords would be grabbed as the bare key. Num Lock may
        // stay 0: lockVariants() then yields fewer variants.
        if (altMask == 0) {
            altMask = Mod1Mask;
        }
        if (superMask == 0) {
            superMask = Mod4Mask;
        }
    }

    // Catches modifiers pressed before the watcher began, which would otherwise be missing from
    // the first chord.
    void seedHeldKeys() {
        held.fill(0);
        char keys[32] = {};
        XQueryKeymap(display, keys);
        for (int code = 8; code < 256; ++code) {
            // The map has one bit per keycode: keycode 37 is bit 5 of byte 4.
            if (keys[code / 8] & (1 << (code % 8))) {
                auto virtualCode = virtualKeyCodeForNativeKeycode(static_cast<std::uint32_t>(code));
                // Only held modifiers matter for the next event; a held ordinary key is seen as
                // a fresh press when it repeats.
                if (virtualCode && modifierIdentityForKeyCode(*virtualCode)) {
                    held[static_cast<std::size_t>(code)] = 1;
                }
            }
        }
    }

    std::vector<Id> heldIdentities() const {
        std::vector<Id> result;
        for (std::size_t code = 8; code < held.size(); ++code) {
            if (held[code] <= 0) {
                continue;
            }
            auto virtualCode = virtualKeyCodeForNativeKeycode(static_cast<std::uint32_t>(code));
            if (!virtualCode) {
                continue;
            }
            // Two keycodes can stand for the same identity, which is listed once.
            if (auto id = modifierIdentityForKeyCode(*virtualCode);
                id && std::find(result.begin(), result.end(), *id) == result.end()) {
                result.push_back(*id);
            }
        }
        // Declaration order is the identities' sort order.
        std::sort(result.begin(), result.end());
        return result;
    }

    // ---- grabs ----

    std::optional<unsigned> xModifiersFor(std::uint32_t stored) const {
        if (stored & StoredModifier::function) {
            return std::nullopt; // no X modifier stands for it
        }
        unsigned mask = 0;
        // Stored command becomes Control and stored control becomes Super. Command with shift
        // gives 4 | 1 = 5.
        if (stored & StoredModifier::command) {
            mask |= ControlMask;
        }
        if (stored & StoredModifier::shift) {
            mask |= ShiftMask;
        }
        if (stored & StoredModifier::option) {
            mask |= altMask;
        }
        if (stored & StoredModifier::control) {
            mask |= superMask;
        }
        return mask;
    }

    // A grab matches one exact modifier state, so a chord needs a grab for each combination of
    // Caps Lock and Num Lock. Base 4 with Num Lock at 16 gives 4, 6, 20 and 22. With no Num Lock
    // bit the duplicates drop out and 4 and 6 remain.
    std::vector<std::uint16_t> lockVariants(unsigned base) const {
        std::vector<std::uint16_t> variants;
        for (unsigned extra : {0u, static_cast<unsigned>(LockMask), numLockMask, LockMask | numLockMask}) {
            const auto value = static_cast<std::uint16_t>(base | extra);
            if (std::find(variants.begin(), variants.end(), value) == variants.end()) {
                variants.push_back(value);
            }
        }
        return variants;
    }

    // Sends all requests before it checks the first answer, so the variants share the wait instead
    // of costing a round trip each. A request that succeeded yields null, which free accepts.
    void ungrab(const Grab& grab) {
        std::vector<xcb_void_cookie_t> cookies;
        for (auto modifiers : grab.modifiers) {
            cookies.push_back(xcb_ungrab_key_checked(connection, static_cast<xcb_keycode_t>(grab.keycode),
                                                     root, modifiers));
        }
        for (auto cookie : cookies) {
            free(xcb_request_check(connection, cookie));
        }
    }

    // Grabs every variant of `chord`; all or nothing. Returns false when another client holds
    // one of them.
    bool grab(const HotKeyChord& chord, Grab& out) {
        auto keycode = nativeKeycodeForVirtualKeyCode(chord.keyCode);
        auto base = xModifiersFor(chord.storedModifiers);
        // Filled in even when nothing gets grabbed, so applyGrabs() can record the chord as
        // settled.
        out = Grab{chord, keycode.value_or(0), {}};
        if (!keycode || !base) {
            return true; // nothing on this keyboard can produce it; nothing to hold
        }
        std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> cookies;
        for (auto modifiers : lockVariants(*base)) {
            // The synchronous keyboard mode freezes the keyboard when the grab activates, and
            // handleGrabbedPress() must thaw it; the pointer goes on as usual.
            cookies.emplace_back(modifiers, xcb_grab_key_checked(connection, 0, root, modifiers,
                                                                 static_cast<xcb_keycode_t>(*keycode),
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        }
        bool taken = false;
        for (auto& [modifiers, cookie] : cookies) {
            xcb_generic_error_t* error = xcb_request_check(connection, cookie);
            if (error == nullptr) {
                out.modifiers.push_back(modifiers);
            } else {
                taken = taken || error->error_code == XCB_ACCESS;
                free(error);
            }
        }
        // A partly held chord would work or fail with the state of the lock keys, so one missing
        // variant gives back the others. Comparing the counts also catches errors other than a
        // grab held elsewhere.
        if (taken || out.modifiers.size() != cookies.size()) {
            ungrab(out);
            out.modifiers.clear();
            return false;
        }
        return true;
    }

    void releaseGrabs() {
        for (const auto& taken : grabs) {
            ungrab(taken);
        }
        grabs.clear();
    }

    // Brings the server's grabs in line with `wantedChords`; retries chords found taken before.
    void applyGrabs() {
        // Wanted grabs stay in place instead of being released and taken anew, which leaves no gap
        // for another client to step in.
        std::vector<Grab> kept;
        for (const auto& existing : grabs) {
            if (std::find(wantedChords.begin(), wantedChords.end(), existing.chord) != wantedChords.end()) {
                kept.push_back(existing);
            } else {
                ungrab(existing);
            }
        }
        grabs = std::move(kept);
        takenChords.clear();
        for (const auto& chord : wantedChords) {
            const bool have =
                std::any_of(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.chord == chord; });
            if (have) {
                continue;
            }
            Grab result;
            if (grab(chord, result)) {
                grabs.push_back(std::move(result));
            } else {
                takenChords.push_back(chord);
            }
        }
        // True when nothing was refused; a refused chord that is not required does not count.
        requiredGrabsHeld = std::none_of(takenChords.begin(), takenChords.end(),
                                         [](const HotKeyChord& c) { return c.required; });
    }

    // Releases wanted grabs as well, which applyGrabs() alone would keep, because a new keyboard
    // mapping can make their keycodes and masks stale.
    void regrabAll() {
        releaseGrabs();
        applyGrabs();
    }

    // ---- events ----

    HotKeyEventDisposition ask(HotKeyObservedEvent event) {
        if (!onEvent) {
            return HotKeyEventDisposition::passThrough;
        }
        // The handler runs on the watcher thread. While it decides about a grabbed chord the
        // keyboard stays frozen, so it has to answer quickly.
        return onEvent(HotKeyEventSourceEvent{std::move(event)});
    }

    void handleRaw(const XIRawEvent& raw, bool press) {
        if (raw.deviceid != raw.sourceid) {
            return; // the master's copy of a slave event
        }
        const auto keycode = static_cast<std::uint32_t>(raw.detail);
        if (keycode >= held.size()) {
            return;
        }
        // The device is tested first, so a real press of the same key does not use up an announced
        // step. Returning here also leaves `held` alone, so modifiers the program posts do not
        // show up in later events.
        if (xtestDevices.count(raw.sourceid) && ledger.consume(keycode, press)) {
            // One of ours: it passes untold, also through a grab of the same chord.
            if (press) {
                // The grab fires for our own press too. Without this entry, a latch left by a real
                // press of the same key would suppress it.
                pendingDecisions[keycode] = HotKeyEventDisposition::passThrough;
            }
            return;
        }
        const auto virtualCode = virtualKeyCodeForNativeKeycode(keycode);
        const bool isModifier = virtualCode && modifierIdentityForKeyCode(*virtualCode).has_value();
        auto& count = held[keycode];
        // Read before the update below, since the old state tells a fresh press from a repeat.
        const bool wasHeld = count > 0;
        if (press) {
            count = 1;
        } else {
            count = 0;
        }

        HotKeyObservedEvent event;
        // A key without a virtual code is reported as the base plus its keycode, so different
        // unknown keys stay distinct.
        event.keyCode = virtualCode.value_or(HotKeyObservedEvent::unmappedKeyCodeBase + keycode);
        if (isModifier) {
            if (press == wasHeld) {
                return; // no change of the held set
            }
            event.type = HotKeyObservedEvent::EventType::flagsChanged;
            // Taken after the update: a modifier just pressed is included, one just released is
            // not.
            event.modifierIdentities = heldIdentities();
            ask(std::move(event));
            return;
        }
        if (!press) {
            // The next press is judged afresh, and a decision whose grab never fired does not
            // linger for it. The release of an ordinary key is not reported to the handler.
            suppressionLatch.erase(keycode);
            pendingDecisions.erase(keycode);
            return;
        }
        event.type = HotKeyObservedEvent::EventType::keyDown;
        event.modifierIdentities = heldIdentities();
        event.isRepeat = wasHeld || (raw.flags & XIKeyRepeat) != 0;
        const bool repeat = event.isRepeat;
        const auto answer = ask(std::move(event));
        HotKeyEventDisposition decision;
        // The handler hears of a repeat, but its answer is not used: a repeat shares the fate of
        // its first press.
        if (repeat) {
            decision = suppressionLatch.count(keycode) ? HotKeyEventDisposition::suppress
                                                       : HotKeyEventDisposition::passThrough;
        } else if (answer == HotKeyEventDisposition::suppress) {
            suppressionLatch.insert(keycode);
            decision = HotKeyEventDisposition::suppress;
        } else {
            suppressionLatch.erase(keycode);
            decision = HotKeyEventDisposition::passThrough;
        }
        pendingDecisions[keycode] = decision;
    }

    // A passive grab of ours activated: the keyboard is frozen until we answer.
    void handleGrabbedPress(const XKeyEvent& key) {
        // With neither a decision nor a latch the key goes through, so an unexplained press still
        // reaches the application.
        HotKeyEventDisposition decision = HotKeyEventDisposition::passThrough;
        auto it = pendingDecisions.find(key.keycode);
        if (it != pendingDecisions.end()) {
            decision = it->second;
            // A decision serves one press; a repeat brings its own raw event and a new entry.
            pendingDecisions.erase(it);
        } else if (suppressionLatch.count(key.keycode)) {
            decision = HotKeyEventDisposition::suppress; // an automatic repeat of a kept key
        }
        if (decision == HotKeyEventDisposition::suppress) {
            // Release the keyboard at once: a grab held while the key is down makes the
            // focused application see a focus change. The ungrab goes first: it thaws the
            // keyboard and hands the keys queued meanwhile (typed while this program was slow
            // to answer) to the focused application; thawing first would deliver them to the
            // grab, and so to nobody.
            xcb_discard_reply(connection, xcb_ungrab_keyboard_checked(connection, key.time).sequence);
            xcb_discard_reply(
                connection,
                xcb_allow_events_checked(connection, XCB_ALLOW_ASYNC_KEYBOARD, key.time).sequence);
        } else {
            // Replay ends the grab and lets the server process the key as if it had not been
            // grabbed. The checked form with a discarded reply drops a possible error without
            // waiting for it.
            xcb_discard_reply(
                connection,
                xcb_allow_events_checked(connection, XCB_ALLOW_REPLAY_KEYBOARD, key.time).sequence);
        }
        // The keyboard stays frozen until these requests reach the server, so they must not sit in
        // the buffer.
        xcb_flush(connection);
    }

    void handle(XEvent& event) {
        // XInput events share one generic type and are told apart by the opcode from open(). Their
        // data must be fetched separately and freed again.
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
            if (!XGetEventData(display, &event.xcookie)) {
                return;
            }
            switch (event.xcookie.evtype) {
            case XI_RawKeyPress:
                handleRaw(*static_cast<XIRawEvent*>(event.xcookie.data), true);
                break;
            case XI_RawKeyRelease:
                handleRaw(*static_cast<XIRawEvent*>(event.xcookie.data), false);
                break;
            case XI_HierarchyChanged:
                readDevices();
                break;
            default:
                break;
            }
            XFreeEventData(display, &event.xcookie);
            return;
        }
        switch (event.type) {
        case KeyPress:
            handleGrabbedPress(event.xkey);
            break;
        case KeyRelease:
            // Only reachable while a grab of ours is still active: let go of the keyboard.
            xcb_discard_reply(connection, xcb_ungrab_keyboard_checked(connection, event.xkey.time).sequence);
            break;
        case MappingNotify:
            // Xlib caches the keymap, and readModifierMap() looks keycodes up in that cache, so
            // the refresh has to come first.
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingModifier || event.xmapping.request == MappingKeyboard) {
                // Compared after the new grabs, so only a loss caused by this mapping change is
                // reported, not one that existed before.
                const bool wasHeld = requiredGrabsHeld;
                readModifierMap();
                regrabAll();
                if (wasHeld && !requiredGrabsHeld && onEvent) {
                    onEvent(HotKeyEventSourceEvent{HotKeyEventSourceInterruption::grabsLost});
                }
            }
            break;
        default:
            break;
        }
    }
};

X11HotKeyEventSource::X11HotKeyEventSource(SyntheticKeyLedger& ledger, QByteArray displayName)
    : m_ledger(ledger), m_displayName(std::move(displayName)) {}

X11HotKeyEventSource::~X11HotKeyEventSource() {
    stop();
}

void X11HotKeyEventSource::setOnEvent(EventHandler handler) {
    // A running watcher keeps the handler it was made with, so a new one takes effect at the next
    // start().
    m_onEvent = std::move(handler);
}

bool X11HotKeyEventSource::isEventTapEnabled() const {
    // A chord another client holds is reported by setSuppressedChords and fails only its own
    // hot key; the watcher stays healthy for the rest.
    return m_watcher && m_watcher->running && !m_watcher->connectionBroken;
}

void X11HotKeyEventSource::start() {
    // Ends an earlier run first, so that its watcher can release its grabs before the new one asks
    // for the same chords.
    stop();
    auto watcher = std::make_shared<Watcher>(m_ledger, m_displayName, m_onEvent, m_chords);
    if (watcher->wakeFd < 0) {
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::runLoopSourceUnavailable);
    }
    auto ready = watcher->ready.get_future();
    // The lambda holds a reference of its own, which keeps the Watcher alive as long as the thread
    // runs.
    QThread* thread = QThread::create([watcher] { watcher->run(); });
    thread->setObjectName(threadLabel);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Stored before the wait, because the failure paths below clean up through stop(), which works
    // on these members.
    m_watcher = watcher;
    m_thread = thread;
    // A grabbed chord freezes the keyboard until this thread answers, so any delay in scheduling
    // it is felt while typing.
    thread->start(QThread::TimeCriticalPriority);
    if (ready.wait_for(startTimeout) != std::future_status::ready) {
        stop();
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::runLoopSourceUnavailable);
    }
    if (auto failure = ready.get()) {
        stop();
        throw HotKeyEventSourceError(*failure);
    }
    // The connection can break right after the watcher has reported success.
    if (!watcher->running) {
        stop();
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::eventTapNotEnabled);
    }
}

void X11HotKeyEventSource::stop() {
    // The members are emptied first, so the source counts as stopped even when the wait times out,
    // and a second stop() finds nothing to do.
    auto watcher = std::exchange(m_watcher, nullptr);
    // Becomes null if the queued deleteLater destroys the thread object first.
    QPointer<QThread> thread = m_thread;
    m_thread = nullptr;
    if (!watcher) {
        return;
    }
    // The flag is raised before the wake; in the other order the loop could wake, see no request
    // and go back to sleep.
    watcher->quit = true;
    watcher->wake();
    if (thread && thread->wait(stopTimeoutMs)) {
        // Finished: the deleteLater queued by `finished` may never run without an event loop.
        delete thread.data();
    }
    // A watcher stuck in the server keeps its own reference and ends on its own.
}

bool X11HotKeyEventSource::reenable() {
    if (!m_watcher) {
        return false;
    }
    auto watcher = m_watcher;
    // Latches and decisions from before the interruption would otherwise be applied to keys
    // pressed after it.
    const bool done = watcher->perform([watcher] {
        watcher->suppressionLatch.clear();
        watcher->pendingDecisions.clear();
        watcher->regrabAll();
    });
    return done && isEventTapEnabled();
}

std::vector<HotKeyChord> X11HotKeyEventSource::setSuppressedChords(std::vector<HotKeyChord> chords) {
    // Kept also while no watcher runs, so that the next start() begins with these chords.
    m_chords = chords;
    if (!m_watcher) {
        return {};
    }
    auto watcher = m_watcher;
    // Shared: a job that outlives a timed-out wait must not write into this frame.
    auto taken = std::make_shared<std::vector<HotKeyChord>>();
    const bool done = watcher->perform([watcher, chords = std::move(chords), taken] {
        watcher->wantedChords = chords;
        watcher->applyGrabs();
        XSync(watcher->display, False);
        *taken = watcher->takenChords;
    });
    // A time-out gives an empty list as well, so an empty result means that no refusal is known,
    // not that each chord is held.
    return done ? *taken : std::vector<HotKeyChord>{};
}

void X11HotKeyEventSource::catchUp() {
    if (!m_watcher) {
        return;
    }
    auto watcher = m_watcher;
    // The round trip brings in every event the server sent before it.
    watcher->perform([watcher] {
        // The events are then handled inside the same job, so when the wait succeeds the handler
        // has already been told of them.
        XSync(watcher->display, False);
        watcher->handlePending();
    });
}

} // namespace quorvane
