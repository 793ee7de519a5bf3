/*
 * Turns the chords it is given into GNOME custom keybindings stored through GSettings, and turns
 * the id of a pressed one back into a key-down event. start() and setSuppressedChords() both end
 * in apply(), which drops chords GNOME already holds, fills in one settings entry per remaining id
 * and then publishes the paths through writeList(). What apply() bound is kept in m_bound, where
 * deliverActivation() looks an id up. start() has to come first, because it opens m_mediaKeys, the
 * object that apply() and removeEntries() work on.
 */
#include "platform/gnome/GnomeKeybindingHotKeyEventSource.h"

#include "platform/gnome/GnomeKeybindings.h"

#include <QCoreApplication>
#include <QFile>

// gio's introspection structures have a member named after Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace quorvane {

namespace {

// Where GNOME's own accelerators live; a schema that is not installed holds none.
const char* const gnomeBindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

const char* const customKeybindingsKey = "custom-keybindings";

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// Null when the schema is not installed or the system has no schema source at all. Looking it up
// first matters because gio aborts the process when settings are opened by the id of a missing
// schema. TRUE searches the parent sources too.
SchemaPtr lookupSchema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return SchemaPtr(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

// Copies a null-terminated array; a null array gives an empty list. The caller still owns the
// strings.
QStringList fromStrv(const gchar* const* strings) {
    QStringList list;
    for (const gchar* const* at = strings; at && *at; ++at) {
        list.append(QString::fromUtf8(*at));
    }
    return list;
}

QStringList readStrv(GSettings* settings, const char* key) {
    gchar** strings = g_settings_get_strv(settings, key);
    const QStringList list = fromStrv(strings);
    g_strfreev(strings);
    return list;
}

QString readString(GSettings* settings, const char* key) {
    gchar* text = g_settings_get_string(settings, key);
    const QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

// gio aborts the process on a malformed path: an entry someone wrote by hand is skipped instead.
bool isSettingsPath(const QString& path) {
    // "/a/b/" passes; "/a/b" and "/a//b/" do not.
    return path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/')) &&
           !path.contains(QLatin1String("//"));
}

void writeString(GSettings* settings, const char* key, const QString& value) {
    // An unchanged value is not written again: every write wakes gnome-settings-daemon.
    if (readString(settings, key) != value) {
        g_settings_set_string(settings, key, value.toUtf8().constData());
    }
}

// Strings that bind nothing, such as "" or "disabled", have no canonical form and drop out here,
// so an unset GNOME binding does not block a chord.
void addAccelerators(std::set<QString>& taken, const QStringList& accelerators) {
    for (const QString& accelerator : accelerators) {
        if (const auto canonical = GnomeKeybindings::canonicalAccelerator(accelerator)) {
            taken.insert(*canonical);
        }
    }
}

} // namespace

void GnomeKeybindingHotKeyEventSource::GObjectUnref::operator()(void* object) const {
    g_object_unref(object);
}

GnomeKeybindingHotKeyEventSource::GnomeKeybindingHotKeyEventSource(Options options)
    : m_options(std::move(options)) {
    // Without a QCoreApplication the path stays empty, and start() then throws rather than bind
    // keys to an empty command.
    if (m_options.programPath.isEmpty() && QCoreApplication::instance()) {
        m_options.programPath = QCoreApplication::applicationFilePath();
    }
}

GnomeKeybindingHotKeyEventSource::~GnomeKeybindingHotKeyEventSource() {
    // stop() leaves m_wrote set, so entries are removed even when the source was stopped before.
    // m_mediaKeys is open whenever m_wrote is true.
    if (m_wrote) {
        removeEntries();
        // The writes are queued to the dconf service; this process is about to end.
        g_settings_sync();
    }
}

bool GnomeKeybindingHotKeyEventSource::isAvailable() {
    return lookupSchema(mediaKeysSchema.toUtf8().constData()) &&
           lookupSchema(entrySchema.toUtf8().constData());
}

std::unique_ptr<GnomeKeybindingHotKeyEventSource>
GnomeKeybindingHotKeyEventSource::createIfAvailable(Options options) {
    if (!isAvailable()) {
        return nullptr;
    }
    return std::make_unique<GnomeKeybindingHotKeyEventSource>(std::move(options));
}

void GnomeKeybindingHotKeyEventSource::setOnEvent(EventHandler handler) {
    m_onEvent = std::move(handler);
}

bool GnomeKeybindingHotKeyEventSource::isEventTapEnabled() const {
    return m_running;
}

HotKeyEventSourceTraits GnomeKeybindingHotKeyEventSource::traits() const {
    return HotKeyEventSourceTraits{false, false, false, false};
}

void GnomeKeybindingHotKeyEventSource::start() {
    if (!isAvailable() || m_options.programPath.isEmpty()) {
        m_running = false;
        throw HotKeyEventSourceError(HotKeyEventSourceFailure::eventTapUnavailable);
    }
    if (!m_mediaKeys) {
        m_mediaKeys = settings(mediaKeysSchema);
    }
    m_running = true;
    // Set before apply() writes anything, so the destructor also cleans up after an apply() that
    // did not finish.
    m_wrote = true;
    apply();
}

void GnomeKeybindingHotKeyEventSource::stop() {
    m_running = false;
}

// Runs the whole of start() even when already running. Values and list are compared before they
// are written, so a repeat with nothing changed writes nothing, while an entry edited meanwhile is
// put right.
bool GnomeKeybindingHotKeyEventSource::reenable() {
    try {
        start();
    } catch (const HotKeyEventSourceError&) {
        return false;
    }
    return isEventTapEnabled();
}

std::vector<HotKeyChord>
GnomeKeybindingHotKeyEventSource::setSuppressedChords(std::vector<HotKeyChord> chords) {
    // Kept even while stopped: the next start() binds them. The empty result returned in that case
    // does not mean that the chords are free, since none was checked.
    m_chords = std::move(chords);
    if (!m_running) {
        return {};
    }
    return apply();
}

// The closing hyphen is part of the match: with the default name, a path ending in "quorvane2-1/"
// is not taken for one of ours.
QString GnomeKeybindingHotKeyEventSource::ourPrefix() const {
    return entryFolder + m_options.entryName + QLatin1Char('-');
}

QString GnomeKeybindingHotKeyEventSource::entryPath(const QString& id) const {
    return ourPrefix() + id + QLatin1Char('/');
}

// Null when the schema is not installed. An empty path means the schema's own fixed path;
// entrySchema has none, so it needs an explicit one. The GSettings object holds its own reference
// to the schema, so the local one may go.
GnomeKeybindingHotKeyEventSource::SettingsPtr
GnomeKeybindingHotKeyEventSource::settings(const QString& schemaId, const QString& path) const {
    const SchemaPtr schema = lookupSchema(schemaId.toUtf8().constData());
    if (!schema) {
        return nullptr;
    }
    return SettingsPtr(g_settings_new_full(schema.get(), m_options.backend,
                                           path.isEmpty() ? nullptr : path.toUtf8().constData()));
}

std::set<QString> GnomeKeybindingHotKeyEventSource::takenAccelerators() const {
    std::set<QString> taken;
    for (const char* schemaId : gnomeBindingSchemas) {
        const SchemaPtr schema = lookupSchema(schemaId);
        if (!schema) {
            continue;
        }
        const SettingsPtr bindings(g_settings_new_full(schema.get(), m_options.backend, nullptr));
        gchar** keys = g_settings_schema_list_keys(schema.get());
        for (gchar** key = keys; key && *key; ++key) {
            // This key holds paths, not accelerators; the entries behind them are read after this
            // loop.
            if (g_str_equal(*key, customKeybindingsKey)) {
                continue;
            }
            GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema.get(), *key);
            const GVariantType* type = g_settings_schema_key_get_value_type(schemaKey);
            // Some keys hold a list of accelerators and others a single one. Keys of other types
            // hold no accelerator, and reading them as strings would be a type error in gio.
            if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
                addAccelerators(taken, readStrv(bindings.get(), *key));
            } else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)) {
                addAccelerators(taken, {readString(bindings.get(), *key)});
            }
            g_settings_schema_key_unref(schemaKey);
        }
        g_strfreev(keys);
    }
    const SettingsPtr mediaKeys = settings(mediaKeysSchema);
    if (!mediaKeys) {
        return taken;
    }
    for (const QString& path : readStrv(mediaKeys.get(), customKeybindingsKey)) {
        // Our own entries must not count as taken, or a second apply() would find each chord held
        // by its own binding and drop it.
        if (path.startsWith(ourPrefix()) || !isSettingsPath(path)) {
            continue;
        }
        if (const SettingsPtr entry = settings(entrySchema, path)) {
            addAccelerators(taken, {readString(entry.get(), "binding")});
        }
    }
    return taken;
}

