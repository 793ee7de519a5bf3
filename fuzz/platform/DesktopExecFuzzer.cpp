// The desktop entry's Exec= value both ways. The first byte picks the direction: read the rest
// as an Exec= value, and what it runs must write back to a value that runs the same; or read the
// rest as NUL-separated arguments, and the value written for them must run exactly them.
#include "platform/linux/DesktopEntryExec.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

using quorvane::DesktopEntryExec;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool hasControlCharacter(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        for (const QChar c : argument) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                return true;
            }
        }
    }
    return false;
}

void checkWritesBack(const QStringList& arguments) {
    const auto value = DesktopEntryExec::valueFor(arguments);
    if (arguments.isEmpty() || hasControlCharacter(arguments)) {
        check(!value);
        return;
    }
    check(value.has_value());
    const auto read = DesktopEntryExec::split(*value);
    if (arguments.first().isEmpty()) {
        check(!read);
        return;
    }
    check(read && *read == arguments);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const QString value = QString::fromUtf8(rest);
        const auto arguments = DesktopEntryExec::split(value);
        if (arguments) {
            check(!arguments->isEmpty() && !arguments->first().isEmpty());
            checkWritesBack(*arguments);
        }
        const auto text = DesktopEntryExec::stringValue(value);
        if (text) {
            check(DesktopEntryExec::unescapeStringValue(*text) == value);
        }
    } else {
        QStringList arguments;
        for (const QByteArray& part : rest.split('\0')) {
            arguments.append(QString::fromUtf8(part));
        }
        checkWritesBack(arguments);
    }
    return 0;
}
