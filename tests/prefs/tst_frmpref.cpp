// The preferences window: its three states, its two layouts, Set Path, and
// PrefPath outliving the window.
#include "prefs/frmpref.h"

#include "platform/widgets/dirlistbox.h"
#include "prefs/destpreference.h"

#include "common/fakedialogs.h"
#include "common/readonlyfolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarrix;

namespace {

std::optional<QString> stored() { return loadDestPreference(destPreferencePath()); }

void closeThroughFrame(QWidget *window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestFrmPref : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensInTheRestingLayout();
    void checkingTheBoxSwitchesTheLayout();
    void setPathAtOnceStoresTheListedFolder();
    void afterSetPathAnotherFolderIsNotStored();
    void doneAndOpenAgainKeepsEverything();
    void aNewWindowStoresTheFolderItShows_data();
    void aNewWindowStoresTheFolderItShows();
    void closingThroughTheFrameBringsTheMainWindowBack();
    void unwritableProgramFolder();

private:
    QTemporaryDir m_root;
    QString m_startDir;
    QString m_here, m_other;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<test::FakeDialogs> m_dialogs;
};

void TestFrmPref::init() {
    m_startDir = QDir::currentPath();
    m_here = m_root.filePath(QStringLiteral("here"));
    m_other = m_root.filePath(QStringLiteral("here/other"));
    QVERIFY(QDir().mkpath(m_other));
    QVERIFY(QDir::setCurrent(m_here));
    QFile::remove(destPreferencePath());
    FrmPref::PrefPath.clear(); // a fresh program
    m_main = std::make_unique<QWidget>();
    m_main->setWindowTitle(QStringLiteral("main"));
    m_main->show();
    m_dialogs = std::make_unique<test::FakeDialogs>();
}

void TestFrmPref::cleanup() {
    FrmPref::unload();
    m_dialogs.reset();
    m_main.reset();
    QFile::remove(destPreferencePath());
    QDir::setCurrent(m_startDir);
}

void TestFrmPref::opensInTheRestingLayout() {
    FrmPref *pref = FrmPref::open(m_main.get());
    QVERIFY(QTest::qWaitForWindowActive(pref));
    QVERIFY(!m_main->isVisible());
    QCOMPARE(pref->windowTitle(), QStringLiteral("Set Preferences"));
    QCOMPARE(pref->size(), QSize(320, 216));
    QCOMPARE(pref->geometry().center(), pref->screen()->availableGeometry().center());
    QVERIFY(pref->imgVantor->isVisible());
    QVERIFY(pref->cmdDone->isVisible());
    QVERIFY(!pref->cmdSetPref->isVisible());
    QVERIFY(!pref->dirPref->isVisible());
    QVERIFY(!pref->chkDefault->isChecked());
    QCOMPARE(pref->chkDefault->text(), QStringLiteral("Specify the Default \"Unzip To\" Directory"));
    QCOMPARE(pref->chkTurbo->checkState(), Qt::PartiallyChecked);
    QVERIFY(!pref->chkTurbo->isEnabled());
    QCOMPARE(QApplication::focusWidget(), pref->cmdDone);
    // Enter on the focused "&Done" brings the main window back.
    QTest::keyClick(pref->cmdDone, Qt::Key_Return);
    QVERIFY(m_main->isVisible());
    QVERIFY(!pref->isVisible());
    QCOMPARE(FrmPref::instance(), pref); // hidden, still loaded
}

void TestFrmPref::checkingTheBoxSwitchesTheLayout() {
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    QVERIFY(!pref->imgVantor->isVisible());
    QVERIFY(pref->dirPref->isVisible());
    QVERIFY(pref->cmdSetPref->isVisible());
    QVERIFY(!pref->cmdDone->isVisible());
    // Enter, with the check box focused, is the default button "&Set Path".
    pref->chkDefault->setFocus();
    QTest::keyClick(pref->chkDefault, Qt::Key_Return);
    QCOMPARE(stored(), std::optional<QString>(m_here));
    pref->chkDefault->click(); // cleared again: the resting layout; the file stays
    QVERIFY(pref->imgVantor->isVisible());
    QVERIFY(pref->cmdDone->isVisible());
    QCOMPARE(stored(), std::optional<QString>(m_here));
}

void TestFrmPref::setPathAtOnceStoresTheListedFolder() {
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(m_here));
    QCOMPARE(FrmPref::PrefPath, m_here);
    QVERIFY(pref->chkDefault->isChecked());
    QVERIFY(pref->dirPref->isVisible());
    QVERIFY(pref->cmdDone->isVisible());
    QVERIFY(!pref->cmdSetPref->isVisible());
}

