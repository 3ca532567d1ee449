// Pref.dat: the reading rule, the exact bytes, stores that fail, and which
// of the program's and the user's folders keeps it.
#include "prefs/destpreference.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "common/readonlyfolder.h"

using namespace quarrix;

// Checks how the destination folder is kept in Pref.dat, from the bytes up to the choice of
// folder. The first tests parse, encode, store and load a single file; the later ones give
// DestPreferenceFolders a program and a user folder and check which file is read, which is
// written, and what is read afterwards. The last two pairs cover how an installed program is
// recognised and where the user's folder lies. Files are made in temporary folders, and the
// environment test puts back the variables it changes.
class TestDestPreference : public QObject {
    Q_OBJECT
private slots:
    void readingRule_data();
    void readingRule();
    void roundTrip_data();
    void roundTrip();
    void exactBytes();
    void secondStoreLeavesOnlySecond();
    void failedStoreKeepsEarlierContent();
    void missingFileHasNoValue();
    void programOrUserFolder_data();
    void programOrUserFolder();
    void installedProgramUsesTheUserFolder();
    void installedLayout_data();
    void installedLayout();
    void userFolderFromTheEnvironment_data();
    void userFolderFromTheEnvironment();
};

namespace {

// "-" for no file, otherwise the file's content.
void putFile(const QString &folder, const QByteArray &content) {
    // Empty content is not the same as "-": it makes an empty file, which the row "writable,
    // program's empty" needs.
    if (content == "-")
        return;
    QVERIFY(QDir().mkpath(folder));
    QFile out(folder + QStringLiteral("/Pref.dat"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    // The user's own file, when the checks run as another user.
    QVERIFY(out.setPermissions(QFileDevice::Permissions(0x6666)));
}

// Lets the user the folder checks run as (nobody, when the tests run as
// root) make and replace files there.
void openToAll(const QString &folder) {
    // mkpath also succeeds when the folder is already there, so this may be called for an existing
    // one.
    QVERIFY(QDir().mkpath(folder));
    // In Qt's permission values the four hex digits stand for owner, current user, group and
    // others. 7 includes the execute bit, without which a folder's files cannot be reached.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
}

} // namespace

// The rule these rows pin down: only the first line counts and leading blanks are skipped. A field
// that starts with a quote runs to the closing quote, or to the end if there is none; an unquoted
// one stops at the first comma or line end.
void TestDestPreference::readingRule_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("value");

    // No value at all, unlike the two rows further down whose value is present but empty.
    QTest::newRow("empty file") << QByteArray() << false << QString();
    QTest::newRow("quoted") << QByteArray("\"/tmp/a\"\r\n") << true << "/tmp/a";
    QTest::newRow("quoted, comma and blanks inside")
        << QByteArray("\"/srv/My Files, Old\"\r\n") << true << "/srv/My Files, Old";
    QTest::newRow("leading blanks") << QByteArray("   \"/x\"\r\n") << true << "/x";
    // The comma ends the field, so "/a,b" gives "/a"; in quotes, as two rows above, it would be
    // part of the path.
    QTest::newRow("unquoted up to comma") << QByteArray("/a,b\r\n/c\r\n") << true << "/a";
    QTest::newRow("unquoted to end of line") << QByteArray("/a b\n") << true << "/a b";
    QTest::newRow("only the first line") << QByteArray("\"/first\"\r\n\"/second\"\r\n") << true << "/first";
    QTest::newRow("empty quoted field") << QByteArray("\"\"\r\n") << true << "";
    // The empty first line is itself the answer; the reader must not go on to "/x" in the second.
    QTest::newRow("empty first line") << QByteArray("\r\n\"/x\"\r\n") << true << "";
    QTest::newRow("no closing quote") << QByteArray("\"/open") << true << "/open";
    QTest::newRow("no line end") << QByteArray("\"/x\"") << true << "/x";
    // The backslash is an ordinary character in the file, not the start of an escape.
    QTest::newRow("drive-letter path") << QByteArray("\x22\x43\x3A\x5C\x54\x65\x6D\x70\x22\x0D\x0A") << true
                                       << "C:\\Temp";
}

void TestDestPreference::readingRule() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hasValue);
    QFETCH(QString, value);
    const std::optional<QString> parsed = parseDestPreference(content);
    QCOMPARE(parsed.has_value(), hasValue);
    // An empty optional must not be dereferenced, so the value is compared only where the row
    // expects one.
    if (hasValue)
        QCOMPARE(*parsed, value);
}

