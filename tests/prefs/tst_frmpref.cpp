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
    void readOnlyProgramFolderStoresInTheUsersFolder();

private:
    QTemporaryDir root_;
    QString startDir_;
    QString here_, other_;
    std::unique_ptr<QWidget> main_;
    std::unique_ptr<test::FakeDialogs> dialogs_;
};

void TestFrmPref::init() {
    startDir_ = QDir::currentPath();
    here_ = root_.filePath(QStringLiteral("here"));
    other_ = root_.filePath(QStringLiteral("here/other"));
    QVERIFY(QDir().mkpath(other_));
    QVERIFY(QDir::setCurrent(here_));
    QFile::remove(destPreferencePath());
    FrmPref::PrefPath.clear(); // a fresh program
    main_ = std::make_unique<QWidget>();
    main_->setWindowTitle(QStringLiteral("main"));
    main_->show();
    dialogs_ = std::make_unique<test::FakeDialogs>();
}

void TestFrmPref::cleanup() {
    FrmPref::unload();
    dialogs_.reset();
    main_.reset();
    QFile::remove(destPreferencePath());
    QDir::setCurrent(startDir_);
}

void TestFrmPref::opensInTheRestingLayout() {
    FrmPref *pref = FrmPref::open(main_.get());
    QVERIFY(QTest::qWaitForWindowActive(pref));
    QVERIFY(!main_->isVisible());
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
    QVERIFY(main_->isVisible());
    QVERIFY(!pref->isVisible());
    QCOMPARE(FrmPref::instance(), pref); // hidden, still loaded
}

void TestFrmPref::checkingTheBoxSwitchesTheLayout() {
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    QVERIFY(!pref->imgVantor->isVisible());
    QVERIFY(pref->dirPref->isVisible());
    QVERIFY(pref->cmdSetPref->isVisible());
    QVERIFY(!pref->cmdDone->isVisible());
    // Enter, with the check box focused, is the default button "&Set Path".
    pref->chkDefault->setFocus();
    QTest::keyClick(pref->chkDefault, Qt::Key_Return);
    QCOMPARE(stored(), std::optional<QString>(here_));
    pref->chkDefault->click(); // cleared again: the resting layout; the file stays
    QVERIFY(pref->imgVantor->isVisible());
    QVERIFY(pref->cmdDone->isVisible());
    QCOMPARE(stored(), std::optional<QString>(here_));
}

void TestFrmPref::setPathAtOnceStoresTheListedFolder() {
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(here_));
    QCOMPARE(FrmPref::PrefPath, here_);
    QVERIFY(pref->chkDefault->isChecked());
    QVERIFY(pref->dirPref->isVisible());
    QVERIFY(pref->cmdDone->isVisible());
    QVERIFY(!pref->cmdSetPref->isVisible());
}

void TestFrmPref::afterSetPathAnotherFolderIsNotStored() {
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QVERIFY(pref->dirPref->setPath(other_));
    QCOMPARE(FrmPref::PrefPath, other_);
    QVERIFY(!pref->cmdSetPref->isVisible());
    QCOMPARE(stored(), std::optional<QString>(here_));
    // Clearing and checking the box again offers "&Set Path" once more.
    pref->chkDefault->click();
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(other_));
}

void TestFrmPref::doneAndOpenAgainKeepsEverything() {
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    QVERIFY(pref->dirPref->setPath(other_));
    pref->move(pref->pos() + QPoint(40, 30));
    const QPoint where = pref->pos();
    pref->cmdSetPref->click();
    pref->cmdDone->click();
    QVERIFY(main_->isVisible());

    QCOMPARE(FrmPref::open(main_.get()), pref);
    QVERIFY(!main_->isVisible());
    QCOMPARE(pref->pos(), where);
    QVERIFY(pref->chkDefault->isChecked());
    QCOMPARE(pref->dirPref->path(), other_);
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
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    QVERIFY(pref->dirPref->setPath(other_));
    if (closedThroughFrame) {
        pref->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        pref->cmdDone->click();
        FrmPref::unload();
    }
    QVERIFY(!FrmPref::instance());

    QVERIFY(QDir::setCurrent(root_.path())); // the run made another folder current
    pref = FrmPref::open(main_.get());
    QVERIFY(!pref->chkDefault->isChecked()); // a fresh load
    QCOMPARE(pref->dirPref->path(), root_.path());
    pref->chkDefault->click();
    pref->cmdSetPref->click();
    QCOMPARE(stored(), std::optional<QString>(root_.path()));
}