// Makes the settings match m_chords and returns the required chords that could not be bound. Needs
// m_mediaKeys open and the entry schema installed, which start() ensures.
std::vector<HotKeyChord> GnomeKeybindingHotKeyEventSource::apply() {
    const std::set<QString> held = takenAccelerators();
    std::vector<HotKeyChord> taken;
    std::map<QString, HotKeyChord> wanted;
    std::map<QString, QString> accelerators; // id -> accelerator
    for (const HotKeyChord& chord : m_chords) {
        const auto accelerator = GnomeKeybindings::accelerator(chord);
        const auto canonical =
            accelerator ? GnomeKeybindings::canonicalAccelerator(*accelerator) : std::nullopt;
        // Either the chord cannot be written as a GNOME accelerator or GNOME holds it already. A
        // chord that is not required is left out without being reported.
        if (!canonical || held.count(*canonical)) {
            if (chord.required) {
                taken.push_back(chord);
            }
            continue;
        }
        // Chords that differ only in sides share the binding; the first names the activation.
        const QString id = GnomeKeybindings::hotKeyId(chord);
        if (wanted.emplace(id, chord).second) {
            accelerators.emplace(id, *accelerator);
        }
    }
    QStringList ours;
    // The map hands out ids in sorted order, so the same set of chords gives the same list
    // whatever order they came in, and writeList() can see that nothing changed.
    for (const auto& [id, accelerator] : accelerators) {
        const QString path = entryPath(id);
        const SettingsPtr entry = settings(entrySchema, path);
        // The entry is complete before the list names it, so GNOME never grabs half of one.
        writeString(entry.get(), "name", m_options.displayName);
        writeString(entry.get(), "command", GnomeKeybindings::command(m_options.programPath, id));
        writeString(entry.get(), "binding", accelerator);
        ours.append(path);
    }
    // The list is read afresh here, so that entries of others added since the last call are
    // carried over.
    writeList(readStrv(m_mediaKeys.get(), customKeybindingsKey), ours);
    m_bound = std::move(wanted);
    return taken;
}

