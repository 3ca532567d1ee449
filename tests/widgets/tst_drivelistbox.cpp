#include "platform/widgets/drivelistbox.h"

#include <QAbstractItemView>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quarrix::DriveListBox;
using quarrix::DriveTable;

class TestDriveListBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void machineDrives();
    void userFileSystems_data();
    void userFileSystems();
    void driveOfPath_data();
    void driveOfPath();
    void currentFolderPerDrive();
    void driveChangedOnlyOnUserPickOfAnotherDrive();

private:
    // Three "volumes" in a temporary folder, one inside another.
    QString at(const QString &relative) const { return tmp_.path() + QLatin1Char('/') + relative; }
    QStringList volumes() const { return {QStringLiteral("/"), at("usb"), at("usb/inner"), at("disk")}; }
    QTemporaryDir tmp_;
};

void TestDriveListBox::initTestCase() {
    QVERIFY(tmp_.isValid());
    for (const char *d : {"usb/inner/deep", "usb/innerx", "disk/a"})
        QVERIFY(QDir().mkpath(at(QString::fromLatin1(d))));
}

void TestDriveListBox::machineDrives() {
    DriveListBox box;
    QVERIFY(box.count() >= 1);
    QCOMPARE(box.driveRoot(box.itemText(0)), QStringLiteral("/"));
    QVERIFY(box.itemText(0).startsWith(QLatin1Char('/')));
    for (int i = 0; i < box.count(); ++i) {
        const QString root = box.driveRoot(box.itemText(i));
        QVERIFY2(box.itemText(i).startsWith(root), qPrintable(box.itemText(i)));
        for (const char *pseudo : {"/proc", "/sys", "/dev"})
            QVERIFY2(root != QLatin1String(pseudo) && !root.startsWith(QLatin1String(pseudo) + QLatin1Char('/')),
                     qPrintable(root));
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
    }
    // Shown at first: the drive of the current directory, whose current
    // folder it is.
    const QString cwd = QDir::currentPath();
    const QString root = box.driveRoot(box.drive());
    QVERIFY(root == QLatin1String("/") || cwd == root || cwd.startsWith(root + QLatin1Char('/')));
    QCOMPARE(box.currentFolderOf(box.drive()), cwd);
}

void TestDriveListBox::userFileSystems_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("user");

    QTest::newRow("root disk") << QByteArray("ext4") << "/" << true;
    QTest::newRow("container root") << QByteArray("overlay") << "/" << true;
    QTest::newRow("home") << QByteArray("btrfs") << "/home" << true;
    QTest::newRow("efi") << QByteArray("vfat") << "/boot/efi" << true;
    QTest::newRow("stick") << QByteArray("exfat") << "/media/ann/STICK" << true;
    QTest::newRow("windows disk") << QByteArray("ntfs3") << "/mnt/c" << true;
    QTest::newRow("network") << QByteArray("nfs4") << "/net/srv" << true;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << "/home/ann/remote" << true;
    QTest::newRow("ram disk under /mnt") << QByteArray("tmpfs") << "/mnt/ram" << true;
    QTest::newRow("ram disk under /run/media") << QByteArray("tmpfs") << "/run/media/ann/ram" << true;
    QTest::newRow("proc") << QByteArray("proc") << "/proc" << false;
    QTest::newRow("sysfs") << QByteArray("sysfs") << "/sys" << false;
    QTest::newRow("devtmpfs") << QByteArray("devtmpfs") << "/dev" << false;
    QTest::newRow("devpts") << QByteArray("devpts") << "/dev/pts" << false;
    QTest::newRow("shm") << QByteArray("tmpfs") << "/dev/shm" << false;
    QTest::newRow("run") << QByteArray("tmpfs") << "/run" << false;
    QTest::newRow("tmp in memory") << QByteArray("tmpfs") << "/tmp" << false;
    QTest::newRow("cgroup") << QByteArray("cgroup") << "/sys/fs/cgroup/cpu" << false;
    QTest::newRow("cgroup2") << QByteArray("cgroup2") << "/sys/fs/cgroup" << false;
    QTest::newRow("snap") << QByteArray("squashfs") << "/snap/core/1" << false;
    QTest::newRow("docker layer") << QByteArray("overlay") << "/var/lib/docker/overlay2/x/merged" << false;
    QTest::newRow("automounter") << QByteArray("autofs") << "/net" << false;
    QTest::newRow("binfmt") << QByteArray("binfmt_misc") << "/proc/sys/fs/binfmt_misc" << false;
    QTest::newRow("tracefs") << QByteArray("tracefs") << "/sys/kernel/tracing" << false;
    QTest::newRow("ext4 under /dev") << QByteArray("ext4") << "/dev/something" << false;
}

void TestDriveListBox::userFileSystems() {
    QFETCH(QByteArray, type);
    QFETCH(QString, root);
    QFETCH(bool, user);
    QCOMPARE(DriveTable::isUserFileSystem(type, root), user);
}

