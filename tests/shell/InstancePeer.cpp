// A second process for the instance channel's tests: sends one request to a socket and prints
// the outcome ("delivered", "refused" or "noInstance").
//
//   quorvane_instance_peer SOCKET reopen
//   quorvane_instance_peer SOCKET open URL
#include "shell/SingleInstanceChannel.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using namespace quorvane;
    if (argc < 3) {
        return 2;
    }
    const QString socket = QString::fromLocal8Bit(argv[1]);
    const InstanceRequest request = std::strcmp(argv[2], "open") == 0 && argc > 3
                                        ? InstanceRequest::open(QString::fromUtf8(argv[3]))
                                        : InstanceRequest::reopen();
    switch (forwardToRunningInstance(socket, request)) {
    case ForwardResult::delivered:
        std::puts("delivered");
        return 0;
    case ForwardResult::refused:
        std::puts("refused");
        return 1;
    case ForwardResult::noInstance:
        std::puts("noInstance");
        return 3;
    }
    return 4;
}
