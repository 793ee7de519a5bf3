// The GNOME hot-key source on a memory settings backend with the installed schemas: which
// entries of ours it writes, that the user's own stay as they were, what it reports as taken,
// when ours go, and how an activation from the instance channel reaches the handler.
#include "platform/gnome/GnomeKeybindingHotKeyEventSource.h"

#include "platform/gnome/GnomeKeybindings.h"

#include <gtest/gtest.h>

#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

namespace quorvane {
namespace {

using Id = HotKeyModifierIdentity;
using Source = GnomeKeybindingHotKeyEventSource;

// Runs the source against settings held in memory, where the fixture first plants a binding of the
// user's own. A test hands the source chords, then reads back the custom-keybindings list and the
// entries it names through separate GSettings objects on the same backend. Entries are written
// only once the source has started, and they survive a stop but not destruction. Activations go
// the other way: deliverActivation() takes an id and the handler collects the resulting event in
// events. Neither direction needs an event loop, so results are checked straight after each call.
const QString program = QStringLiteral("/opt/quorvane/bin/quorvane");
// The id built from a chord joins its key code and its modifiers: 40-100 for this one, 38-300 for
// the next. The side is not part of it.
const HotKeyChord rightCtrlK{40, StoredModifier::command, true, {Id::rightCommand}};
const HotKeyChord ctrlShiftJ{38, StoredModifier::command | StoredModifier::shift, true, {}};
// GNOME's window switcher holds Alt+Tab by default; the user's own entry holds Ctrl+Alt+T.
const HotKeyChord altTab{48, StoredModifier::option, true, {}};
const HotKeyChord ctrlAltT{17, StoredModifier::command | StoredModifier::option, true, {}};
const QString userEntry = Source::entryFolder + QStringLiteral("custom0/");

class GnomeKeybindingHotKeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because GSettings aborts the whole process when asked for a schema that
        // is not installed.
        ASSERT_TRUE(Source::isAvailable()) << "gnome-settings-daemon-common's schemas are not installed";
        backend = g_memory_settings_backend_new();
        mediaKeys = g_settings_new_with_backend(Source::mediaKeysSchema.toUtf8().constData(), backend);
        // The user's own terminal binding, spelt the way GNOME's keyboard settings write it.
        writeEntry(userEntry, "Terminal", "gnome-terminal --title 'a b'", "<Primary><Alt>t");
        setList({userEntry});
    }

    void TearDown() override {
        g_object_unref(mediaKeys);
        g_object_unref(backend);
    }

    // The programme path ends up in the command of each entry, and the shared backend lets the
    // tests see what the source writes. Several sources may exist at once, as ours() relies on.
    std::unique_ptr<Source> make() {
        Source::Options options;
        options.programPath = program;
        options.backend = backend;
        auto source = std::make_unique<Source>(options);
        source->setOnEvent([this](const HotKeyEventSourceEvent& event) {
            events.push_back(event);
            return HotKeyEventDisposition::suppress;
        });
        return source;
    }

    // The entry schema has no fixed path, so each entry is opened by its own. The caller owns the
    // returned object and has to unref it.
    GSettings* entry(const QString& path) {
        return g_settings_new_with_backend_and_path(Source::entrySchema.toUtf8().constData(), backend,
                                                    path.toUtf8().constData());
    }

    void writeEntry(const QString& path, const char* name, const char* command, const char* binding) {
        GSettings* settings = entry(path);
        g_settings_set_string(settings, "name", name);
        g_settings_set_string(settings, "command", command);
        g_settings_set_string(settings, "binding", binding);
        g_object_unref(settings);
    }

    // Returns name, command and binding in that order; a test that wants only the command takes
    // index 1.
    QStringList readEntry(const QString& path) {
        GSettings* settings = entry(path);
        QStringList values;
        for (const char* key : {"name", "command", "binding"}) {
            gchar* value = g_settings_get_string(settings, key);
            values << QString::fromUtf8(value);
            g_free(value);
        }
        g_object_unref(settings);
        return values;
    }

    QStringList list() {
        gchar** paths = g_settings_get_strv(mediaKeys, "custom-keybindings");
        QStringList result;
        for (gchar** at = paths; *at; ++at) {
            result << QString::fromUtf8(*at);
        }
        g_strfreev(paths);
        return result;
    }

