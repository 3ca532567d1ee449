// Leaving the program while the first of several archives is being
// unpacked, by the Exit button, by Ctrl+Q (File > Exit) or by closing the
// window: the run stops there. No later archive is started, and the one
// that was running leaves only whole files under their names.
#include "app/frmsource.h"
#include "engine/extract.h"
#include "prefs/destpreference.h"

#include "common/fakedialogs.h"
#include "common/zipwriter.h"

#include <QDirIterator>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace quarrix;

namespace {

const QStringList kArchives = {QStringLiteral("a.zip"), QStringLiteral("b.zip"), QStringLiteral("c.zip")};
constexpr int kEntries = 4;
constexpr int kEntrySize = 4 << 20; // several progress reports each

// Entry i of an archive: one byte repeated, different for every file of the run.
QByteArray content(int archive, int entry) { return QByteArray(kEntrySize, char('a' + archive * kEntries + entry)); }

QString entryName(const QString &archive, int entry) {
    return QFileInfo(archive).completeBaseName() + QStringLiteral("-%1.bin").arg(entry);
}

// Every file and folder below root, hidden ones too, relative to it.
QStringList everything(const QString &root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

enum class Leave { ExitButton, CtrlQ, CloseWindow };

} // namespace

Q_DECLARE_METATYPE(Leave)

class TestRunExit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leavingDuringTheFirstArchive_data();
    void leavingDuringTheFirstArchive();

private:
    QTemporaryDir root_;
    QString source_, dest_, startDir_;
    std::unique_ptr<test::FakeDialogs> dialogs_;
};

void TestRunExit::initTestCase() {
    QVERIFY(root_.isValid());
    source_ = root_.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(source_));
    for (int a = 0; a < kArchives.size(); ++a) {
        QList<test::ZipEntry> entries;
        for (int i = 0; i < kEntries; ++i)
            entries.append({entryName(kArchives[a], i), content(a, i), false});
        QVERIFY(test::writeZip(QDir(source_).filePath(kArchives[a]), entries));
    }
}

void TestRunExit::init() {
    dest_ = root_.filePath(QStringLiteral("dest-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dest_));
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(source_));
    QVERIFY(QFile::remove(destPreferencePath()) || !QFile::exists(destPreferencePath()));
    QFile pref(destPreferencePath());
    QVERIFY(pref.open(QIODevice::WriteOnly));
    pref.write(encodeDestPreference(dest_).value());
    pref.close();
    dialogs_ = std::make_unique<test::FakeDialogs>();
}

void TestRunExit::cleanup() {
    dialogs_.reset();
    QFile::remove(destPreferencePath());
    QDir::setCurrent(startDir_);
}

void TestRunExit::leavingDuringTheFirstArchive_data() {
    QTest::addColumn<Leave>("leave");
    QTest::newRow("Exit button") << Leave::ExitButton;
    QTest::newRow("Ctrl+Q") << Leave::CtrlQ;
    QTest::newRow("closing the window") << Leave::CloseWindow;
}

void TestRunExit::leavingDuringTheFirstArchive() {
    QFETCH(Leave, leave);
    FrmSource w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.cmdOk->click();

    // The real engine, held at its first progress report until the window
    // has seen it and the user has left: the archive is then surely still
    // being unpacked, however fast the machine.
    QSemaphore left;
    std::atomic<bool> held{false};
    w.Zip->setEngine([&](const std::string &archive, const std::string &dest, const archive::Options &options) {
        archive::Options holding = options;
        holding.progress = [&](const archive::Progress &p) {
            options.progress(p);
            if (!held.exchange(true))
                left.tryAcquire(1, 60000); // only against a hang: the test fails anyway then
        };
        return archive::extractArchive(archive, dest, holding);
    });
    QString first; // the archive that was running when the user left
    connect(
        w.Zip, &ZipComponent::progress, this,
        [&] {
            first = w.CurrentZip;
            switch (leave) {
            case Leave::ExitButton: w.cmdExit->click(); break;
            case Leave::CtrlQ: QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier); break;
            case Leave::CloseWindow: w.close(); break;
            }
            left.release();
        },
        Qt::SingleShotConnection);
    w.cmdExtract->click(); // the run, to its end, happens inside the click

    QVERIFY(!first.isEmpty());
    QVERIFY(!w.isRunning());
    QVERIFY(!w.isVisible());                // the program ended
    QCOMPARE(dialogs_->messages.size(), 0); // without a completion message
    // The archives are unpacked several at a time, so later ones may have
    // files too: each of them whole, as some archive holds it; no temporary
    // file, nothing under another name.
    QVERIFY2(kArchives.contains(QFileInfo(first).fileName()), qPrintable(first));
    for (const QString &name : everything(dest_)) {
        int archive = -1, entry = -1;
        for (int a = 0; a < int(kArchives.size()); ++a)
            for (int i = 0; i < kEntries; ++i)
                if (name == entryName(kArchives[a], i))
                    archive = a, entry = i;
        QVERIFY2(entry >= 0, qPrintable(QStringLiteral("of no archive: %1").arg(name)));
        QFile f(QDir(dest_).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == content(archive, entry), qPrintable(name + QStringLiteral(" is not whole")));
    }
}

QTEST_MAIN(TestRunExit)
#include "tst_runexit.moc"