void TestFrmPref::afterSetPathAnotherFolderIsNotStored() {
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QVERIFY(pref->dirPref->setPath(m_other));
    QCOMPARE(FrmPref::PrefPath, m_other);
    QVERIFY(!pref->cmdSetPref->isVisible());
    QCOMPARE(stored(), std::optional<QString>(m_here));
    // Clearing and checking the box again offers "&Set Path" once more.
    pref->chkDefault->click();
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(m_other));
}

void TestFrmPref::doneAndOpenAgainKeepsEverything() {
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    QVERIFY(pref->dirPref->setPath(m_other));
    pref->move(pref->pos() + QPoint(40, 30));
    const QPoint where = pref->pos();
    pref->cmdSetPref->click();
    pref->cmdDone->click();
    QVERIFY(m_main->isVisible());

    QCOMPARE(FrmPref::open(m_main.get()), pref);
    QVERIFY(!m_main->isVisible());
    QCOMPARE(pref->pos(), where);
    QVERIFY(pref->chkDefault->isChecked());
    QCOMPARE(pref->dirPref->path(), m_other);
    QVERIFY(pref->cmdDone->isVisible());
}

// A window discarded (by the start of the run, or through its frame) and
// loaded again shows the current directory: "&Set Path" stores that one,
// not the folder the discarded window had open.
void TestFrmPref::aNewWindowStoresTheFolderItShows_data() {
    QTest::addColumn<bool>("closedThroughFrame");
    QTest::newRow("unloaded by the run") << false;
    QTest::newRow("closed through its frame") << true;
}

void TestFrmPref::aNewWindowStoresTheFolderItShows() {
    QFETCH(bool, closedThroughFrame);
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    QVERIFY(pref->dirPref->setPath(m_other));
    if (closedThroughFrame) {
        pref->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        pref->cmdDone->click();
        FrmPref::unload();
    }
    QVERIFY(!FrmPref::instance());

    QVERIFY(QDir::setCurrent(m_root.path())); // the run made another folder current
    pref = FrmPref::open(m_main.get());
    QVERIFY(!pref->chkDefault->isChecked()); // a fresh load
    QCOMPARE(pref->dirPref->path(), m_root.path());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(m_root.path()));
}

void TestFrmPref::closingThroughTheFrameBringsTheMainWindowBack() {
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    closeThroughFrame(pref);
    QVERIFY(m_main->isVisible());
    QVERIFY(!FrmPref::instance());
    pref = FrmPref::open(m_main.get());
    QVERIFY(!pref->chkDefault->isChecked());
}

void TestFrmPref::unwritableProgramFolder() {
    QVERIFY(storeDestPreference(destPreferencePath(), QStringLiteral("/earlier")));
    FrmPref *pref = FrmPref::open(m_main.get());
    pref->chkDefault->click();
    const QString programFolder = QCoreApplication::applicationDirPath();
    QVERIFY(test::withReadOnlyFolder(programFolder, [&] {
        pref->cmdSetPref->click();
        // Told why; "&Set Path" stays for another try; the window stays usable.
        return m_dialogs->messages.size() == 1 && m_dialogs->messages[0].text.contains(destPreferencePath())
            && pref->cmdSetPref->isVisible() && pref->isVisible();
    }));
    QCOMPARE(stored(), std::optional<QString>(QStringLiteral("/earlier")));
}

QTEST_MAIN(TestFrmPref)
#include "tst_frmpref.moc"