    void setList(const QStringList& paths) {
        // The byte arrays own the text that the pointers below refer to, so they have to live
        // until the settings call returns. Pointers taken straight from temporary conversions
        // would dangle.
        std::vector<QByteArray> encoded;
        std::vector<const gchar*> strings;
        for (const QString& path : paths) {
            encoded.push_back(path.toUtf8());
        }
        for (const QByteArray& path : encoded) {
            strings.push_back(path.constData());
        }
        // GSettings finds the end of the array by this null pointer. With no paths it is the sole
        // element, which stores an empty list.
        strings.push_back(nullptr);
        g_settings_set_strv(mediaKeys, "custom-keybindings", strings.data());
    }

    // Makes a source just to ask it for a path and drops it at once. That does not disturb the
    // entries under test, because a source that was never started removes nothing when it is
    // destroyed.
    QString ours(const HotKeyChord& chord) { return make()->entryPath(GnomeKeybindings::hotKeyId(chord)); }

    void expectUserEntryUntouched() {
        // The user's entry is expected at the head of the list, with ours behind it. value(0)
        // gives an empty string if the list is empty, so the check fails instead of crashing.
        EXPECT_EQ(list().value(0), userEntry);
        EXPECT_EQ(readEntry(userEntry),
                  (QStringList{QStringLiteral("Terminal"), QStringLiteral("gnome-terminal --title 'a b'"),
                               QStringLiteral("<Primary><Alt>t")}));
    }

    const QStringList empty{QString(), QString(), QString()};
    GSettingsBackend* backend = nullptr;
    GSettings* mediaKeys = nullptr;
    std::vector<HotKeyEventSourceEvent> events;
};

