/*
 * Exercises the settings store on two levels: the static coercion, equality and name rules are
 * called on parsed literals, while the store itself is opened by suite name and judged by what
 * lands on disk. The usual path is to open a suite, write through it, then read the file
 * separately, so that the instance's memory cannot hide a missing write. Edits by other processes
 * are imitated by replacing the file whole. Tests use suite names of their own, because opening a
 * name that is still in use hands back the same instance.
 */
#include "platform/linux/JsonFileDefaultsDatabase.h"

#include "core/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

// QJsonDocument wants an array or object at the top, so the literal is wrapped and unwrapped
// again: "4" is parsed as "[4]" and element 0 returned. Text that does not parse gives an empty
// array, whose at(0) is Undefined.
QJsonValue parsed(const char* json) {
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Gives 0 when stat fails, so a missing file shows up as a wrong mode in the comparison.
unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    // The mask drops the file type: a regular file's 0100600 becomes 0600, while setuid, setgid
    // and sticky bits stay visible.
    return info.st_mode & 07777;
}

// Reads the disk afresh, past any open instance. A missing file and one that holds no object both
// come back as an empty object, so emptiness alone does not prove that the file exists.
QJsonObject fileContents(const QString& suite) {
    QFile file(JsonFileDefaultsDatabase::filePath(suite));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// What another process does: replace the file whole, bypassing this process's instance.
void writeFileAsOutsider(const QString& suite, const QByteArray& bytes) {
    writeFileAtomically(JsonFileDefaultsDatabase::filePath(suite), bytes, false);
}

// The four lenient readings expected of one stored value. `stored` is JSON text, so a JSON string
// carries its own escaped quotes. Only the string reading can say "no value"; the other three fall
// back to false or zero.
struct CoercionCase {
    const char* stored;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    std::optional<QString> asString;
};

} // namespace

