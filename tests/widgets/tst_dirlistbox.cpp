#include "common/memoryfolder.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/dirlistmodel.h"
#include "platform/widgets/drivelistbox.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using quarrix::DirListBox;
using quarrix::DirListModel;
using quarrix::DriveListBox;

namespace {

QStringList lineTexts(const DirListBox &box) {
    QStringList out;
    for (int r = 0; r < box.model()->rowCount(); ++r)
        out.append(box.model()->index(r, 0).data().toString());
    return out;
}

int row(const DirListBox &box, const QString &text) { return int(lineTexts(box).indexOf(text)); }

// The lines above the sub-folders: "/" and every component of the path.
QStringList chainOf(const QString &path) {
    QStringList chain{QStringLiteral("/")};
    chain += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return chain;
}

} // namespace

class TestDirListBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensCurrentDirectoryAtFirst();
    void linesOfTheOpenFolder();
    void pathForm_data();
    void pathForm();
    void changedOncePerChange_data();
    void changedOncePerChange();
    void enterOnTheOpenFolderIsTheWindows();
    void driveTextOpensDrivesCurrentFolder();
    void refreshPicksUpNewFolders();
    void unreadableFolderKeepsTheOldOne_data();
    void unreadableFolderKeepsTheOldOne();
    void twentyThousandSubFolders();

private:
    QString at(const QString &relative) const { return tmp_.path() + QLatin1Char('/') + relative; }
    QTemporaryDir tmp_;
};