// Folders that a careless writer or reader would change: without quotes in the file, "/srv/My
// Files, Old" would come back as "/srv/My Files".
void TestDestPreference::roundTrip_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "/home/user/unzipped";
    QTest::newRow("root keeps its separator") << "/";
    QTest::newRow("comma and blanks") << "/srv/My Files, Old";
    // The blank follows a slash, so it belongs to the name and is not one of the leading blanks
    // the reader skips.
    QTest::newRow("leading blank in a name") << "/srv/ lead";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zoë/Ünterlagen/日本");
}

void TestDestPreference::roundTrip() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QString error;
    QVERIFY2(storeDestPreference(file, folder, &error), qPrintable(error));
    QCOMPARE(loadDestPreference(file), std::optional<QString>(folder));
}

void TestDestPreference::exactBytes() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QVERIFY(storeDestPreference(file, QStringLiteral("/tmp")));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // Eight bytes: a quote, the four of "/tmp", a quote, then carriage return and line feed. A
    // line feed alone would fail.
    QCOMPARE(in.readAll(), QByteArray("\x22/tmp\x22\x0D\x0A"));
    // The path is stored as UTF-8, so "é" takes two bytes, C3 A9.
    QCOMPARE(encodeDestPreference(QString::fromUtf8("/é")), std::optional<QByteArray>("\"/\xC3\xA9\"\r\n"));
    // A lone surrogate cannot be put into the file: refused, not mangled.
    QVERIFY(!encodeDestPreference(QStringLiteral("/x") + QChar(0xD800)).has_value());
}

void TestDestPreference::secondStoreLeavesOnlySecond() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    // The first path is longer on purpose. Its line takes 31 bytes and the second only 6, so
    // writing over the old file without cutting it would leave 25 old bytes behind.
    QVERIFY(storeDestPreference(file, QStringLiteral("/a/much/longer/first/folder")));
    QVERIFY(storeDestPreference(file, QStringLiteral("/b")));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("\"/b\"\r\n"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pref.dat"});
}

void TestDestPreference::failedStoreKeepsEarlierContent() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QVERIFY(storeDestPreference(file, QStringLiteral("/earlier")));
    // The lambda reports through its bool, because QVERIFY leaves a function with a plain return
    // and does not fit one that returns a value.
    QVERIFY(test::withReadOnlyFolder(dir.path(), [&] {
        QString error;
        // Failing is not enough: the store must also put a reason into error.
        return !storeDestPreference(file, QStringLiteral("/later"), &error) && !error.isEmpty();
    }));
    QCOMPARE(loadDestPreference(file), std::optional<QString>(QStringLiteral("/earlier")));
    // A failed store must leave no half-written file beside the old one either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pref.dat"});
}

// Neither case is an error to the caller: loading simply yields no value.
void TestDestPreference::missingFileHasNoValue() {
    QTemporaryDir dir;
    QVERIFY(!loadDestPreference(dir.filePath(QStringLiteral("Pref.dat"))).has_value());
    QVERIFY(!loadDestPreference(dir.path()).has_value()); // a folder, not a file
}