TEST(DefaultsCoercion, TypedReadsCoerceLikeTheSettingsCodeExpects) {
    // Rules the rows pin down: fractions are cut toward zero (-2.75 reads as -2), and
    // 9007199254740993, which is 2^53 + 1, stays exact as an integer but becomes ...992 as a
    // double. Strings have truth rules of their own: the number -2.75 is true, yet the string
    // "2.5" is false although it reads as 2.5. Blanks and case do not matter for " true " and
    // "YES", and the string reading returns the text with its blanks kept.
    const std::vector<CoercionCase> cases = {
        {"true", true, 1, 1.0, QStringLiteral("1")},
        {"false", false, 0, 0.0, QStringLiteral("0")},
        {"0", false, 0, 0.0, QStringLiteral("0")},
        {"4", true, 4, 4.0, QStringLiteral("4")},
        {"-2.75", true, -2, -2.75, QStringLiteral("-2.75")},
        {"9007199254740993", true, 9007199254740993LL, 9007199254740992.0,
         QStringLiteral("9007199254740993")},
        {"\"YES\"", true, 0, 0.0, QStringLiteral("YES")},
        {"\" true \"", true, 0, 0.0, QStringLiteral(" true ")},
        {"\"no\"", false, 0, 0.0, QStringLiteral("no")},
        {"\"4\"", true, 4, 4.0, QStringLiteral("4")},
        {"\"0\"", false, 0, 0.0, QStringLiteral("0")},
        {"\"2.5\"", false, 2, 2.5, QStringLiteral("2.5")},
        {"\"abc\"", false, 0, 0.0, QStringLiteral("abc")},
        {"[\"a\"]", false, 0, 0.0, std::nullopt},
        {"{\"a\":1}", false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const QJsonValue value = parsed(c.stored);
        // Without this stop, a mistyped literal would come out Undefined and could pass the rows
        // that expect false and zero.
        ASSERT_FALSE(value.isUndefined());
        EXPECT_EQ(DefaultsDatabase::coerceBool(value), c.asBool);
        EXPECT_EQ(DefaultsDatabase::coerceInteger(value), c.asInteger);
        EXPECT_DOUBLE_EQ(DefaultsDatabase::coerceDouble(value), c.asDouble);
        EXPECT_EQ(DefaultsDatabase::coerceString(value), c.asString);
    }
    // A missing key reads like a stored false or 0. Code that must tell them apart has to use
    // contains() or a reading that can return nullopt.
    const QJsonValue absent(QJsonValue::Undefined);
    EXPECT_FALSE(DefaultsDatabase::coerceBool(absent));
    EXPECT_EQ(DefaultsDatabase::coerceInteger(absent), 0);
    EXPECT_EQ(DefaultsDatabase::coerceString(absent), std::nullopt);
}

// Where the lenient readings fall back to zero, the strict ones return nullopt. A whole number may
// widen to a double (4 gives 4.0), but 4.5 is no integer, and 1e30 lies outside qint64, which ends
// near 9.2e18. Booleans and numbers never stand in for each other here.
TEST(DefaultsCoercion, StrictReadsAcceptOnlyTheirOwnKind) {
    EXPECT_EQ(DefaultsDatabase::asBool(parsed("true")), true);
    EXPECT_EQ(DefaultsDatabase::asBool(parsed("1")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asBool(parsed("\"true\"")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asInteger(parsed("4")), 4);
    EXPECT_EQ(DefaultsDatabase::asInteger(parsed("4.5")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asInteger(parsed("\"4\"")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asInteger(parsed("true")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asInteger(parsed("1e30")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::asDouble(parsed("4")), 4.0);
    EXPECT_EQ(DefaultsDatabase::asDouble(parsed("\"4\"")), std::nullopt);
}

// One element of another kind rejects the whole list instead of being skipped. An empty array is
// an empty list and not nullopt, so a list stored as empty differs from a value that is no list.
TEST(DefaultsCoercion, StringListsNeedOnlyStrings) {
    EXPECT_EQ(DefaultsDatabase::coerceStringList(parsed("[\"a\",\"b\"]")), QStringList({"a", "b"}));
    EXPECT_EQ(DefaultsDatabase::coerceStringList(parsed("[]")), QStringList());
    EXPECT_EQ(DefaultsDatabase::coerceStringList(parsed("[\"a\",1]")), std::nullopt);
    EXPECT_EQ(DefaultsDatabase::coerceStringList(parsed("\"a\"")), std::nullopt);
}

// This equality matters beyond the test: a setter given an equal value stays silent. Integer or
// floating storage makes no difference, at the top or nested, but true and 1 stay different
// although both coerce to the integer 1.
TEST(DefaultsCoercion, EqualityIsByValue) {
    EXPECT_TRUE(DefaultsDatabase::objectsEqual(parsed("4"), QJsonValue(4.0)));
    EXPECT_TRUE(DefaultsDatabase::objectsEqual(parsed("[\"a\",2]"), parsed("[\"a\",2.0]")));
    EXPECT_TRUE(DefaultsDatabase::objectsEqual(parsed("{\"x\":[1]}"), parsed("{\"x\":[1.0]}")));
    EXPECT_FALSE(DefaultsDatabase::objectsEqual(parsed("true"), parsed("1")));
    EXPECT_FALSE(DefaultsDatabase::objectsEqual(parsed("[\"a\"]"), parsed("[\"a\",\"b\"]")));
    // Both numbers round to the same double, so a comparison made through doubles would call them
    // equal. Two integers have to be compared as integers.
    EXPECT_FALSE(DefaultsDatabase::objectsEqual(parsed("9007199254740993"), parsed("9007199254740992")));
    EXPECT_FALSE(DefaultsDatabase::objectsEqual(parsed("\"4\""), parsed("4")));
}

// Neither synchronize() nor an event loop turn stands between the setters and the read, so the
// data must be in the file by the time the setters return. The value 2^53 + 1 shows that integers
// do not pass through a double on the way.
TEST(JsonFileDefaults, WritesReachThePrivateFileAtOnce) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("writes"));
    db->setInteger(4, QStringLiteral("level"));
    db->setBool(false, QStringLiteral("flag"));
    db->setStringList({QStringLiteral("tone"), QStringLiteral("length")}, QStringLiteral("order"));
    db->setInteger(9007199254740993LL, QStringLiteral("big"));

    const QJsonObject onDisk = fileContents(QStringLiteral("writes"));
    EXPECT_EQ(onDisk.value("level").toInteger(), 4);
    // Asks for the kind because toBool() would also give false for a key that was never written.
    EXPECT_TRUE(onDisk.value("flag").isBool());
    EXPECT_EQ(onDisk.value("order").toArray().size(), 2);
    EXPECT_EQ(onDisk.value("big").toInteger(), 9007199254740993LL);

    const QString path = JsonFileDefaultsDatabase::filePath(QStringLiteral("writes"));
    // Only the owner may read or write the file or enter its folder.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Quorvane/writes.json"))) << path.toStdString();

    db->removeObject(QStringLiteral("level"));
    // A JSON null means removal: the key vanishes from disk and memory instead of being stored as
    // null.
    db->setObject(QJsonValue(QJsonValue::Null), QStringLiteral("flag"));
    EXPECT_FALSE(fileContents(QStringLiteral("writes")).contains("level"));
    EXPECT_FALSE(fileContents(QStringLiteral("writes")).contains("flag"));
    EXPECT_FALSE(db->contains(QStringLiteral("flag")));

    db->removeObjects({QStringLiteral("order"), QStringLiteral("big")});
    EXPECT_TRUE(fileContents(QStringLiteral("writes")).isEmpty());
}

TEST(JsonFileDefaults, OpeningASuiteTwiceSharesOneInstanceAndBadNamesAreRefused) {
    auto a = JsonFileDefaultsDatabase::open(QStringLiteral("shared.suite"));
    auto b = JsonFileDefaultsDatabase::open(QStringLiteral("shared.suite"));
    // Holders of one suite share the same values and the same changed signal, so a write through
    // `a` is at once visible through `b`.
    EXPECT_EQ(a.get(), b.get());
    // The name becomes part of a file path, so separators, leading dots and blanks must not get
    // through. The last entry catches a pattern that ends in "$", which in Qt's regular
    // expressions also matches before a final newline.
    for (const char* bad : {"", "../escape", "a/b", ".hidden", "white space", "..", "x\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(test::thrownBy([&] { JsonFileDefaultsDatabase::open(QString::fromLatin1(bad)); }));
    }
}

// Pins the limit on both sides, 200 and 201. With ".json.unreadable.4" added, a name of 200 ASCII
// characters takes 218 bytes, below the 255 that common Linux file systems allow for one name.
TEST(DefaultsSuiteNames, OnlyPlainNamesOfAtMost200CharactersAreValid) {
    struct Case {
        QString name;
        bool valid;
    };
    // A dot is refused only in front; inside or at the end it is fine, as is a leading dash. The
    // accented letter and the non-ASCII digit are there because Unicode-aware character tests
    // would accept them.
    const Case cases[] = {
        {QStringLiteral("com.quorvane.mac"), true},
        {QStringLiteral("-lead_dash.9"), true},
        {QStringLiteral("_"), true},
        {QStringLiteral("a..b"), true},
        {QString(200, QLatin1Char('x')), true},
        {QString(201, QLatin1Char('x')), false},
        {QStringLiteral("x") + QString(199, QLatin1Char('.')), true},
        {QString(), false},
        {QStringLiteral(".x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("\u0661"), false}, // a digit, not an ASCII one
        {QStringLiteral("a b"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a\nb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DefaultsDatabase::isValidSuiteName(c.name), c.valid);
    }
}

// spy.count() is a running total, so a step that expects the same number as before proves that
// nothing was announced.
TEST(JsonFileDefaults, ChangeSignalOnlyWhenDataChanges) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("signals"));
    QSignalSpy spy(db.get(), &DefaultsDatabase::changed);
    db->setString(QStringLiteral("a"), QStringLiteral("k"));
    EXPECT_EQ(spy.count(), 1);
    db->setString(QStringLiteral("a"), QStringLiteral("k"));
    EXPECT_EQ(spy.count(), 1);
    // These two writes raise the count by one, not two: 4 and 4.0 are equal by value, so the
    // second changes nothing.
    db->setInteger(4, QStringLiteral("n"));
    db->setDouble(4.0, QStringLiteral("n"));
    EXPECT_EQ(spy.count(), 2);
    db->removeObject(QStringLiteral("missing"));
    EXPECT_EQ(spy.count(), 2);
    // Several keys, one of them removed, in one write.
    db->setObjects(
        {{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), -2}, {QStringLiteral("k"), QJsonValue()}});
    // One signal for the whole batch, though x and y were added and k removed. The default
    // QJsonValue() is null, hence the removal.
    EXPECT_EQ(spy.count(), 3);
    const QJsonObject onDisk = fileContents(QStringLiteral("signals"));
    EXPECT_EQ(onDisk,
              (QJsonObject{{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), -2}, {QStringLiteral("n"), 4}}));
    // Deletes the file as well as the values in memory, announced once like any other change.
    db->removePersistentDomain();
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(QFile::exists(JsonFileDefaultsDatabase::filePath(QStringLiteral("signals"))));
    EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());
    // Our own writes, seen again by the file watcher, announce nothing more.
    db->setBool(true, QStringLiteral("b"));
    // Runs the event loop long enough for a watcher notice to arrive. The fifth signal is
    // setBool's own; a reload that finds the data it already has must not add a sixth.
    test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(spy.count(), 5);
}

TEST(JsonFileDefaults, OutsideEditsAreTakenInAndAnnounced) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("outside"));
    db->setInteger(1, QStringLiteral("mine"));
    // Set up after the first write, so that write's own signal is not counted and a count above 0
    // points to the outside edit.
    QSignalSpy spy(db.get(), &DefaultsDatabase::changed);
    writeFileAsOutsider(QStringLiteral("outside"), R"({"mine": 1, "theirs": "x"})");
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() > 0; }));
    EXPECT_EQ(db->string(QStringLiteral("theirs")), QStringLiteral("x"));

    // A second replacement (new inode) is watched too.
    writeFileAsOutsider(QStringLiteral("outside"), R"({"mine": 2})");
    // Waits for the value, since the spy's count is already above 0 from the first edit. The
    // reload must also drop what the new file lacks, so "theirs" has to disappear.
    ASSERT_TRUE(test::waitUntil([&] { return db->integerValue(QStringLiteral("mine")) == 2; }));
    EXPECT_FALSE(db->contains(QStringLiteral("theirs")));
}