void TestDirListBox::initTestCase() {
    QVERIFY(tmp_.isValid());
    for (const char *d :
         {"tree/charlie", "tree/alpha/inner", "tree/Beta", "tree/.hidden", "tree/bravo", "vol/a/deep", "vol/b"})
        QVERIFY(QDir().mkpath(at(QString::fromLatin1(d))));
    QFile file(at("tree/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(at("tree/alpha"), at("tree/linked")));
    QVERIFY(QFile::link(at("tree/file.txt"), at("tree/filelink")));
    QVERIFY(QFile::link(at("tree/gone"), at("tree/dangling")));
}

void TestDirListBox::opensCurrentDirectoryAtFirst() {
    DirListBox box;
    QCOMPARE(box.path(), QDir::currentPath());
    QVERIFY(box.uniformItemSizes());
}

void TestDirListBox::linesOfTheOpenFolder() {
    DirListBox box;
    QVERIFY(box.setPath(at("tree")));
    const QStringList chain = chainOf(at("tree"));
    // Sorted without regard to case; hidden folders, files and links to
    // anything but a folder left out.
    QCOMPARE(lineTexts(box), (chain + QStringList{"alpha", "Beta", "bravo", "charlie", "linked"}));

    const QAbstractItemModel *m = box.model();
    const int open = int(chain.size()) - 1;
    QCOMPARE(box.currentIndex().row(), open);
    const qint64 openIcon = m->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    const qint64 closedIcon = m->index(open + 1, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    QVERIFY(openIcon != closedIcon);
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        QCOMPARE(i.data(DirListModel::DepthRole).toInt(), std::min(r, open + 1));
        QCOMPARE(i.data(Qt::DecorationRole).value<QIcon>().cacheKey(), r <= open ? openIcon : closedIcon);
    }
    QCOMPARE(m->index(0, 0).data(DirListModel::PathRole).toString(), QStringLiteral("/"));
    QCOMPARE(m->index(open, 0).data(DirListModel::PathRole).toString(), at("tree"));
    QCOMPARE(m->index(open + 2, 0).data(DirListModel::PathRole).toString(), at("tree/Beta"));
}

void TestDirListBox::pathForm_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("firstLines");

    QTest::newRow("root") << "/"
                          << "/" << QStringList{"/"};
    QTest::newRow("root twice") << "//"
                                << "/" << QStringList{"/"};
    QTest::newRow("below root") << "/tmp"
                                << "/tmp" << QStringList{"/", "tmp"};
    QTest::newRow("trailing separator") << at("tree/alpha/") << at("tree/alpha") << chainOf(at("tree/alpha"));
    QTest::newRow("dot dot") << at("tree/alpha/../Beta") << at("tree/Beta") << chainOf(at("tree/Beta"));
    QTest::newRow("doubled separators") << at("tree//alpha") << at("tree/alpha") << chainOf(at("tree/alpha"));
}

void TestDirListBox::pathForm() {
    QFETCH(QString, given);
    QFETCH(QString, path);
    QFETCH(QStringList, firstLines);

    DirListBox box;
    QVERIFY(box.setPath(given));
    QCOMPARE(box.path(), path);
    QCOMPARE(lineTexts(box).mid(0, firstLines.size()), firstLines);
    QCOMPARE(box.currentIndex().row(), firstLines.size() - 1);
}

enum class Action { DoubleClick, Enter, Click, SetPath, Refresh };
Q_DECLARE_METATYPE(Action)

void TestDirListBox::changedOncePerChange_data() {
    QTest::addColumn<QString>("start"); // below the temporary folder
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("target"); // a line's text, or a folder for SetPath
    QTest::addColumn<QString>("path");   // open afterwards
    QTest::addColumn<int>("changes");

    QTest::newRow("double click on a sub-folder") << "tree" << Action::DoubleClick << "Beta"
                                                  << "tree/Beta" << 1;
    QTest::newRow("double click on an ancestor") << "vol/a" << Action::DoubleClick << "vol"
                                                 << "vol" << 1;
    QTest::newRow("double click on the open folder") << "vol/a" << Action::DoubleClick << "a"
                                                     << "vol/a" << 0;
    QTest::newRow("enter on a sub-folder") << "tree" << Action::Enter << "linked"
                                           << "tree/linked" << 1;
    QTest::newRow("enter on an ancestor") << "tree/alpha" << Action::Enter << "tree"
                                          << "tree" << 1;
    QTest::newRow("enter on the open folder") << "tree/alpha" << Action::Enter << "alpha"
                                              << "tree/alpha" << 0;
    QTest::newRow("click only highlights") << "tree" << Action::Click << "charlie"
                                           << "tree" << 0;
    QTest::newRow("set another folder") << "tree" << Action::SetPath << "vol/b"
                                        << "vol/b" << 1;
    QTest::newRow("set the open folder") << "tree" << Action::SetPath << "tree"
                                         << "tree" << 0;
    QTest::newRow("set the open folder, other spelling") << "tree" << Action::SetPath << "tree/./"
                                                         << "tree" << 0;
    QTest::newRow("refresh") << "tree" << Action::Refresh << ""
                             << "tree" << 0;
}

void TestDirListBox::changedOncePerChange() {
    QFETCH(QString, start);
    QFETCH(Action, action);
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFETCH(int, changes);

    DirListBox box;
    box.resize(300, 800);
    QVERIFY(box.setPath(at(start)));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QStringList seen; // path() as each handler saw it
    connect(&box, &DirListBox::changed, this, [&] { seen.append(box.path()); });

    if (action == Action::SetPath) {
        QVERIFY(box.setPath(at(target)));
    } else if (action == Action::Refresh) {
        box.refresh();
    } else {
        const int r = row(box, target);
        QVERIFY2(r >= 0, qPrintable(target));
        const QModelIndex index = box.model()->index(r, 0);
        const QPoint point = box.visualRect(index).center();
        if (action == Action::DoubleClick) {
            // What a mouse sends: a click, then the second press as a double click.
            QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, point);
            QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, point);
            QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, point);
        } else if (action == Action::Click) {
            QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, point);
            QCOMPARE(box.currentIndex().row(), r);
        } else {
            box.setCurrentIndex(index);
            QTest::keyClick(&box, Qt::Key_Return);
        }
    }
    QCOMPARE(box.path(), at(path));
    QCOMPARE(seen.size(), changes);
    if (changes)
        QCOMPARE(seen.first(), at(path));
}

// A window that answers Enter itself, with its default button.
class EnterWindow : public QWidget {
public:
    int enters = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return)
            ++enters;
    }
};

void TestDirListBox::enterOnTheOpenFolderIsTheWindows() {
    EnterWindow window;
    auto *box = new DirListBox(&window);
    QVERIFY(box->setPath(at("tree")));
    const int open = box->currentIndex().row();

    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(window.enters, 1);
    QCOMPARE(box->path(), at("tree"));

    box->setCurrentIndex(box->model()->index(open + 1, 0));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(window.enters, 1);
    QCOMPARE(box->path(), at("tree/alpha"));
}