void TestDriveListBox::driveOfPath_data() {
    QTest::addColumn<QString>("path"); // below the temporary folder, or absolute
    QTest::addColumn<QString>("root");

    QTest::newRow("mount itself") << "usb"
                                  << "usb";
    QTest::newRow("nested mount wins") << "usb/inner/deep"
                                       << "usb/inner";
    QTest::newRow("not by characters") << "usb/innerx"
                                       << "usb";
    QTest::newRow("trailing separator") << "usb/inner/"
                                        << "usb/inner";
    QTest::newRow("dot dot") << "usb/inner/../innerx"
                             << "usb";
    QTest::newRow("other") << "disk/a"
                           << "disk";
    QTest::newRow("outside every mount") << "/etc"
                                         << "/";
    QTest::newRow("next to a mount") << "usbx"
                                     << "/";
}

void TestDriveListBox::driveOfPath() {
    QFETCH(QString, path);
    QFETCH(QString, root);
    const auto absolute = [this](const QString &p) { return p.startsWith(QLatin1Char('/')) ? p : at(p); };

    DriveListBox box(volumes());
    box.showDriveOf(absolute(path));
    QCOMPARE(box.driveRoot(box.drive()), QDir::cleanPath(absolute(root)));
}

void TestDriveListBox::currentFolderPerDrive() {
    const QString cwd = QDir::currentPath();
    QList<DriveTable::Volume> vols = DriveTable::volumesAt(volumes());
    vols.append({cwd, QStringLiteral("here")});
    DriveListBox box(vols);
    const QString usb = box.itemText(1), inner = box.itemText(2), disk = box.itemText(3), here = box.itemText(4);
    QCOMPARE(usb, at("usb") + QStringLiteral(" [usb]"));
    QCOMPARE(here, cwd + QStringLiteral(" [here]"));

    // At first each drive is at its root, the current directory's at it.
    QCOMPARE(box.drive(), here);
    QCOMPARE(box.currentFolderOf(here), cwd);
    QCOMPARE(box.currentFolderOf(usb), at("usb"));
    QCOMPARE(box.currentFolderOf(disk), at("disk"));

    box.setCurrentFolder(at("usb/inner/deep"));
    QCOMPARE(box.currentFolderOf(inner), at("usb/inner/deep"));
    QCOMPARE(box.currentFolderOf(usb), at("usb"));
    box.setCurrentFolder(at("usb/innerx/"));
    QCOMPARE(box.currentFolderOf(usb), at("usb/innerx"));
    QCOMPARE(box.currentFolderOf(inner), at("usb/inner/deep"));
    box.setCurrentFolder(at("disk/a"));
    QCOMPARE(box.currentFolderOf(disk), at("disk/a"));
    QCOMPARE(box.currentFolderOf(usb), at("usb/innerx"));
    // Recording a folder neither shows its drive nor forgets the others.
    QCOMPARE(box.drive(), here);
    QCOMPARE(box.currentFolderOf(here), cwd);
    QCOMPARE(box.currentFolderOf(QStringLiteral("no such drive")), QString());

    // Lists sharing the drives share their current folders.
    DriveListBox other(box.drives());
    other.setCurrentFolder(at("disk"));
    QCOMPARE(box.currentFolderOf(disk), at("disk"));
}

void TestDriveListBox::driveChangedOnlyOnUserPickOfAnotherDrive() {
    DriveListBox box(volumes());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setDrive(box.itemText(1));
    QSignalSpy changed(&box, &DriveListBox::driveChanged);

    // The program showing a drive tells no one.
    box.setDrive(box.itemText(2));
    box.showDriveOf(at("disk"));
    QCOMPARE(box.drive(), box.itemText(3));
    QCOMPARE(changed.count(), 0);

    // The user moving to another drive with the keyboard.
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.drive(), box.itemText(2));
    QCOMPARE(changed.count(), 1);

    // The user picking the drive already shown from the open list.
    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    QCOMPARE(box.view()->currentIndex().row(), 2);
    QTest::keyClick(box.view(), Qt::Key_Return);
    QTRY_VERIFY(!box.view()->isVisible());
    QCOMPARE(box.drive(), box.itemText(2));
    QCOMPARE(changed.count(), 1);

    // ... and another one from it.
    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    QTest::keyClick(box.view(), Qt::Key_Down);
    QTest::keyClick(box.view(), Qt::Key_Return);
    QTRY_VERIFY(!box.view()->isVisible());
    QCOMPARE(box.drive(), box.itemText(3));
    QCOMPARE(changed.count(), 2);

    // Once the program has shown a drive, the user picking it is no change,
    // and picking the one shown before is.
    box.setDrive(box.itemText(0));
    emit box.activated(0);
    QCOMPARE(changed.count(), 2);
    box.setCurrentIndex(3);
    emit box.activated(3);
    QCOMPARE(changed.count(), 3);
}

QTEST_MAIN(TestDriveListBox)
#include "tst_drivelistbox.moc"