TEST(JsonFileDefaults, AWriteKeepsKeysAnotherProcessAddedMeanwhile) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("merge"));
    db->setInteger(1, QStringLiteral("mine"));
    // No event loop turn: the watcher has not told us yet.
    writeFileAsOutsider(QStringLiteral("merge"), R"({"mine": 1, "theirs": true})");
    // The setter has to take in the file's present state before it writes. Writing only what this
    // instance remembers, "mine" and "other", would erase "theirs".
    db->setInteger(2, QStringLiteral("other"));
    const QJsonObject onDisk = fileContents(QStringLiteral("merge"));
    EXPECT_TRUE(onDisk.value("theirs").toBool());
    EXPECT_EQ(onDisk.value("other").toInteger(), 2);
}

TEST(JsonFileDefaults, AnUnreadableFileIsSetAsideNotOverwritten) {
    const QString suite = QStringLiteral("broken");
    const QString path = JsonFileDefaultsDatabase::filePath(suite);
    // Two ways to be unreadable: text that is no JSON, and valid JSON whose top level is an array
    // rather than an object.
    for (const QByteArray& junk : {QByteArray("{not json"), QByteArray("[1,2]")}) {
        SCOPED_TRACE(junk.constData());
        // Copies already kept are not replaced, so one left from the previous pass would push the
        // new copy to a numbered name and the check below would read the old bytes.
        QFile::remove(path + ".unreadable");
        writeFileAsOutsider(suite, junk);
        auto db = JsonFileDefaultsDatabase::open(suite);
        db->synchronize();
        EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());
        db->setString(QStringLiteral("v"), QStringLiteral("k"));
        QFile aside(path + ".unreadable");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), junk);
        EXPECT_EQ(fileContents(suite).value("k").toString(), QStringLiteral("v"));
        // Removes the file just written, so the next pass starts without it.
        db->removePersistentDomain();
    }
}

