#include "platform/linux/XdgAutostartLoginItems.h"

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

} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executablePath, QString autostartFolder)
    : m_executablePath(std::move(executablePath)), m_folder(std::move(autostartFolder)) {}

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
    return m_folder + QLatin1Char('/') +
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
    const auto arguments = DesktopEntryExec::split(keys->value(QStringLiteral("Exec")));
    if (!arguments) {
        return LoginItemStatus::unknown;
    }
    QString program = arguments->first();
    if (!program.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(program);
        if (program.isEmpty()) {
            return LoginItemStatus::notFound;
        }
    }
    if (!isExecutableFile(program)) {
        return LoginItemStatus::notFound;
    }
    const QString named = QFileInfo(program).canonicalFilePath();
    const QString ours = QFileInfo(m_executablePath).canonicalFilePath();
    return !ours.isEmpty() && named == ours ? LoginItemStatus::enabled : LoginItemStatus::unknown;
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
    if (!QFileInfo(m_folder).isDir()) {
        ensurePrivateDirectory(m_folder);
    }
    writeFileAtomically(entryPath(LoginItem::mainApplication), *entry);
}

void XdgAutostartLoginItems::unregisterItem(LoginItem item) {
    const QString path = entryPath(item);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw FileError(path, systemReason());
    }
    syncDirectory(m_folder);
}

} // namespace quorvane