void TestDirListBox::driveTextOpensDrivesCurrentFolder() {
    DriveListBox drives(QStringList{QStringLiteral("/"), at("vol/a"), at("vol/b")});
    const QString a = drives.itemText(1), b = drives.itemText(2);
    drives.setCurrentFolder(at("vol/a/deep"));

    DirListBox box;
    box.setDrives(drives.drives());
    QVERIFY(box.setPath(at("tree")));
    QSignalSpy changed(&box, &DirListBox::changed);

    drives.setDrive(a);
    QVERIFY(box.setPath(drives.drive()));
    QCOMPARE(box.path(), at("vol/a/deep"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(box.setPath(b));
    QCOMPARE(box.path(), at("vol/b"));
    QCOMPARE(changed.count(), 2);
    // The root's own path is a folder, not the drive.
    QVERIFY(box.setPath(at("vol/a")));
    QCOMPARE(box.path(), at("vol/a"));
    // A drive whose current folder has gone opens at its root.
    QVERIFY(box.setPath(at("vol/b")));
    QVERIFY(QDir().mkpath(at("vol/b/brief")));
    drives.setCurrentFolder(at("vol/b/brief"));
    QVERIFY(QDir().rmdir(at("vol/b/brief")));
    QVERIFY(box.setPath(a));
    QVERIFY(box.setPath(b));
    QCOMPARE(box.path(), at("vol/b"));
    QCOMPARE(changed.count(), 6);
}

void TestDirListBox::refreshPicksUpNewFolders() {
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/m")));
    DirListBox box;
    QVERIFY(box.setPath(dir.path()));
    const int open = box.currentIndex().row();
    box.setCurrentIndex(box.model()->index(open + 1, 0)); // "m" highlighted
    QSignalSpy changed(&box, &DirListBox::changed);

    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/A")));
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/z")));
    QCOMPARE(lineTexts(box).mid(open + 1), QStringList{"m"});
    box.refresh();
    QCOMPARE(lineTexts(box).mid(open + 1), (QStringList{"A", "m", "z"}));
    QCOMPARE(box.path(), dir.path());
    QCOMPARE(box.currentIndex().data().toString(), QStringLiteral("m"));
    QCOMPARE(changed.count(), 0);

    QVERIFY(QDir().rmdir(dir.path() + QStringLiteral("/m")));
    box.refresh();
    QCOMPARE(lineTexts(box).mid(open + 1), (QStringList{"A", "z"}));
    QCOMPARE(changed.count(), 0);
}

void TestDirListBox::unreadableFolderKeepsTheOldOne_data() {
    QTest::addColumn<QString>("given");
    QTest::newRow("missing") << at("tree/nothing");
    QTest::newRow("missing below a file") << at("tree/file.txt/x");
    QTest::newRow("a file") << at("tree/file.txt");
    QTest::newRow("a link to a file") << at("tree/filelink");
    QTest::newRow("a dangling link") << at("tree/dangling");
    QTest::newRow("not readable") << at("locked");
    QTest::newRow("an unknown drive text") << QStringLiteral("/nowhere [nothing]");
    QTest::newRow("empty") << QString();
}

void TestDirListBox::unreadableFolderKeepsTheOldOne() {
    QFETCH(QString, given);
    if (given == at("locked")) {
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        QVERIFY(QDir().mkpath(given));
        QVERIFY(::chmod(QFile::encodeName(given).constData(), 0) == 0);
    }
    DirListBox box;
    QVERIFY(box.setPath(at("tree")));
    const QStringList before = lineTexts(box);
    QSignalSpy changed(&box, &DirListBox::changed);

    QVERIFY(!box.setPath(given));
    QCOMPARE(box.path(), at("tree"));
    QCOMPARE(lineTexts(box), before);
    QCOMPARE(changed.count(), 0);
    if (given == at("locked"))
        ::chmod(QFile::encodeName(given).constData(), 0700);
}

void TestDirListBox::twentyThousandSubFolders() {
    const auto holder = quarrix::test::memoryTemporaryDir();
    const QTemporaryDir &dir = *holder;
    const int n = 20000;
    const auto nameOf = [&](int i) {
        return QFile::encodeName(dir.path()) + "/d" + QByteArray::number(i).rightJustified(5, '0');
    };
    for (int i = n - 1; i >= 0; --i)
        QVERIFY(::mkdir(nameOf(i).constData(), 0700) == 0);
    QVERIFY(::mkdir(QFile::encodeName(dir.path() + QStringLiteral("/.dot")).constData(), 0700) == 0);

    DirListBox box;
    QVERIFY(box.setPath(dir.path()));
    const int open = int(chainOf(dir.path()).size()) - 1;
    const QAbstractItemModel *m = box.model();
    QCOMPARE(m->rowCount(), open + 1 + n);
    for (int i = 0; i < n; ++i) {
        const QString expected = QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'));
        if (m->index(open + 1 + i, 0).data().toString() != expected)
            QFAIL(qPrintable(QStringLiteral("line %1 is not %2").arg(open + 1 + i).arg(expected)));
    }
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QModelIndex last = m->index(m->rowCount() - 1, 0);
    box.scrollTo(last);
    QVERIFY(box.viewport()->rect().contains(box.visualRect(last)));
    QCOMPARE(box.indexAt(box.visualRect(last).center()), last);
}

QTEST_MAIN(TestDirListBox)
#include "tst_dirlistbox.moc"
