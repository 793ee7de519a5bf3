#include "platform/ProcessFacts.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quorvane {

bool processIsRunning(std::int64_t processIdentifier) {
    if (processIdentifier < 1) {
        return false;
    }
    return ::kill(static_cast<pid_t>(processIdentifier), 0) == 0 || errno == EPERM;
}

bool processHoldsPseudoTerminal(std::int64_t processIdentifier) {
    if (processIdentifier < 1) {
        return false;
    }
    const std::string folder = "/proc/" + std::to_string(processIdentifier) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> descriptors(::opendir(folder.c_str()), ::closedir);
    if (!descriptors) {
        return false;
    }
    // The multiplexer is opened once per terminal; inside a container with devpts of its own it
    // is pts/ptmx. A program started from a terminal holds the subsidiary side (/dev/pts/N), not this.
    while (const dirent* entry = ::readdir(descriptors.get())) {
        char target[32];
        const std::string link = folder + '/' + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
            const std::string_view file(target, static_cast<std::size_t>(length));
            if (file == "/dev/ptmx" || file == "/dev/pts/ptmx") {
                return true;
            }
        }
    }
    return false;
}

} // namespace quorvane
