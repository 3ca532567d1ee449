// Finding the file manager: through its desktop entry, by absolute path,
// never from the folders a hostile archive folder could plant a program in.
#include "platform/process/filebrowser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarrix;

namespace {

// Builds a small folder tree and checks which program findFileBrowser picks from it. Each row of
// lookup_data gives the desktop entry's content and the order of the search path; lookup() writes
// the entry into "apps" and an executable "fm" into both "sys" and "planted", then compares the
// program's path and name with the row. As the two programs are alike, only their folder can
// decide between them.
void writeFile(const QString &path, const QByteArray &content, bool executable = false) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

} // namespace

class TestFileBrowser : public QObject {
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
};

void TestFileBrowser::lookup_data() {
    QTest::addColumn<QByteArray>("desktopEntry");
    QTest::addColumn<QStringList>("pathOrder"); // which of "sys", "planted", "." come first on the search path
    QTest::addColumn<QString>("expectedDir");   // "sys", "planted" or "" (none)
    QTest::addColumn<QString>("expectedName");

    // The program expected is plain "fm", so the option and the %U must not become part of the
    // name searched for.
    const QByteArray plain = "[Desktop Entry]\nName=Files\nExec=fm --new-window %U\n";
    QTest::newRow("found on the search path") << plain << QStringList{"sys"} << "sys"
                                              << "Files";
    // The planted folder comes first here, so taking the first match would give the wrong program.
    QTest::newRow("planted program in an excluded folder is passed over")
        << plain << QStringList{"planted", "sys"} << "sys"
        << "Files";
    QTest::newRow("relative entry of the search path is passed over") << plain << QStringList{".", "sys"} << "sys"
                                                                      << "Files";
    QTest::newRow("only a planted one: none found") << plain << QStringList{"planted"} << ""
                                                    << "";
    // The action group stands first and names "Other", so taking the first Name or Exec in the
    // file would fail. The quotes around "fm" must also come off before the search.
    QTest::newRow("name from the main group only")
        << QByteArray("[Desktop Action x]\nName=Other\nExec=other\n[Desktop Entry]\nName=Files\nExec=\"fm\"\n")
        << QStringList{"sys"} << "sys"
        << "Files";
    // A name alone is not enough: without a command nothing counts as found.
    QTest::newRow("entry without Exec") << QByteArray("[Desktop Entry]\nName=Files\n") << QStringList{"sys"} << ""
                                        << "";
}

void TestFileBrowser::lookup() {
    QFETCH(QByteArray, desktopEntry);
    QFETCH(QStringList, pathOrder);
    QFETCH(QString, expectedDir);
    QFETCH(QString, expectedName);

    QTemporaryDir root;
    QDir top(root.path());
    for (const char *sub : {"apps", "sys", "planted"})
        QVERIFY(top.mkdir(QString::fromLatin1(sub)));
    writeFile(top.filePath(QStringLiteral("apps/fm.desktop")), desktopEntry);
    writeFile(top.filePath(QStringLiteral("sys/fm")), "#!/bin/sh\n", true);
    writeFile(top.filePath(QStringLiteral("planted/fm")), "#!/bin/sh\n", true);

    QStringList searchPath;
    // "." is passed on as it is, to stay relative; the other words become absolute folders below
    // the temporary root.
    for (const QString &p : pathOrder)
        searchPath << (p == QLatin1String(".") ? p : top.filePath(p));
    // The planted folder stands for the source folder and the program's own.
    const FileBrowser browser = findFileBrowser(QStringLiteral("fm.desktop"), {top.filePath(QStringLiteral("apps"))},
                                                searchPath, {top.filePath(QStringLiteral("planted"))});
    // Rows that expect nothing end here, so their expectedName is not compared.
    if (expectedDir.isEmpty()) {
        QVERIFY(!browser.found());
        return;
    }
    // The path is compared as text: "sys" must give the search path's own spelling of that folder
    // plus "/fm".
    QCOMPARE(browser.program, top.filePath(expectedDir + QStringLiteral("/fm")));
    QCOMPARE(browser.name, expectedName);
}

QTEST_GUILESS_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
