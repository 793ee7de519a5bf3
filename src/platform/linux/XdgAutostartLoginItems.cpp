#include "platform/linux/XdgAutostartLoginItems.h"

#include "core/BundleInfo.h"
#include "core/Files.h"
#include "platform/linux/DesktopEntryExec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace quorvane {
namespace {

// The keys of the [Desktop Entry] group, as they stand (values not yet unescaped). None when
// the file cannot be read or has no such group.
std::optional<QHash<QString, QString>> readDesktopEntryGroup(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // An entry is a few hundred bytes; anything this large is not one of ours.
    const QByteArray data = file.read(64 * 1024);
    QHash<QString, QString> keys;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray& rawLine : data.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) {
            keys.insert(key, line.mid(equals + 1).trimmed());
        }
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    return keys;
}

bool isSwitchedOff(const QHash<QString, QString>& keys) {
    return keys.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false");
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

// The program an entry's Exec= starts, as the launcher would find it: an empty string when it
// is not there (gone, or a command on no path); none when Exec= is missing or unreadable.
std::optional<QString> namedProgram(const QHash<QString, QString>& keys) {
    const auto arguments = DesktopEntryExec::split(keys.value(QStringLiteral("Exec")));
    if (!arguments) {
        return std::nullopt;
    }
    QString program = arguments->first();
    if (!program.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(program);
    }
    return isExecutableFile(program) ? program : QString();
}

bool isSameFile(const QString& a, const QString& b) {
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

// Another copy of this program: a file of the program's name that is not this one.
bool isAnotherCopy(const QString& program, const QString& ours) {
    return QFileInfo(program).fileName() == QFileInfo(ours).fileName() && !isSameFile(program, ours);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1024 * 1024) : QByteArray();
}

// Writes `data` over `path` atomically, keeping the mode the file had (a user file that others
// may read, such as mimeapps.list, stays readable).
void replaceFileKeepingMode(const QString& path, const QByteArray& data) {
    const QFileDevice::Permissions before = QFile::permissions(path);
    writeFileAtomically(path, data);
    if (before != QFileDevice::Permissions()) {
        QFile::setPermissions(path, before);
    }
}

// `text` with the value of `key` in the group `group` set to `value` (the line added at the
// end of the group, or the group added at the end, when missing). Every other line stays as
// it was.
QByteArray withKey(const QByteArray& text, const QByteArray& group, const QByteArray& key,
                   const QByteArray& value) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    const QByteArray header = '[' + group + ']';
    const QByteArray line = key + '=' + value;
    qsizetype groupStart = -1;
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (trimmed == header) {
                groupStart = i;
            }
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        if (groupStart >= 0 && equals > 0 && trimmed.left(equals).trimmed() == key) {
            lines[i] = line;
            return lines.join('\n') + '\n';
        }
    }
    if (groupStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
            lines.append(QByteArray());
        }
        lines.append(header);
        lines.append(line);
        return lines.join('\n') + '\n';
    }
    // After the group's last line that is not blank.
    qsizetype at = groupEnd;
    while (at > groupStart + 1 && lines[at - 1].trimmed().isEmpty()) {
        --at;
    }
    lines.insert(at, line);
    return lines.join('\n') + '\n';
}

// The first desktop entry named in `list` (a mimeapps.list value: "a.desktop;b.desktop;").
QString firstEntry(const QString& list) {
    return list.split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
}

// The value of `key` in the group `group` of an ini-style file's text; none when missing.
std::optional<QString> keyInGroup(const QByteArray& text, const QString& group, const QString& key) {
    bool inGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

} // namespace

XdgAutostartLoginItems::Places XdgAutostartLoginItems::Places::user() {
    Places places;
    places.autostartFolder = userAutostartFolder();
    places.installedExecutable = installedExecutablePath();
    places.applicationsFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/applications");
    places.mimeAppsList = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/mimeapps.list");
    return places;
}

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executablePath, QString autostartFolder)
    : m_executablePath(std::move(executablePath)), m_places(Places::user()) {
    m_places.autostartFolder = std::move(autostartFolder);
}

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executablePath, Places places)
    : m_executablePath(std::move(executablePath)), m_places(std::move(places)) {}

QString XdgAutostartLoginItems::installedExecutablePath() {
    return BundleInfo::value(QStringLiteral("QuorvaneInstalledExecutable")).value_or(QString());
}

QString XdgAutostartLoginItems::userAutostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

std::optional<QByteArray> XdgAutostartLoginItems::entryFor(const QString& executablePath) {
    const auto exec = DesktopEntryExec::valueFor({executablePath});
    const auto tryExec = DesktopEntryExec::stringValue(executablePath);
    if (!exec || !tryExec) {
        return std::nullopt;
    }
    // TryExec: a desktop skips the entry once the program is gone instead of failing to start it.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Quorvane\n"
                                         "Comment=Start Quorvane when you log in\n"
                                         "Exec=%1\n"
                                         "TryExec=%2\n"
                                         "Icon=quorvane\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(*exec, *tryExec);
    return entry.toUtf8();
}