void TestFrmPref::closingThroughTheFrameBringsTheMainWindowBack() {
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    closeThroughFrame(pref);
    QVERIFY(main_->isVisible());
    QVERIFY(!FrmPref::instance());
    pref = FrmPref::open(main_.get());
    QVERIFY(!pref->chkDefault->isChecked());
}

namespace {

// Points the user's configuration folder at folder for one test.
class UserConfigFolder {
public:
    explicit UserConfigFolder(const QString &folder)
        : had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), saved_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", folder.toUtf8());
    }
    ~UserConfigFolder() {
        if (had_)
            qputenv("XDG_CONFIG_HOME", saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    bool had_;
    QByteArray saved_;
};

// A configuration folder, with its quarrix folder, that the user the
// read-only checks run as (nobody, when the tests run as root) may write.
QString openConfigFolder(const QTemporaryDir &root) {
    const QString config = root.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/quarrix"));
    const auto all = QFileDevice::Permissions(0x7777);
    QFile::setPermissions(root.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(config, all);
    QFile::setPermissions(config + QStringLiteral("/quarrix"), all);
    return config;
}

} // namespace

// Neither the program's folder nor the user's can be written: Set Path tells
// why and the default stored before stays.
void TestFrmPref::unwritableProgramFolder() {
    QVERIFY(storeDestPreference(destPreferencePath(), QStringLiteral("/earlier")));
    QTemporaryDir root;
    const QString config = openConfigFolder(root);
    UserConfigFolder user(config);
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList readOnly{programFolder, config + QStringLiteral("/quarrix")};
    QVERIFY(test::withReadOnlyFolders(readOnly, [&] {
        pref->cmdSetPref->click();
        // Told why; "&Set Path" stays for another try; the window stays usable.
        return dialogs_->messages.size() == 1 && dialogs_->messages[0].text.contains(destPreferencePath())
            && pref->cmdSetPref->isVisible() && pref->isVisible();
    }));
    QCOMPARE(stored(), std::optional<QString>(QStringLiteral("/earlier")));
    QVERIFY(!QFile::exists(config + QStringLiteral("/quarrix/Pref.dat")));
}

// An installed program's folder cannot be written: Set Path stores the
// folder in the user's configuration folder, and the next run reads it there.
void TestFrmPref::readOnlyProgramFolderStoresInTheUsersFolder() {
    QTemporaryDir root;
    const QString config = openConfigFolder(root);
    UserConfigFolder user(config);
    FrmPref *pref = FrmPref::open(main_.get());
    pref->chkDefault->click();
    const QString listed = pref->dirPref->path();
    const QString programFolder = QCoreApplication::applicationDirPath();
    QVERIFY(test::withReadOnlyFolder(programFolder, [&] {
        pref->cmdSetPref->click();
        return dialogs_->messages.isEmpty() && pref->cmdDone->isVisible() && !pref->cmdSetPref->isVisible()
            && loadDestPreference(destPreferenceFolders()) == std::optional<QString>(listed);
    }));
    QCOMPARE(loadDestPreference(config + QStringLiteral("/quarrix/Pref.dat")), std::optional<QString>(listed));
    QVERIFY(!QFile::exists(destPreferencePath())); // none beside the program
}

QTEST_MAIN(TestFrmPref)
#include "tst_frmpref.moc"