// Together the rows give the order of reading: a writable program folder comes before the user's,
// a read-only one after it, and a file that is missing or has no value passes the question on to
// the other. Storing goes to the program folder if it can be written, otherwise to the user's.
void TestDestPreference::programOrUserFolder_data() {
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QByteArray>("programFile");
    QTest::addColumn<QByteArray>("userFile");
    QTest::addColumn<QString>("readBefore"); // "-": nothing stored
    QTest::addColumn<QString>("storedIn");   // "program" or "user"
    QTest::addColumn<QString>("readAfter");  // after storing "/new"

    const QByteArray none("-");
    const QByteArray program("\"/from program\"\r\n");
    const QByteArray user("\"/from user\"\r\n");
    QTest::newRow("writable, neither file") << true << none << none << "-"
                                            << "program"
                                            << "/new";
    QTest::newRow("writable, both files") << true << program << user << "/from program"
                                          << "program"
                                          << "/new";
    // The value is read from the user's file but stored beside the program. The next read gives
    // "/new" because the program's file then comes first, although the user's still holds the old
    // path.
    QTest::newRow("writable, the user's only") << true << none << user << "/from user"
                                               << "program"
                                               << "/new";
    QTest::newRow("writable, program's empty") << true << QByteArray() << user << "/from user"
                                               << "program"
                                               << "/new";
    QTest::newRow("read-only, neither file") << false << none << none << "-"
                                             << "user"
                                             << "/new";
    QTest::newRow("read-only, the user's only") << false << none << user << "/from user"
                                                << "user"
                                                << "/new";
    // The user's own choice wins over a read-only program folder's default.
    QTest::newRow("read-only, both files") << false << program << user << "/from user"
                                           << "user"
                                           << "/new";
    // The program's file serves as a default until the user's own exists; after the store the
    // user's file wins.
    QTest::newRow("read-only, the program's only") << false << program << none << "/from program"
                                                   << "user"
                                                   << "/new";
}

void TestDestPreference::programOrUserFolder() {
    QFETCH(bool, programWritable);
    QFETCH(QByteArray, programFile);
    QFETCH(QByteArray, userFile);
    QFETCH(QString, readBefore);
    QFETCH(QString, storedIn);
    QFETCH(QString, readAfter);

    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Group and others get read and execute
    // here, so that another user can reach the folders below it but not add anything at this
    // level.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const DestPreferenceFolders folders{dir.filePath(QStringLiteral("program")),
                                        dir.filePath(QStringLiteral("config/quarrix"))};
    openToAll(folders.program);
    // The parent is opened even when the user folder is not made, so that the code under test can
    // create "quarrix" in it.
    openToAll(dir.filePath(QStringLiteral("config")));
    putFile(folders.program, programFile);
    // Without a user file the user folder itself is left out, so rows that store there also check
    // that it gets created.
    if (userFile != "-") {
        openToAll(folders.user);
        putFile(folders.user, userFile);
    }
    // Turns "no value" into the table's "-", so that the outcome can be compared and printed as
    // plain text.
    const auto text = [](const std::optional<QString> &value) { return value ? *value : QStringLiteral("-"); };
    const QString expectedFile =
        (storedIn == QLatin1String("program") ? folders.program : folders.user) + QStringLiteral("/Pref.dat");

    QString seen;
    // The order matters: the first load must see the files as the row left them, before the store
    // changes one. It is one callable because the read-only rows have to run all of it while the
    // folder is locked.
    const auto run = [&] {
        seen.clear();
        const QString before = text(loadDestPreference(folders));
        const QString file = destPreferencePath(folders);
        QString error;
        const bool stored = storeDestPreference(file, QStringLiteral("/new"), &error);
        const QString after = text(loadDestPreference(folders));
        seen = QStringList{before, file, stored ? QStringLiteral("stored") : error, after}.join(QLatin1Char('|'));
        const bool passed = before == readBefore && file == expectedFile && stored && after == readAfter;
        if (!passed)
            qWarning("saw %s", qPrintable(seen));
        return passed;
    };
    if (programWritable)
        QVERIFY2(run(), qPrintable(seen));
    else
        QVERIFY(test::withReadOnlyFolder(folders.program, run));

    // The store wrote the one file it named, and only it holds "/new".
    QCOMPARE(loadDestPreference(expectedFile), std::optional<QString>(QStringLiteral("/new")));
    const QString other =
        (storedIn == QLatin1String("program") ? folders.user : folders.program) + QStringLiteral("/Pref.dat");
    // The other file may be missing or keep its old content. With both files and a read-only
    // program folder, the program's still says "/from program".
    QVERIFY(loadDestPreference(other) != std::optional<QString>(QStringLiteral("/new")));
}