TEST_F(GnomeKeybindingHotKeyEventSourceTest, EachFreeChordBecomesAnEntryOfOursAndTakenOnesAreReported) {
    auto source = make();
    EXPECT_EQ(source->traits(), (HotKeyEventSourceTraits{false, false, false, false}));
    // Alt+Tab is held by GNOME, yet nothing is reported here: before the start the chords are only
    // remembered.
    EXPECT_TRUE(source->setSuppressedChords({rightCtrlK, altTab}).empty()) << "nothing is bound before start";
    EXPECT_EQ(list(), QStringList{userEntry});

    source->start();
    EXPECT_TRUE(source->isEventTapEnabled());
    EXPECT_EQ(list(), (QStringList{userEntry, ours(rightCtrlK)}));
    EXPECT_EQ(readEntry(ours(rightCtrlK)),
              (QStringList{QStringLiteral("Quorvane"),
                           QStringLiteral("'/opt/quorvane/bin/quorvane' --hot-key 40-100"),
                           QStringLiteral("<Control>k")}));
    // A taken chord gets no entry at all, not even an unlisted one, so GNOME's own binding has no
    // rival.
    EXPECT_EQ(readEntry(ours(altTab)), empty);

    struct Case {
        const char* name;
        std::vector<HotKeyChord> chords;
        std::vector<HotKeyChord> taken;
        QStringList entries;
    };
    const HotKeyChord optionalAltTab{48, StoredModifier::option, false, {}};
    const HotKeyChord functionK{40, StoredModifier::function, true, {}};
    // One running source goes through all rows, so each row also checks that the entries of the
    // row before are gone if no longer wanted. Taken chords come back in the order given. The list
    // of ours does not follow that order: K is given before J in the last row, but 38-300 stands
    // before 40-100.
    const std::vector<Case> cases{
        {"GNOME's own Alt+Tab and the user's Ctrl+Alt+T",
         {altTab, ctrlAltT, rightCtrlK},
         {altTab, ctrlAltT},
         {ours(rightCtrlK)}},
        {"an optional chord is not reported", {optionalAltTab}, {}, {}},
        {"a chord GNOME cannot bind", {functionK}, {functionK}, {}},
        {"two of ours", {rightCtrlK, ctrlShiftJ}, {}, {ours(ctrlShiftJ), ours(rightCtrlK)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source->setSuppressedChords(c.chords), c.taken);
        EXPECT_EQ(list(), QStringList{userEntry} + c.entries);
        expectUserEntryUntouched();
    }
    // Bindings are compared in one normal spelling: the user's <Primary><Alt>t appears as
    // Alt+Control+t. Ours are left out, or the source would find its own Control+k on the next
    // call and report it as taken.
    EXPECT_EQ(source->takenAccelerators().count(QStringLiteral("Alt+Control+t")), 1u);
    EXPECT_EQ(source->takenAccelerators().count(QStringLiteral("Control+k")), 0u) << "ours are not taken";
}

TEST_F(GnomeKeybindingHotKeyEventSourceTest, OursGoWhenClearedOrChangedAndAtDestructionButNotAtStop) {
    auto source = make();
    source->setSuppressedChords({rightCtrlK});
    source->start();
    ASSERT_EQ(list(), (QStringList{userEntry, ours(rightCtrlK)}));

    // Changed: the old entry is emptied, not only unlisted.
    source->setSuppressedChords({ctrlShiftJ});
    EXPECT_EQ(list(), (QStringList{userEntry, ours(ctrlShiftJ)}));
    EXPECT_EQ(readEntry(ours(rightCtrlK)), empty);

    // A stop leaves the entry in place, so the same binding is still there at the next start;
    // activations in between are refused.
    source->stop();
    EXPECT_FALSE(source->isEventTapEnabled());
    EXPECT_EQ(list(), (QStringList{userEntry, ours(ctrlShiftJ)}));

    source->start();
    source->setSuppressedChords({});
    EXPECT_EQ(list(), QStringList{userEntry});
    EXPECT_EQ(readEntry(ours(ctrlShiftJ)), empty);

    // The source is still running, so this binds at once and gives the destructor an entry to
    // remove.
    source->setSuppressedChords({rightCtrlK});
    source.reset();
    EXPECT_EQ(list(), QStringList{userEntry});
    EXPECT_EQ(readEntry(ours(rightCtrlK)), empty);
    expectUserEntryUntouched();
}

TEST_F(GnomeKeybindingHotKeyEventSourceTest, WhatACrashLeftIsSettledAtTheNextStart) {
    // A run that crashed with Ctrl+Shift+J bound, from a build somewhere else.
    writeEntry(ours(ctrlShiftJ), "Quorvane", "'/old/quorvane' --hot-key 38-300", "<Control><Shift>j");
    writeEntry(ours(rightCtrlK), "Quorvane", "'/old/quorvane' --hot-key 40-100", "<Control>k");
    setList({ours(ctrlShiftJ), userEntry, ours(rightCtrlK)});

    // A source that never starts leaves them for the one that will.
    make().reset();
    EXPECT_EQ(list(), (QStringList{ours(ctrlShiftJ), userEntry, ours(rightCtrlK)}));

    auto source = make();
    source->setSuppressedChords({rightCtrlK});
    source->start();
    EXPECT_EQ(list(), (QStringList{userEntry, ours(rightCtrlK)}));
    EXPECT_EQ(readEntry(ours(ctrlShiftJ)), empty);
    // Finding the entry already present is not enough: its command has to be rewritten, or the key
    // would go on starting the old programme.
    EXPECT_EQ(readEntry(ours(rightCtrlK)).value(1),
              QStringLiteral("'/opt/quorvane/bin/quorvane' --hot-key 40-100"));
    expectUserEntryUntouched();
}

TEST_F(GnomeKeybindingHotKeyEventSourceTest, AnActivationBecomesTheChordsKeyDownWhileRunning) {
    auto source = make();
    const HotKeyChord leftCtrlK{40, StoredModifier::command, true, {Id::leftCommand}};
    // Both chords give the id 40-100, since a GNOME binding cannot tell left from right. They
    // share one entry, and its activation is reported with the identities of rightCtrlK, the one
    // given first.
    source->setSuppressedChords({rightCtrlK, leftCtrlK});
    const QString id = GnomeKeybindings::hotKeyId(rightCtrlK);
    EXPECT_FALSE(source->deliverActivation(id)) << "not started";

    source->start();
    EXPECT_EQ(list(), (QStringList{userEntry, ours(rightCtrlK)})) << "the sides share one binding";
    EXPECT_FALSE(source->deliverActivation(QStringLiteral("38-300"))) << "not one of ours now";
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(source->deliverActivation(id));
    ASSERT_EQ(events.size(), 1u);
    // Points into the events vector, so it may be used only until the next activation adds an
    // element and possibly moves the storage.
    const HotKeyObservedEvent* down = events.front().keyboard();
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->type, HotKeyObservedEvent::EventType::keyDown);
    EXPECT_EQ(down->keyCode, 40u);
    EXPECT_EQ(down->modifierIdentities, std::vector<Id>{Id::rightCommand});
    EXPECT_FALSE(down->isRepeat);

    source->stop();
    EXPECT_FALSE(source->deliverActivation(id)) << "a press while stopped is dropped";
    // After a stop, reenable() is enough to make activations count again, with no new list of
    // chords. The total of two events confirms that the press while stopped was dropped and not
    // kept for later.
    EXPECT_TRUE(source->reenable());
    EXPECT_TRUE(source->deliverActivation(id));
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
} // namespace quorvane
