#pragma once

#include "platform/HotKeyEventSource.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <set>

typedef struct _GSettings GSettings;
typedef struct _GSettingsBackend GSettingsBackend;

namespace quorvane {

// Hot keys on GNOME (mutter and gnome-shell 43), whose compositor grants them to nobody but
// gnome-settings-daemon: each chord becomes one custom keybinding of ours in the user's settings
// (org.gnome.settings-daemon.plugins.media-keys "custom-keybindings", GnomeKeybindings.h),
// whose command runs this program with "--hot-key <id>". That start hands the id to the
// running program over the single-instance channel and ends; the channel's listener passes it
// to deliverActivation, which becomes the chord's key-down with exactly the chord's modifier
// identities. GNOME reports the press only: no release, no lone-modifier tap, no side of a
// modifier.
//
// Our entries are the paths `<entryFolder><entryName>-<id>/`; every other entry of the list,
// and its settings, is left as it was. A chord whose accelerator GNOME's own bindings already
// hold (the window manager's, the shell's, mutter's, the media keys, the user's other custom
// keybindings) is not bound and is returned as taken.
//
// Lifetime of the entries: written at start and when the chords change; removed when a chord is
// cleared or changed and when the source is destroyed (the program's clean quit). stop() keeps
// them: the hot-key service stops and starts the source around a reenable and a session's
// interruptions, and rewriting the user's settings each time would make gnome-settings-daemon
// drop and re-grab the keys for nothing; a press while stopped reaches the running program and
// is dropped. After a crash the entries stay; their command then starts the program (nobody
// answers the channel), and its next start rewrites or removes them. So a binding left behind
// never runs anything but this program.
//
// Main thread only, including `onEvent`. Reads come from the settings database's mapped file and
// writes are queued to the dconf service: nothing waits on the bus except the flush at
// destruction.
class GnomeKeybindingHotKeyEventSource final : public HotKeyEventSource {
public:
    static inline const QString mediaKeysSchema =
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    static inline const QString entrySchema =
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
    static inline const QString entryFolder =
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

    struct Options {
        // What the bindings run; empty: this program's executable.
        QString programPath;
        QString entryName = QStringLiteral("quorvane");
        // The entry's name as GNOME's keyboard settings show it.
        QString displayName = QStringLiteral("Quorvane");
        // Where settings are read and written; null: the user's (dconf). Tests pass a memory one.
        GSettingsBackend* backend = nullptr;
    };

    explicit GnomeKeybindingHotKeyEventSource(Options options);
    ~GnomeKeybindingHotKeyEventSource() override;

    // Whether gnome-settings-daemon's keybinding schemas are installed.
    static bool isAvailable();
    static std::unique_ptr<GnomeKeybindingHotKeyEventSource> createIfAvailable(Options options);

    void setOnEvent(EventHandler handler) override;
    bool isEventTapEnabled() const override;
    void start() override;
    void stop() override;
    bool reenable() override;
    std::vector<HotKeyChord> setSuppressedChords(std::vector<HotKeyChord> chords) override;
    HotKeyEventSourceTraits traits() const override;

    // A binding of ours was pressed (the id the instance channel carried). False when the id is
    // none of the chords bound now, or the source is stopped.
    bool deliverActivation(const QString& id);

    // The accelerators (GnomeKeybindings::canonicalAccelerator) that GNOME's own bindings and
    // the custom keybindings that are not ours hold now.
    std::set<QString> takenAccelerators() const;
    // The path of our entry for a chord's id.
    QString entryPath(const QString& id) const;

private:
    struct GObjectUnref {
        void operator()(void* object) const;
    };
    using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;

    std::vector<HotKeyChord> apply();
    void removeEntries();
    // Writes the list and clears the settings of our entries that are no longer in it.
    void writeList(const QStringList& current, const QStringList& ours);
    SettingsPtr settings(const QString& schemaId, const QString& path = {}) const;
    QString ourPrefix() const;

    Options m_options;
    EventHandler m_onEvent;
    SettingsPtr m_mediaKeys;
    bool m_running = false;
    // Whether anything of ours may be in the user's settings: set at the first start.
    bool m_wrote = false;
    std::vector<HotKeyChord> m_chords;
    std::map<QString, HotKeyChord> m_bound; // id -> chord
};

} // namespace quorvane
