// Runs inside the test services' session bus with gnome-keyring's Secret Service.
#include "platform/linux/SecretServiceCredentialBackend.h"
#include "shared/SecurityCredentialStore.h"

#include "TestKeyring.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Asks the Secret Service directly, by the attributes the program's items carry, to check the item
// is really there and not only in our cache.
std::optional<QByteArray> secretToolLookup(const QString& service, const QString& account,
                                           const QStringList& moreAttributes = {}) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup"), QStringLiteral("server"),
                                                          service, QStringLiteral("user"), account} +
                                                  moreAttributes);
    // waitForFinished() is also false when the tool can't be started, so nullopt means "no item"
    // or "no answer". Tests that expect nullopt can't tell these apart here.
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

// How many items the keyring holds for the service and account.
int secretToolCount(const QString& service, const QString& account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), service,
                QStringLiteral("user"), account});
    if (!tool.waitForFinished(10000)) {
        // No real count is negative, so a tool that failed to run can't match an expected number.
        return -1;
    }
    // Each item found has one line starting with "label = ". The leading newline keeps the same
    // words inside a line from counting, and adding both streams makes it unimportant which one
    // carries the details.
    return int(tool.readAllStandardOutput().count("\nlabel = ")) +
           int(tool.readAllStandardError().count("\nlabel = "));
}