void GnomeKeybindingHotKeyEventSource::removeEntries() {
    writeList(readStrv(m_mediaKeys.get(), customKeybindingsKey), {});
    m_bound.clear();
}

void GnomeKeybindingHotKeyEventSource::writeList(const QStringList& current, const QStringList& ours) {
    // With A, ours-1, B in the list and ours-2 wanted, next is A, B, ours-2, and the settings of
    // ours-1 are reset below. If next equals current, the loop below finds nothing to reset.
    const QStringList next = GnomeKeybindings::withOurEntries(current, ourPrefix(), ours);
    if (next != current) {
        std::vector<QByteArray> encoded;
        std::vector<const gchar*> strings;
        encoded.reserve(static_cast<std::size_t>(next.size()));
        strings.reserve(static_cast<std::size_t>(next.size()) + 1);
        for (const QString& path : next) {
            encoded.push_back(path.toUtf8());
        }
        // These pointers borrow from encoded, which has to stay alive and unchanged until the set
        // call returns. The extra slot reserved above is for the null that ends the array.
        for (const QByteArray& path : encoded) {
            strings.push_back(path.constData());
        }
        strings.push_back(nullptr);
        g_settings_set_strv(m_mediaKeys.get(), customKeybindingsKey, strings.data());
    }
    // After the list: GNOME lets go of a key before its entry is emptied.
    for (const QString& path : current) {
        // The path check also covers a malformed path that carries our prefix, which gio would
        // abort on.
        if (path.startsWith(ourPrefix()) && !ours.contains(path) && isSettingsPath(path)) {
            if (const SettingsPtr entry = settings(entrySchema, path)) {
                for (const char* key : {"name", "command", "binding"}) {
                    g_settings_reset(entry.get(), key);
                }
            }
        }
    }
}

bool GnomeKeybindingHotKeyEventSource::deliverActivation(const QString& id) {
    // An id can arrive from a binding that was replaced or that an earlier run left behind, so it
    // is looked up among the chords bound now rather than decoded.
    const auto found = m_bound.find(id);
    if (!m_running || found == m_bound.end() || !m_onEvent) {
        return false;
    }
    HotKeyObservedEvent event;
    event.type = HotKeyObservedEvent::EventType::keyDown;
    event.keyCode = found->second.keyCode;
    event.modifierIdentities = chordModifierIdentities(found->second);
    // The event is complete and the map entry is not used again, so a handler that changes the
    // chords, and with them m_bound, does no harm to this call.
    m_onEvent(HotKeyEventSourceEvent{event});
    return true;
}

} // namespace quorvane