// The kept names count up: ".unreadable" first, then ".unreadable.2", ".3" and ".4". An empty file
// counts as unreadable too and gets a copy of its own.
TEST(JsonFileDefaults, UnreadableFilesFoundAtOpenAreKeptAsideAndNoKeptCopyIsReplaced) {
    const QString suite = QStringLiteral("broken-at-open");
    const QString path = JsonFileDefaultsDatabase::filePath(suite);
    const QString kept = path + QStringLiteral(".unreadable");
    // One after the other, as a settings file that breaks again at a later start would.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {QByteArray("garbage \x01\x02", 10), kept},
        {QByteArray(R"({"cut": "in the mid)"), kept + QStringLiteral(".2")},
        {QByteArray("[true]"), kept + QStringLiteral(".3")},
        {QByteArray(), kept + QStringLiteral(".4")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [junk, keptAs] = cases[i];
        SCOPED_TRACE(keptAs.toStdString());
        writeFileAsOutsider(suite, junk);
        {
            // The inner scope releases the instance before the next pass. Were it still held,
            // open() would return it again and the new junk would not be met at opening.
            auto db = JsonFileDefaultsDatabase::open(suite);
            EXPECT_EQ(db->unreadableFileKeptAt(), std::optional<QString>(keptAs));
            EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());
            // Moved aside at once: nothing of it stays where the next write goes.
            EXPECT_FALSE(QFile::exists(path));
            db->setString(QStringLiteral("v"), QStringLiteral("k"));
            EXPECT_EQ(fileContents(suite).value("k").toString(), QStringLiteral("v"));
        }
        // Looks at all copies made so far, not just the newest: in the pass with i = 2 the copies
        // 0, 1 and 2 must still hold their own bytes.
        for (std::size_t k = 0; k <= i; ++k) {
            QFile copy(cases[k].second);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << cases[k].second.toStdString();
            EXPECT_EQ(copy.readAll(), cases[k].first);
        }
    }
    // A readable file opens as it is and names no kept copy.
    auto db = JsonFileDefaultsDatabase::open(suite);
    // The file met here is the one the last pass wrote after its junk was moved away, so it holds
    // k = v.
    EXPECT_EQ(db->unreadableFileKeptAt(), std::nullopt);
    EXPECT_EQ(db->string(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
}

// Reading keeps the leading entries that are whole and stops at the first broken one. Cut inside
// "c", the first case still yields "a" and "b". A nested value that is cut is dropped entirely,
// not shortened, and in the case damaged in the middle "c": 3 is lost although it is intact,
// because it comes after the damage.
TEST(JsonFileDefaults, WhatCanStillBeReadOfADamagedFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // The expected entries as JSON text, parsed before comparing so that spacing and key order
        // do not matter.
        const char* readable;
    };
    const std::vector<Case> cases = {
        {"cut in a value", R"({"a": true, "b": 2, "c": "cut he)", R"({"a": true, "b": 2})"},
        {"cut after a whole value", R"({"a": true, "b": [1, {"x": "}]"}])",
         R"({"a": true, "b": [1, {"x": "}]"}]})"},
        {"cut in a nested value", R"({"a": 1, "b": {"c": [1, 2)", R"({"a": 1})"},
        {"damaged in the middle", R"({"a": 1, "b": tr#ue, "c": 3})", R"({"a": 1})"},
        {"escaped quotes", R"(  {"a"b": "x",y", "c": 1, "d)", R"({"a"b": "x",y", "c": 1})"},
        {"garbage after the object", R"({"a": 1} and more)", R"({"a": 1})"},
        {"an empty object, cut", "{", "{}"},
        {"an array", "[1, 2]", "{}"},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n", 8), "{}"},
        {"empty", QByteArray(), "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonFileDefaultsDatabase::readableEntries(c.bytes),
                  QJsonDocument::fromJson(c.readable).object());
    }
}

