// A small child process for tests that need a second process: a restart of the program, or a run
// with no Secret Service. Prints one line of results on stdout.
#include "composition/CompositionRoot.h"
#include "core/Files.h"
#include "platform/linux/JsonFileDefaultsDatabase.h"
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "shared/AppSettings.h"
#include "shared/ApplicationRuntimeMode.h"
#include "shared/KeychainHelper.h"
#include "shared/SecurityCredentialStore.h"

#include <QCoreApplication>
#include <QTextStream>
#include <chrono>
#include <optional>

using namespace quorvane;

namespace {

// These names are part of the output line that the parent tests compare as a whole, so renaming
// one breaks them.
const char* statusName(CredentialStatus status) {
    switch (status) {
    case CredentialStatus::success:
        return "success";
    case CredentialStatus::itemNotFound:
        return "itemNotFound";
    case CredentialStatus::locked:
        return "locked";
    case CredentialStatus::noService:
        return "noService";
    case CredentialStatus::timedOut:
        return "timedOut";
    case CredentialStatus::failure:
        return "failure";
    }
    // Reached only by a value outside the enum. With no default in the switch, compilers can warn
    // when a new status has no name here.
    return "?";
}

// Returns 0 even when saving or reading fails: the outcome is in the printed line, and the exit
// code only says that the probe ran to its end.
int keychainStore(const QString& secret, std::chrono::milliseconds timeout) {
    auto backend = std::make_shared<SecretServiceCredentialBackend>(timeout);
    SecurityCredentialStore store(backend);
    // A fixed account, because the parent test looks for the same name in its own keyring to see
    // that nothing arrived there.
    const CredentialIdentifier id{QStringLiteral("com.quorvane.app"), QStringLiteral("com.quorvane.probe"),
                                  std::nullopt};
    const bool saved = store.save(secret.toUtf8(), id);
    // Reading through a second store keeps a value held by the first from passing for a stored
    // one.
    SecurityCredentialStore fresh(backend);
    const CredentialReadResult read = fresh.read(id);
    const bool deleted = fresh.remove(id);
    // "read=none" covers every status but success; the status field, taken from the read and not
    // from the save or the removal, tells which one it was.
    QTextStream(stdout) << "saved=" << (saved ? "true" : "false")
                        << " read=" << (read.status == CredentialStatus::success ? "some" : "none")
                        << " deleted=" << (deleted ? "true" : "false")
                        << " status=" << statusName(read.status) << "\n";
    return 0;
}

void printSettings(AppSettings& settings) {
    QTextStream(stdout) << "level=" << settings.hapticFeedbackLevel.get()
                        << " order=" << settings.rewriteSliderOrder.get().join(QLatin1Char(','))
                        << " fresh=" << (settings.isFreshInstall() ? 1 : 0) << "\n";
}

// Runs in the unit-test mode (the parent sets the variables): reports what this run sees, then
// leaves a secret and a setting behind for the next run to look for.
int unitTestModeRun(CompositionRoot& root) {
    const bool unitTest = currentApplicationRuntimeMode() == ApplicationRuntimeMode::unitTest;
    // Must be read before the token is stored below, otherwise each run would find its own token
    // and report "some".
    const auto earlier =
        KeychainHelper::string(root.credentialStore(), QStringLiteral("com.quorvane.jwtToken"));
    AppSettings& settings = root.appSettings();
    // The value comes first and the key second: "x" is stored under the microphone key.
    settings.userDefaults().setString(QStringLiteral("x"),
                                      QStringLiteral("mac.settings.microphoneDeviceUID"));
    const bool stored = KeychainHelper::set(root.credentialStore(), QStringLiteral("token"),
                                            QStringLiteral("com.quorvane.jwtToken"));
    // The suite is printed as a file path, so the parent can find the file this run's settings
    // belong to.
    QTextStream(stdout) << "mode=" << (unitTest ? "unit" : "normal")
                        << " earlier=" << (earlier ? "some" : "none") << " stored=" << (stored ? 1 : 0)
                        << " suite="
                        << JsonFileDefaultsDatabase::filePath(settings.userDefaults().suiteName()) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The stores of this run, chosen by its runtime mode, as the program makes them; only the
    // commands that use the program's settings or secrets make it.
    std::optional<CompositionRoot> root;
    const QStringList args = app.arguments().mid(1);
    if ((args.size() == 2 || args.size() == 3) && args[0] == QLatin1String("keychain-store")) {
        // Text that isn't a number becomes 0 through toInt(), so the timeout has to be given as
        // plain digits.
        const auto timeout = std::chrono::milliseconds(args.size() == 3 ? args[2].toInt() : 20000);
        return keychainStore(args[1], timeout);
    }
    if (args.size() == 2 && args[0] == QLatin1String("set-level")) {
        root.emplace();
        // The number is handed over without a range check here, so a test can pass any level and
        // see in the output what the settings make of it.
        root->appSettings().hapticFeedbackLevel.set(args[1].toLongLong());
        // Names two of the six dimensions, so the printed order shows how a partial list reads
        // back.
        root->appSettings().rewriteSliderOrder.set({QStringLiteral("emoji"), QStringLiteral("tone")});
        printSettings(root->appSettings());
        return 0;
    }
    // Sets nothing itself, so a parent can run set-level first and then see here what outlived
    // that process.
    if (args.size() == 1 && args[0] == QLatin1String("print")) {
        root.emplace();
        printSettings(root->appSettings());
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("unit-test-mode")) {
        root.emplace();
        return unitTestModeRun(*root);
    }
    if (args.size() == 4 && args[0] == QLatin1String("write-keys")) {
        auto db = JsonFileDefaultsDatabase::open(args[1]);
        const int count = args[3].toInt();
        // Each key is the prefix followed by the number: prefix "a" and count 3 write a0=0, a1=1
        // and a2=2. With different prefixes, several processes can write to one suite without
        // touching each other's keys.
        for (int i = 0; i < count; ++i) {
            db->setInteger(i, args[2] + QString::number(i));
        }
        return 0;
    }
    if (args.size() == 3 && args[0] == QLatin1String("replace-file")) {
        // The text is written as given, without being parsed, so the caller decides whether the
        // file holds valid JSON.
        writeFileAtomically(args[1], args[2].toUtf8(), false);
        return 0;
    }
    // An unknown command or a wrong number of arguments ends here. The text goes to stderr,
    // leaving stdout for result lines, and the exit code 2 differs from the 0 of the commands
    // above.
    QTextStream(stderr)
        << "usage: settings-probe keychain-store SECRET [TIMEOUT_MS] | set-level N | print | unit-test-mode"
           " | replace-file PATH JSON | write-keys SUITE PREFIX COUNT\n";
    return 2;
}