// Run as root, an installed program could write into its own folder; it
// keeps to the user's, and an older file beside the program stays a default.
void TestDestPreference::installedProgramUsesTheUserFolder() {
    QTemporaryDir dir;
    // The third value marks the program as installed. The folder itself stays writable, so only
    // this flag can send the store to the user's folder.
    const DestPreferenceFolders folders{dir.filePath(QStringLiteral("bin")),
                                        dir.filePath(QStringLiteral("config/quarrix")), true};
    QVERIFY(QDir().mkpath(folders.program));
    putFile(folders.program, "\"/from program\"\r\n");
    QCOMPARE(destPreferencePath(folders), folders.user + QStringLiteral("/Pref.dat"));
    // The user's file does not exist yet, so the one beside the program answers.
    QCOMPARE(loadDestPreference(folders), std::optional<QString>(QStringLiteral("/from program")));
    // Only the program folder was made above, so the user's has to be created on the way to this
    // store.
    QVERIFY(storeDestPreference(destPreferencePath(folders), QStringLiteral("/new")));
    QCOMPARE(loadDestPreference(folders), std::optional<QString>(QStringLiteral("/new")));
    QCOMPARE(loadDestPreference(folders.program + QStringLiteral("/Pref.dat")),
             std::optional<QString>(QStringLiteral("/from program")));
}

// Installed means that the help file lies in share/quarrix and not beside the program as well. The
// folder share/quarrix alone proves nothing, as the last row shows.
void TestDestPreference::installedLayout_data() {
    QTest::addColumn<QStringList>("files"); // made below the prefix
    QTest::addColumn<bool>("installed");
    QTest::newRow("help in share/quarrix") << QStringList{"share/quarrix/quarrix.hlp"} << true;
    QTest::newRow("help beside the program") << QStringList{"bin/quarrix.hlp"} << false;
    QTest::newRow("both: a portable copy") << QStringList{"bin/quarrix.hlp", "share/quarrix/quarrix.hlp"} << false;
    QTest::newRow("no help at all") << QStringList{} << false;
    QTest::newRow("share/quarrix without the help") << QStringList{"share/quarrix/other"} << false;
}

void TestDestPreference::installedLayout() {
    QFETCH(QStringList, files);
    QFETCH(bool, installed);
    QTemporaryDir prefix;
    // Made for every row, since some put no file into it and the folder asked about should still
    // exist.
    QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    for (const QString &f : files) {
        QVERIFY(QDir().mkpath(QFileInfo(prefix.filePath(f)).absolutePath()));
        QFile out(prefix.filePath(f));
        // Opening for writing is enough to create the file; it stays empty, so its presence alone
        // must decide.
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    QCOMPARE(isInstalledProgramFolder(prefix.filePath(QStringLiteral("bin"))), installed);
}

void TestDestPreference::userFolderFromTheEnvironment_data() {
    QTest::addColumn<QString>("xdgConfigHome"); // "-": unset
    QTest::addColumn<QString>("expected");      // below the temporary home
    QTest::newRow("XDG_CONFIG_HOME set") << "/elsewhere/cfg"
                                         << "/elsewhere/cfg/quarrix";
    // "HOME" is a placeholder, as the temporary folder's path is not known until the test runs.
    QTest::newRow("XDG_CONFIG_HOME unset") << "-"
                                           << "HOME/.config/quarrix";
    // Set but empty must count as unset; taken literally it would give "/quarrix".
    QTest::newRow("XDG_CONFIG_HOME empty") << ""
                                           << "HOME/.config/quarrix";
}

void TestDestPreference::userFolderFromTheEnvironment() {
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    // Needed for the restore: the saved bytes are empty both for an unset variable and for one set
    // to nothing.
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    if (xdgConfigHome == QLatin1String("-"))
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgConfigHome.toUtf8());
    // Nothing is verified between the change and the restore. A failing check returns at once and
    // would leave later tests with the temporary HOME.
    const QString folder = userDestPreferenceFolder();
    qputenv("HOME", savedHome);
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", savedXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // "HOME/.config/quarrix" becomes the temporary folder plus "/.config/quarrix";
    // "/elsewhere/cfg/quarrix" has no placeholder and stays as it is.
    QCOMPARE(folder, QString(expected).replace(QStringLiteral("HOME"), home.path()));
}

QTEST_GUILESS_MAIN(TestDestPreference)
#include "tst_destpreference.moc"
