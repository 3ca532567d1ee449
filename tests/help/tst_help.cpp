// The help command's failure record, the viewer's owner, the one credits
// window, and where the help file is found.
#include "help/frmnfo.h"
#include "help/helpcommand.h"
#include "help/helpfilepath.h"
#include "platform/helpviewer/helpviewer.h"

#include "common/fakedialogs.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace quarrix;

namespace {

// A viewer that fails on purpose, or merely cannot show the topic.
class ScriptedViewer : public HelpViewerService {
public:
    // Registers itself as the process-wide help viewer while it lives, so a test only has to
    // declare one before it calls runHelpCommand.
    ScriptedViewer() { HelpViewerService::setInstance(this); }
    // Unregisters even when a failed QCOMPARE returns early from the test.
    // viewerOwnerIsTheAskingWindow casts the current instance to InProcessHelpViewer, so a
    // scripted one must not stay behind.
    ~ScriptedViewer() override { HelpViewerService::setInstance(nullptr); }
    bool showContents(QWidget *owner, const QByteArray &) override {
        // Recorded before the throw, so calls that fail count as well;
        // earlierFailureDoesNotShowAgain relies on that.
        owners << owner;
        if (failNumber != 0)
            throw HelpViewerFailure(failNumber, failText);
        return topicShown;
    }
    // Zero means no failure; any other number is thrown together with failText, and topicShown
    // then plays no part.
    int failNumber = 0;
    QString failText;
    bool topicShown = true;
    QList<QWidget *> owners;
};

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the one named before the suffix. The tests share the global HelpFilePath, the
// registered viewer and the single FrmNfo, so each sets the path it needs, and a test that opens
// the credits window must also get rid of it.
class TestHelp : public QObject {
    Q_OBJECT
private slots:
    void failureRecord_data();
    void failureRecord();
    void earlierFailureDoesNotShowAgain();
    void viewerOwnerIsTheAskingWindow();
    void viewerTellsAMissingFile();
    void oneCreditsWindow();
    void helpFileLookup_data();
    void helpFileLookup();
    void helpFileNamesFollowTheLanguages();
};

// A tree laid out as the install lays it out (QUARRIX_TEST_BINDIR and
// QUARRIX_TEST_HELPDIR, below a prefix), unpacked anywhere, with help files
// in English and German: the first folder that holds a help file gives the
// one of the window's language, or the English one.
void TestHelp::helpFileLookup_data() {
    // The two prefixes are placeholders that helpFileLookup replaces with real folders below a
    // temporary prefix; the "found" column uses them too.
    QTest::addColumn<QStringList>("files"); // "bin/NAME" beside the program, "share/NAME" installed
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("found");
    const QString en = QStringLiteral("quarrix.hlp");
    const QString de = QStringLiteral("quarrix_de.hlp");
    QTest::newRow("build tree: beside the program") << QStringList{"bin/" + en} << "en_US"
                                                    << "bin/" + en;
    QTest::newRow("portable copy over an installed tree") << QStringList{"bin/" + en, "share/" + en} << "en_US"
                                                          << "bin/" + en;
    QTest::newRow("installed tree: share/quarrix") << QStringList{"share/" + en} << "en_US"
                                                   << "share/" + en;
    // With no file anywhere the lookup still returns a path, the English name beside the program,
    // so there is a name to report as missing.
    QTest::newRow("neither: beside the program, to be told") << QStringList{} << "en_US"
                                                             << "bin/" + en;
    QTest::newRow("German window, German help beside") << QStringList{"bin/" + en, "bin/" + de} << "de_DE"
                                                       << "bin/" + de;
    QTest::newRow("German window, no German help") << QStringList{"bin/" + en} << "de_DE"
                                                   << "bin/" + en;
    QTest::newRow("English window, German help there") << QStringList{"bin/" + en, "bin/" + de} << "en_US"
                                                       << "bin/" + en;
    QTest::newRow("C locale, German help there") << QStringList{"bin/" + en, "bin/" + de} << "C"
                                                 << "bin/" + en;
    // There is no de_AT file, so the name for the language alone, quarrix_de.hlp, matches.
    QTest::newRow("installed German help, an Austrian user") << QStringList{"share/" + en, "share/" + de} << "de_AT"
                                                             << "share/" + de;
    QTest::newRow("the region's own help") << QStringList{"bin/" + en, "bin/quarrix_de_CH.hlp"} << "de_CH"
                                           << "bin/quarrix_de_CH.hlp";
    // The folder outranks the language: bin holds only the English file, yet it wins over the
    // German one in share.
    QTest::newRow("portable English copy over an installed German help")
        << QStringList{"bin/" + en, "share/" + en, "share/" + de} << "de_DE"
        << "bin/" + en;
}

void TestHelp::helpFileLookup() {
    QFETCH(QStringList, files);
    QFETCH(QString, locale);
    QFETCH(QString, found);
    // The prefix the program was built for comes last; a machine with Quarrix
    // installed there would answer the row without files with it.
    if (files.isEmpty() && QFile::exists(QStringLiteral(QUARRIX_TEST_FULL_HELPDIR "/quarrix.hlp")))
        QSKIP("Quarrix is installed in the prefix this build is for");

    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/" QUARRIX_TEST_BINDIR);
    const QString share = prefix + QStringLiteral("/" QUARRIX_TEST_HELPDIR);
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(share));
    // Takes its argument by value because replace() changes the string in place. For example,
    // "bin/quarrix.hlp" becomes the bin folder's full path followed by "/quarrix.hlp".
    const auto place = [&](QString file) {
        return file.replace(QLatin1String("bin/"), bin + '/').replace(QLatin1String("share/"), share + '/');
    };
    // Returns success instead of checking it inside, since a QVERIFY here would leave only the
    // lambda and not the test. The file is closed when out goes out of scope.
    const auto put = [](const QString &file) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write("<html></html>") > 0;
    };
    for (const QString &file : files)
        QVERIFY(put(place(file)));
    // A help file in a folder of the same name elsewhere is not the program's.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("share/quarrix"))));
    // These decoys lie beside "usr", not below it. A search that climbed one folder too far would
    // find them, most visibly in the row without files and in the German row that has only English
    // help.
    QVERIFY(put(root.filePath(QStringLiteral("share/quarrix/quarrix.hlp"))));
    QVERIFY(put(root.filePath(QStringLiteral("share/quarrix/quarrix_de.hlp"))));

    QCOMPARE(findHelpFile(bin, QLocale(locale)), place(found));
}