// Stores an item by hand, as another client of the keyring would.
bool secretToolStore(const QStringList& attributes, const QByteArray& secret) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=stored by hand")} + attributes);
    // The secret goes in through standard input, not the command line. Closing the channel marks
    // its end; without that the tool would keep reading until the ten seconds ran out.
    tool.write(secret);
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// A new random account on each call keeps tests apart from one another and from items an aborted
// run left in the keyring.
QString uniqueAccount() {
    return QStringLiteral("com.quorvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

TEST(SecretService, StoresReadsAndDeletesAToken) {
    auto backend = std::make_shared<SecretServiceCredentialBackend>();
    const CredentialIdentifier id{QStringLiteral("com.quorvane.app"), uniqueAccount(), std::nullopt};
    const CredentialItemQuery query = SecurityCredentialStore::baseQuery(id);
    const QByteArray token = "eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl";

    EXPECT_EQ(backend->copyMatching(query).status, CredentialStatus::itemNotFound);
    // Updating an absent item must report it and not create it, otherwise the add below would no
    // longer be the first write.
    EXPECT_EQ(backend->update(query, token), CredentialStatus::itemNotFound);
    ASSERT_EQ(backend->add(query, token), CredentialStatus::success);
    EXPECT_TRUE(secretToolLookup(id.service, id.account).has_value());

    // A store without a cache of its own sees what is in the keyring.
    SecurityCredentialStore fresh(backend);
    EXPECT_EQ(fresh.data(id), token);

    // This write goes to the backend directly, past the store above, so the next read checks the
    // keyring's content and not a store's memory.
    ASSERT_EQ(backend->update(query, "second"), CredentialStatus::success);
    EXPECT_EQ(backend->copyMatching(query).data, QByteArray("second"));

    EXPECT_TRUE(fresh.remove(id));
    EXPECT_EQ(backend->copyMatching(query).status, CredentialStatus::itemNotFound);
    EXPECT_FALSE(secretToolLookup(id.service, id.account).has_value());
    // At backend level a second removal may say success or itemNotFound, just not failure. The
    // store turns either into true, as the next line checks.
    EXPECT_NE(backend->remove(query), CredentialStatus::failure);
    EXPECT_TRUE(fresh.remove(id)); // nothing left is success
}

TEST(SecretService, KeepsBytesExactlyAndSeparatesAccessGroups) {
    auto backend = std::make_shared<SecretServiceCredentialBackend>();
    SecurityCredentialStore store(backend);
    const QString account = uniqueAccount();
    const CredentialIdentifier plain{QStringLiteral("com.quorvane.app"), account, std::nullopt};
    // Same service and account as the plain identifier, so the access group alone has to keep the
    // two items apart.
    const CredentialIdentifier grouped{QStringLiteral("com.quorvane.app"), account,
                                       QStringLiteral("TEAM.group.q")};
    // The length is given because the first byte is zero: a plain C string would end there and the
    // test would store nothing.
    const QByteArray binary("\x00\xff\xfe{\"a\":1}\n", 10);

    ASSERT_TRUE(store.save(binary, plain));
    // An empty value is still an item. Reading it must give an empty array and not nullopt, which
    // stands for no item.
    ASSERT_TRUE(store.save(QByteArray(), grouped));
    // A second store on the same backend, so the bytes compared below can't come from what the
    // first one kept when saving.
    SecurityCredentialStore fresh(backend);
    EXPECT_EQ(fresh.data(plain), binary);
    const auto empty = fresh.data(grouped);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(fresh.remove(plain));
    // Removing the plain item must leave the grouped one, although both have the same service and
    // account.
    EXPECT_TRUE(fresh.data(grouped).has_value());
    EXPECT_TRUE(fresh.remove(grouped));
}

// The items of earlier versions of the program, which are in users' keyrings, are read, and what
// is written now is stored the same way.
TEST(SecretService, ItemsKeepTheFormatOfEarlierVersions) {
    auto backend = std::make_shared<SecretServiceCredentialBackend>();
    const QByteArray binary("\x00\xff\xfe{\"a\":1}\n", 10);
    // Keeps the bytes as they lie in the keyring apart from the bytes a read must return; the two
    // differ when the item is encoded.
    struct Case {
        const char* name;
        QString type;
        QByteArray stored;
        QByteArray read;
    };
    // The type attribute decides how an item is read: "base64" content is decoded, "plaintext"
    // content is returned unchanged. Treating both alike would garble one of the two.
    const Case cases[] = {
        {"bytes stored encoded", QStringLiteral("base64"), binary.toBase64(), binary},
        {"text stored as it is", QStringLiteral("plaintext"), "eyJhbGciOiJIUzI1NiJ9.e30",
         "eyJhbGciOiJIUzI1NiJ9.e30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CredentialItemQuery query{QStringLiteral("com.quorvane.app"), uniqueAccount(), std::nullopt};
        // Stored with secret-tool and not with add(), so the format is fixed by this test. A
        // change made to both the writing and the reading side of the backend would still be
        // caught.
        ASSERT_TRUE(secretToolStore({QStringLiteral("server"), query.service, QStringLiteral("user"),
                                     query.account, QStringLiteral("type"), c.type,
                                     QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                    c.stored));
        const CredentialReadResult read = backend->copyMatching(query);
        EXPECT_EQ(read.status, CredentialStatus::success);
        EXPECT_EQ(read.data, c.read);
        EXPECT_EQ(backend->remove(query), CredentialStatus::success);
        EXPECT_FALSE(secretToolLookup(query.service, query.account).has_value());
    }

    const CredentialItemQuery written{QStringLiteral("com.quorvane.app"), uniqueAccount(),
                                      QStringLiteral("TEAM.g")};
    ASSERT_EQ(backend->add(written, binary), CredentialStatus::success);
    // With an access group the server attribute is service, slash, group: "com.quorvane.app" and
    // "TEAM.g" give "com.quorvane.app/TEAM.g". Asking for the type and schema as well makes the
    // lookup fail if either is written differently.
    EXPECT_EQ(secretToolLookup(QStringLiteral("com.quorvane.app/TEAM.g"), written.account,
                               {QStringLiteral("type"), QStringLiteral("base64"),
                                QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}),
              binary.toBase64());
    // Written again, the item is replaced, not doubled.
    ASSERT_EQ(backend->add(written, "second"), CredentialStatus::success);
    // A lookup returns one secret even when several items match, so only a count can show a
    // duplicate.
    EXPECT_EQ(secretToolCount(QStringLiteral("com.quorvane.app/TEAM.g"), written.account), 1);
    EXPECT_EQ(backend->copyMatching(written).data, QByteArray("second"));
    EXPECT_EQ(backend->remove(written), CredentialStatus::success);
    EXPECT_EQ(backend->copyMatching(written).status, CredentialStatus::itemNotFound);
}

TEST(SecretService, ALockedKeyringIsToldApartFromAMissingItemWithoutAPrompt) {
    auto backend = std::make_shared<SecretServiceCredentialBackend>();
    const CredentialIdentifier id{QStringLiteral("com.quorvane.app"), uniqueAccount(), std::nullopt};
    const CredentialItemQuery query = SecurityCredentialStore::baseQuery(id);
    ASSERT_EQ(backend->add(query, "kept"), CredentialStatus::success);
    // Prepared but not stored, so that while the keyring is locked there is one item that exists
    // and one that doesn't.
    const CredentialItemQuery missing =
        SecurityCredentialStore::baseQuery({id.service, uniqueAccount(), std::nullopt});

    // The checks up to unlock() are EXPECTs on purpose: a failed ASSERT would leave the test at
    // once with the keyring still locked for the tests after it.
    ASSERT_TRUE(test::TestKeyring::lock());
    // Answered at once, as a blocking call must be: no prompt is waited for.
    EXPECT_EQ(backend->copyMatching(query).status, CredentialStatus::locked);
    // A refused add must leave nothing behind; once unlocked, this item is still expected to be
    // missing.
    EXPECT_EQ(backend->add(missing, "new"), CredentialStatus::locked);
    // The removal is refused too, which the read after unlocking confirms by finding "kept".
    EXPECT_EQ(backend->remove(query), CredentialStatus::locked);
    SecurityCredentialStore store(backend);
    EXPECT_EQ(store.read(id).status, CredentialStatus::locked);

    ASSERT_TRUE(test::TestKeyring::unlock());
    // The next read finds it: nothing of the locked answer was kept.
    EXPECT_EQ(store.read(id).data, QByteArray("kept"));
    EXPECT_EQ(backend->copyMatching(missing).status, CredentialStatus::itemNotFound);
    EXPECT_EQ(backend->remove(query), CredentialStatus::success);
}

TEST(SecretService, WithoutASecretServiceNothingIsStoredAnywhere) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Random text, so a match in the files searched below can only come from this run.
    const QString secret = QStringLiteral("secret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All the usual places for user files are moved into the temporary directory, so a fallback
    // that wrote the secret to disk would land where the search below looks.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    // Names a socket that doesn't exist, so connecting fails straight away. This is the noService
    // case, unlike the silent bus in the last test, which gives timedOut.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    // The child starts from this process's environment, so a value set for the test run would
    // otherwise reach it.
    env.remove(QStringLiteral("QUORVANE_MAC_UNIT_TEST_MODE"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QUORVANE_SETTINGS_PROBE), {QStringLiteral("keychain-store"), secret});
    // Longer than the 20 seconds the probe allows a call when no timeout is passed to it.
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(output, QStringLiteral("saved=false read=none deleted=false status=noService"))
        << output.toStdString();

    // Hidden is needed because .config, .local and .cache start with a dot and would otherwise be
    // skipped with everything in them.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << file.fileName().toStdString();
            // The backend writes its items as base64, so a leaked copy could be in that form and a
            // search for the plain text would miss it.
            EXPECT_FALSE(bytes.contains(secret.toUtf8().toBase64())) << file.fileName().toStdString();
        }
    }
    // The secret did not end up in the keyring of the test session either.
    EXPECT_FALSE(secretToolLookup(QStringLiteral("com.quorvane.app"), QStringLiteral("com.quorvane.probe")));
}

TEST(SecretService, ASecretServiceThatNeverAnswersCostsABoundedWait) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A bus socket that accepts connections and never says a word.
    QLocalServer silentBus;
    silentBus.setSocketOptions(QLocalServer::UserAccessOption);
    // Listening is enough for a client to connect. Nothing here takes or answers the connection,
    // so the client waits for a reply to its first message.
    ASSERT_TRUE(silentBus.listen(home.path() + QStringLiteral("/silent-bus")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + silentBus.fullServerName());
    QProcess probe;
    probe.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    // The last argument is the probe's timeout in milliseconds, 300 in place of its default 20000,
    // which keeps the test short.
    probe.start(QStringLiteral(QUORVANE_SETTINGS_PROBE),
                {QStringLiteral("keychain-store"), QStringLiteral("unsent"), QStringLiteral("300")});
    ASSERT_TRUE(probe.waitForFinished(60000)) << "a hung secret store must not hang its callers";
    // The status must be timedOut and not noService: the bus was reached, but it gave no answer in
    // time.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("saved=false read=none deleted=false status=timedOut"));
    // Three calls of at most 0.3 s each, plus start-up; far below the 60 s above.
    EXPECT_LT(clock.elapsed(), 30000);
}