QString XdgAutostartLoginItems::entryPath(LoginItem item) const {
    return m_places.autostartFolder + QLatin1Char('/') +
           (item == LoginItem::mainApplication ? mainEntryName : legacyEntryName);
}

LoginItemStatus XdgAutostartLoginItems::status(LoginItem item) const {
    const QString path = entryPath(item);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return LoginItemStatus::notRegistered;
    }
    const auto keys = readDesktopEntryGroup(path);
    if (!keys) {
        return LoginItemStatus::unknown;
    }
    if (isSwitchedOff(*keys)) {
        return LoginItemStatus::notRegistered;
    }
    if (item == LoginItem::legacyAgent) {
        return LoginItemStatus::enabled;
    }
    const auto program = namedProgram(*keys);
    if (!program) {
        return LoginItemStatus::unknown;
    }
    if (program->isEmpty()) {
        return LoginItemStatus::notFound;
    }
    return isSameFile(*program, m_executablePath) ? LoginItemStatus::enabled : LoginItemStatus::unknown;
}

void XdgAutostartLoginItems::registerMainApplication() {
    if (!isExecutableFile(m_executablePath)) {
        throw LoginItemError(LoginItemError::Kind::executableMissing, m_executablePath);
    }
    const auto entry = entryFor(m_executablePath);
    if (!entry) {
        throw LoginItemError(LoginItemError::Kind::unrepresentablePath, m_executablePath);
    }
    // The folder is shared with every other program that starts at login: a new one is made
    // private, an existing one keeps the mode the user gave it.
    if (!QFileInfo(m_places.autostartFolder).isDir()) {
        ensurePrivateDirectory(m_places.autostartFolder);
    }
    writeFileAtomically(entryPath(LoginItem::mainApplication), *entry);
}

void XdgAutostartLoginItems::unregisterItem(LoginItem item) {
    const QString path = entryPath(item);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw FileError(path, systemReason());
    }
    syncDirectory(m_places.autostartFolder);
}

bool XdgAutostartLoginItems::isDevelopmentBuild() const {
    return !isSameFile(m_executablePath, m_places.installedExecutable);
}

void XdgAutostartLoginItems::adoptStaleEntries() {
    // The handler first: a sign-in that comes back must reach a program that exists, whatever
    // happens to the login entry.
    adoptSchemeHandler();
    adoptLoginEntry();
}

void XdgAutostartLoginItems::adoptLoginEntry() {
    const auto keys = readDesktopEntryGroup(entryPath(LoginItem::mainApplication));
    if (!keys || isSwitchedOff(*keys)) {
        return;
    }
    const auto program = namedProgram(*keys);
    if (!program) {
        return; // not an entry we can read: the switch offers to replace it
    }
    if (program->isEmpty() || (!isDevelopmentBuild() && isAnotherCopy(*program, m_executablePath))) {
        registerMainApplication();
    }
}

void XdgAutostartLoginItems::adoptSchemeHandler() {
    const bool installed = !isDevelopmentBuild();
    const QString developmentEntry =
        m_places.applicationsFolder + QLatin1Char('/') + developmentHandlerEntryName;
    if (const auto keys = readDesktopEntryGroup(developmentEntry)) {
        const auto program = namedProgram(*keys);
        if (program && program->isEmpty()) {
            if (installed) {
                if (::unlink(QFile::encodeName(developmentEntry).constData()) != 0 && errno != ENOENT) {
                    throw FileError(developmentEntry, systemReason());
                }
            } else {
                const auto exec = DesktopEntryExec::valueFor({m_executablePath, QStringLiteral("--")});
                if (!exec) {
                    throw LoginItemError(LoginItemError::Kind::unrepresentablePath, m_executablePath);
                }
                replaceFileKeepingMode(developmentEntry,
                                       withKey(readFile(developmentEntry), "Desktop Entry", "Exec",
                                               (*exec + QStringLiteral(" %u")).toUtf8()));
            }
        }
    }
    if (!installed || !QFileInfo::exists(m_places.mimeAppsList)) {
        return;
    }
    const QByteArray list = readFile(m_places.mimeAppsList);
    const auto handler = keyInGroup(list, QStringLiteral("Default Applications"), schemeHandlerType);
    if (handler && firstEntry(*handler) == developmentHandlerEntryName) {
        replaceFileKeepingMode(m_places.mimeAppsList,
                               withKey(list, "Default Applications", schemeHandlerType.toUtf8(),
                                       installedHandlerEntryName.toUtf8() + ';'));
    }
}

} // namespace quorvane