// The names follow the languages the locale asks for, as the window's
// translations are looked up: the region's and the language's, then English
// once, last.
void TestHelp::helpFileNamesFollowTheLanguages() {
    const QStringList swiss = helpFileNames(QLocale(QStringLiteral("de_CH")));
    QVERIFY2(swiss.contains("quarrix_de_CH.hlp") && swiss.contains("quarrix_de.hlp"), qPrintable(swiss.join(' ')));
    QCOMPARE(swiss.last(), QStringLiteral("quarrix.hlp"));
    QCOMPARE(swiss.count(QStringLiteral("quarrix.hlp")), 1);
    // removeDuplicates() returns how many entries it removed, so 0 means that every name is listed
    // once. It works on a copy, as it alters the list.
    QCOMPARE(QStringList(swiss).removeDuplicates(), 0);
    const QStringList english = helpFileNames(QLocale(QStringLiteral("en_GB")));
    QVERIFY2(!english.join(' ').contains("_de"), qPrintable(english.join(' ')));
}

void TestHelp::failureRecord_data() {
    QTest::addColumn<QString>("helpPath");
    QTest::addColumn<int>("viewerFails");
    QTest::addColumn<bool>("topicShown");
    // Each expected message is written as "text|title", the form in which failureRecord joins what
    // the dialogs received.
    QTest::addColumn<QStringList>("messages");

    const QString good = QStringLiteral("/opt/quarrix/quarrix.hlp");
    // A lone surrogate: the path cannot be put into the file's encoding.
    const QString unencodable = QStringLiteral("/opt/q") + QChar(0xD800) + QStringLiteral(".hlp");
    QTest::newRow("no failure") << good << 0 << true << QStringList();
    QTest::newRow("topic not shown is the viewer's to tell") << good << 0 << false << QStringList();
    QTest::newRow("viewer fails") << good << 7 << true << QStringList{"viewer cannot be loaded|Quarrix"};
    QTest::newRow("path fails") << unencodable << 0 << true << QStringList{"Bad file name or number|Quarrix"};
    // Both the path and the viewer fail here, but only the viewer's message is expected: the later
    // failure replaces the earlier one in the record.
    QTest::newRow("two failures: the later one, once")
        << unencodable << 7 << true << QStringList{"viewer cannot be loaded|Quarrix"};
}

