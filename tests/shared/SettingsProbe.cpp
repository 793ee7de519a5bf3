// A small child process for tests that need a second process: a restart of the program, or a run
// with no Secret Service. Prints one line of results on stdout.
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "shared/SecurityCredentialStore.h"

#include <QCoreApplication>
#include <QTextStream>
#include <chrono>

using namespace quorvane;

namespace {

int keychainStore(const QString& secret) {
    SecurityCredentialStore store(std::make_shared<SecretServiceCredentialBackend>(std::chrono::seconds(20)));
    const CredentialIdentifier id{QStringLiteral("com.quorvane.app"), QStringLiteral("com.quorvane.probe"),
                                  std::nullopt};
    const bool saved = store.save(secret.toUtf8(), id);
    SecurityCredentialStore fresh(std::make_shared<SecretServiceCredentialBackend>(std::chrono::seconds(20)));
    const auto read = fresh.data(id);
    const bool deleted = fresh.remove(id);
    QTextStream(stdout) << "saved=" << (saved ? "true" : "false") << " read=" << (read ? "some" : "none")
                        << " deleted=" << (deleted ? "true" : "false") << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("keychain-store")) {
        return keychainStore(args[1]);
    }
    QTextStream(stderr) << "usage: settings-probe keychain-store SECRET\n";
    return 2;
}