// The same partial reading, now reached through open(): the whole entry is reported in
// readableValues, while "x", cut inside its value, is left out. Using the rescued values is up to
// the caller.
TEST(JsonFileDefaults, AnUnreadableFileKeptAsideTellsWhatCouldStillBeRead) {
    const QString suite = QStringLiteral("cut-at-open");
    const QString path = JsonFileDefaultsDatabase::filePath(suite);
    writeFileAsOutsider(suite, R"({"mac.onboarding.tutorial.completed": true, "x": "cu)");
    auto db = JsonFileDefaultsDatabase::open(suite);
    const auto unreadable = db->unreadableFileAtOpen();
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_EQ(unreadable->path, path);
    EXPECT_EQ(unreadable->keptAt, std::optional<QString>(path + QStringLiteral(".unreadable")));
    EXPECT_EQ(unreadable->readableValues,
              QJsonDocument::fromJson(R"({"mac.onboarding.tutorial.completed": true})").object());
    // Only told: the suite itself starts empty.
    EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());
}

// A file that cannot be opened differs from one that cannot be understood: it is not moved, so
// there is a report but no kept copy. Setters still change memory and send the signal.
TEST(JsonFileDefaults, AFileThatCannotBeOpenedIsLeftAloneAndTheSuiteKeepsItsChangesInMemory) {
    const QString suite = QStringLiteral("not-a-file");
    const QString path = JsonFileDefaultsDatabase::filePath(suite);
    // A directory where the file should be: the kernel refuses to open it as a file, whoever asks.
    ASSERT_TRUE(QDir().mkpath(path));
    writeFileAtomically(path + QStringLiteral("/inside"), "untouched", false);
    auto db = JsonFileDefaultsDatabase::open(suite);
    const auto unreadable = db->unreadableFileAtOpen();
    // The report being present does not mean that a copy exists; callers have to check keptAt on
    // its own.
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_EQ(unreadable->path, path);
    EXPECT_EQ(unreadable->keptAt, std::nullopt);
    EXPECT_EQ(db->unreadableFileKeptAt(), std::nullopt);
    EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());

    QSignalSpy spy(db.get(), &DefaultsDatabase::changed);
    db->setString(QStringLiteral("v"), QStringLiteral("k"));
    EXPECT_EQ(db->string(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
    EXPECT_EQ(spy.count(), 1);
    // The setter above looked successful from outside, with value and signal in place. The result
    // of synchronize() is what tells that the change is not on disk.
    EXPECT_FALSE(db->synchronize()) << "nothing reached the disk";
    db->removePersistentDomain();
    EXPECT_TRUE(db->dictionaryRepresentation().isEmpty());

    EXPECT_TRUE(QFileInfo(path).isDir());
    QFile inside(path + QStringLiteral("/inside"));
    ASSERT_TRUE(inside.open(QIODevice::ReadOnly));
    EXPECT_EQ(inside.readAll(), QByteArray("untouched"));
    // Finds anything beside the path whose name goes on after ".json.", such as a kept copy.
    // AllEntries makes a moved directory show up as well as a file.
    EXPECT_TRUE(
        QFileInfo(path).dir().entryList({suite + QStringLiteral(".json.*")}, QDir::AllEntries).isEmpty());
}

// Each thread owns one key, t0 to t3, and counts it from 0 to 24 while reading its neighbour's;
// thread 3 reads t0, since (3 + 1) % 4 is 0. The threads write to the same file, so an update lost
// between them would leave a key missing or below 24 at the end.
TEST(JsonFileDefaults, SafeFromManyThreads) {
    auto db = JsonFileDefaultsDatabase::open(QStringLiteral("threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `db` is captured by copy, so each thread holds the instance itself.
        threads.emplace_back([db, t] {
            for (int i = 0; i < 25; ++i) {
                db->setInteger(i, QStringLiteral("t%1").arg(t));
                (void)db->integerValue(QStringLiteral("t%1").arg((t + 1) % 4));
            }
        });
    }
    for (auto& thread : threads) {
        // All threads must have finished before the file is read, or the last values might not be
        // there yet.
        thread.join();
    }
    const QJsonObject onDisk = fileContents(QStringLiteral("threads"));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(onDisk.value(QStringLiteral("t%1").arg(t)).toInteger(), 24);
    }
}