void TestHelp::failureRecord() {
    QFETCH(QString, helpPath);
    QFETCH(int, viewerFails);
    QFETCH(bool, topicShown);
    QFETCH(QStringList, messages);

    // Stands in for the real message boxes and must exist before the command runs, as its list is
    // what the test reads afterwards.
    test::FakeDialogs dialogs;
    ScriptedViewer viewer;
    viewer.failNumber = viewerFails;
    viewer.failText = QStringLiteral("viewer cannot be loaded");
    viewer.topicShown = topicShown;
    HelpFilePath = helpPath;
    QWidget owner;
    runHelpCommand(&owner);

    QStringList shown;
    for (const auto &m : dialogs.messages) {
        QCOMPARE(m.icon, Dialogs::Icon::None);
        shown << m.text + QLatin1Char('|') + m.title;
    }
    // Comparing whole lists also catches a message too many, too few or out of order.
    QCOMPARE(shown, messages);
}

void TestHelp::earlierFailureDoesNotShowAgain() {
    test::FakeDialogs dialogs;
    ScriptedViewer viewer;
    HelpFilePath = QStringLiteral("/x/quarrix.hlp");
    QWidget owner;
    viewer.failNumber = 9;
    viewer.failText = QStringLiteral("first");
    runHelpCommand(&owner);
    // The second run succeeds, so a record still holding "first" would show up as a second
    // message.
    viewer.failNumber = 0;
    runHelpCommand(&owner);
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(viewer.owners.size(), 2); // each command calls the viewer anew
}

void TestHelp::viewerOwnerIsTheAskingWindow() {
    QTemporaryDir dir;
    HelpFilePath = dir.filePath(QStringLiteral("quarrix.hlp"));
    QFile file(HelpFilePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><h1><a name=\"contents\"></a>Quarrix Help</h1></body></html>");
    // Closing writes out the buffered text before the viewer opens the same file.
    file.close();

    // The cast is unchecked and holds only while no ScriptedViewer is registered.
    auto *real = static_cast<InProcessHelpViewer *>(&HelpViewerService::instance());
    QWidget mainWindow;
    mainWindow.show();
    runHelpCommand(&mainWindow);
    QVERIFY(real->viewer());
    QCOMPARE(real->viewer()->parentWidget(), &mainWindow);
    QVERIFY(real->viewer()->isVisible());
    QVERIFY(real->viewer()->browser()->toPlainText().contains(QLatin1String("Quarrix Help")));

    FrmNfo *nfo = FrmNfo::showInstance();
    HelpViewer *first = real->viewer();
    // Asks for help from the credits window, so the existing viewer must move from mainWindow to
    // nfo as its parent.
    nfo->cmdHelp->click();
    QCOMPARE(real->viewer(), first); // the same viewer, brought forward
    QCOMPARE(real->viewer()->parentWidget(), nfo);
    nfo->close();
    // No event loop runs here, so the deferred deletion is carried out by hand. oneCreditsWindow
    // starts by requiring that no FrmNfo exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestHelp::viewerTellsAMissingFile() {
    HelpViewer viewer(nullptr);
    // The result is false, but the page itself names the path and the reason. That is why
    // failureRecord expects no dialog when a topic is merely not shown.
    QVERIFY(!viewer.showContents(QStringLiteral("/nonexistent/quarrix.hlp")));
    const QString text = viewer.browser()->toPlainText();
    QVERIFY(text.contains(QLatin1String("/nonexistent/quarrix.hlp")));
    QVERIFY(text.contains(QLatin1String("cannot be opened")));
}

void TestHelp::oneCreditsWindow() {
    QVERIFY(!FrmNfo::instance());
    FrmNfo *first = FrmNfo::showInstance();
    QCOMPARE(FrmNfo::showInstance(), first); // "&NFO" again, or "About Quarrix"
    // The application has no focus widget while none of its windows is active, as can happen on a
    // test platform; the window's own focus widget is checked then.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : first->focusWidget(), first->cmdOk2);
    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(first->isVisible()); // Esc does nothing
    first->resize(600, 500);
    const QRect closeAt = first->cmdOk2->geometry();
    // The window has just grown to 600 by 500, yet the button keeps its place.
    QCOMPARE(closeAt.topLeft(), QPoint(232, 248)); // nothing follows the size
    first->cmdOk2->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!FrmNfo::instance());
    FrmNfo *fresh = FrmNfo::showInstance();
    // The new window has its initial size again, not the 600 by 500 given to the one before.
    QCOMPARE(fresh->size(), QSize(318, 285));
    QCOMPARE(fresh->focusWidget(), fresh->cmdOk2);
    fresh->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
