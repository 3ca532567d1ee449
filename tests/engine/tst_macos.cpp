// Archives as macOS's own archiver (Finder's Compress, ditto) writes them:
// AppleDouble "._" files in __MACOSX and beside their files, .DS_Store
// files. Left out by default, named in the outcome and not failures, kept
// on request; the own-folder rule looks past them; a "._" file of the
// user's, without the AppleDouble magic, is kept.
#include "engine/support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quarrix::archive;
using support::Sandbox;

namespace {

// Writes the archive named by argv[1] with Python's zipfile, from
// [[name, base64 data, method], ...] on standard input; modes as a Mac's.
constexpr const char *kPythonWriter = R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data, method in json.load(sys.stdin):
        info = zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0))
        info.create_system = 3
        info.compress_type = method
        info.external_attr = (0o40755 << 16 | 0x10) if name.endswith('/') else 0o100644 << 16
        z.writestr(info, base64.b64decode(data))
)";

// The start of an AppleDouble file as macOS writes it: magic, version 2,
// "Mac OS X" filler, then its entries (here Finder info and a resource fork).
QByteArray appleDouble(qsizetype size = 4096) {
    // The header comes to 50 bytes: 8 of magic and version, 16 of filler, 2 for the entry count
    // and two entries of 12 each. That is why the first entry's offset reads 0x32.
    QByteArray a = QByteArray::fromHex("0005160700020000") + QByteArray("Mac OS X        ")
        + QByteArray::fromHex("0002"
                              "000000090000003200000EB0"
                              "00000002000000E200000000");
    // Fills up to the requested size: at the default 4096, 4046 bytes of text follow the header.
    // The seed is fixed, so a later call builds the same bytes and metadata() can compare against
    // them.
    a += support::seededText(size - a.size(), 7);
    return a;
}

// "name" or "name=kind": the bytes the entry holds, made from the kind.
QByteArray dataOf(const QString &recipe) {
    // A recipe splits at its first "=": "notes/._a.txt=ad-stored" gives the name "notes/._a.txt"
    // and the kind "ad-stored". Without an "=" the kind is empty and the last return below
    // applies.
    const QString name = recipe.section('=', 0, 0);
    const QString kind = recipe.section('=', 1);
    // Matched by prefix, so that "ad" and "ad-stored" hold the same bytes and differ just in how
    // they are compressed.
    if (kind.startsWith("ad"))
        return appleDouble(kind.endsWith("big") ? 3 << 20 : 4096);
    if (kind == "ds")
        return QByteArray::fromHex("000000014275643100001000") + QByteArray(200, '\0');
    if (kind == "empty")
        return {};
    // The first three bytes of the header appleDouble() writes: the start agrees, but the file
    // ends before the four-byte magic is complete.
    if (kind == "short")
        return QByteArray::fromHex("000516");
    if (kind == "big")
        return support::seededNoise(3 << 20, 11);
    // The text carries the entry's full name, so two files whose contents were exchanged would
    // fail the comparison. Folder entries hold nothing.
    return name.endsWith('/') ? QByteArray() : "the data of " + name.toUtf8();
}

// The archive of these entries, deflated unless the kind ends in "stored".
bool writeArchive(const QString &path, const QStringList &recipes) {
    // The data travels as base64 because JSON strings cannot carry arbitrary bytes. The array
    // keeps the order of the recipes, which becomes the order of the entries in the archive; the
    // expected leftOut lists rely on it.
    QJsonArray entries;
    for (const QString &recipe : recipes)
        entries.append(QJsonArray{recipe.section('=', 0, 0), QString::fromLatin1(dataOf(recipe).toBase64()),
                                  recipe.endsWith("stored") ? 0 : 8});
    // With -c the script comes from the argument list, which leaves standard input free for the
    // JSON; path arrives as sys.argv[1]. The methods 0 and 8 are zipfile's numbers for stored and
    // deflated.
    const support::Run r =
        support::run("python3", {"-c", kPythonWriter, path}, {}, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    // An exception in the script ends Python with a nonzero code, so a failed write shows up here
    // as false.
    return r.code == 0;
}

// Everything below root: "folder/" and "file", sorted.
QStringList onDisk(const QString &root) {
    QStringList out;
    // Hidden is needed because names starting with a dot are what these tests are about: without
    // it, a .DS_Store written by mistake would go unseen.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(root).relativeFilePath(path) + (QFileInfo(path).isDir() ? "/" : "");
    }
    // Directory order is not defined, so the list is sorted by character code: "." comes before
    // "_", and "_" before small letters. The expected disk lists must be written in that order, as
    // with "__MACOSX/" ahead of "photos/".
    out.sort();
    return out;
}

QStringList names(const std::vector<std::string> &v) {
    QStringList out;
    for (const std::string &s : v)
        out << QString::fromStdString(s);
    return out;
}

// A Finder archive of the folder photos.
const QStringList kFinderArchive{"photos/",
                                 "photos/a.jpg",
                                 "photos/.DS_Store=ds",
                                 "photos/sub/",
                                 "photos/sub/b.txt",
                                 "__MACOSX/",
                                 "__MACOSX/photos/",
                                 "__MACOSX/photos/._a.jpg=ad",
                                 "__MACOSX/photos/sub/",
                                 "__MACOSX/photos/sub/._b.txt=ad"};

} // namespace

// QTest runs a slot once for each row that the slot of the same name ending in _data adds.
// metadata() checks the library through its Outcome, driver() the command-line program through its
// exit code and messages.
class MacosTest : public QObject {
    Q_OBJECT

private slots:
    // A skip in initTestCase() skips all the tests of the class, so a machine without Python
    // reports a skip instead of failures.
    void initTestCase() {
        if (!support::haveTool("python3"))
            QSKIP("python3 is needed to write the archives");
    }

    void metadata_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("ownFolder");
        QTest::addColumn<QStringList>("disk");    // what is below the destination afterwards
        QTest::addColumn<QStringList>("leftOut"); // as the outcome names them
        QTest::addColumn<QString>("folder");      // made for the archive

        // What Finder's archive leaves on disk without its metadata, shared by the rows with and
        // without ownFolder.
        const QStringList photos{"photos/", "photos/a.jpg", "photos/sub/", "photos/sub/b.txt"};
        // Of the ten entries four reach the disk and three are named as left out. The other three
        // are the folder entries of __MACOSX, which are neither created nor named.
        QTest::newRow("Finder's archive: the metadata left out")
            << kFinderArchive << false << false << photos
            << QStringList{"photos/.DS_Store", "__MACOSX/photos/._a.jpg", "__MACOSX/photos/sub/._b.txt"} << "";
        QTest::newRow("Finder's archive, kept") << kFinderArchive << true << false
                                                << QStringList{"__MACOSX/",
                                                               "__MACOSX/photos/",
                                                               "__MACOSX/photos/._a.jpg",
                                                               "__MACOSX/photos/sub/",
                                                               "__MACOSX/photos/sub/._b.txt",
                                                               "photos/",
                                                               "photos/.DS_Store",
                                                               "photos/a.jpg",
                                                               "photos/sub/",
                                                               "photos/sub/b.txt"}
                                                << QStringList{} << "";
        QTest::newRow("own folder: one top-level folder past the metadata, straight in")
            << kFinderArchive << false << true << photos
            << QStringList{"photos/.DS_Store", "__MACOSX/photos/._a.jpg", "__MACOSX/photos/sub/._b.txt"} << "";
        // Once kept, __MACOSX counts as a second top-level folder beside photos, so both go into a
        // new one. It is called photos too, hence paths such as photos/photos/a.jpg.
        QTest::newRow("own folder, kept: two top-level folders, a folder of its own")
            << kFinderArchive << true << true
            << QStringList{"photos/",
                           "photos/__MACOSX/",
                           "photos/__MACOSX/photos/",
                           "photos/__MACOSX/photos/._a.jpg",
                           "photos/__MACOSX/photos/sub/",
                           "photos/__MACOSX/photos/sub/._b.txt",
                           "photos/photos/",
                           "photos/photos/.DS_Store",
                           "photos/photos/a.jpg",
                           "photos/photos/sub/",
                           "photos/photos/sub/b.txt"}
            << QStringList{} << "photos";
        // Without --sequesterRsrc, ditto puts them beside their files; a
        // top-level one then does not make the archive loose.
        QTest::newRow("._ files beside their files: by their magic, stored or deflated")
            << QStringList{"notes/",     "notes/a.txt",         "notes/._a.txt=ad-stored",   "notes/._todo",
                           "._notes=ad", "notes/._b.bin=adbig", "notes/._c.bin=adbig-stored"}
            << false << true << QStringList{"notes/", "notes/._todo", "notes/a.txt"}
            << QStringList{"notes/._a.txt", "._notes", "notes/._b.bin", "notes/._c.bin"} << "";
        QTest::newRow("._ files of the user's: too short, no magic, large")
            << QStringList{"._", "._short=short", "._empty=empty", "._data=big", "._data2=big-stored", "._x.txt"}
            << false << false << QStringList{"._", "._data", "._data2", "._empty", "._short", "._x.txt"}
            << QStringList{} << "";
        // "not__MACOSX" just ends in the special name and must stay: the whole folder name has to
        // match. The folder x has no entry of its own and held nothing but a .DS_Store, so it is
        // not created.
        QTest::newRow("__MACOSX at any depth, .DS_Store anywhere")
            << QStringList{"docs/",          "docs/r.txt",   "docs/__MACOSX/",   "docs/__MACOSX/._r.txt=ad",
                           "x/.DS_Store=ds", ".DS_Store=ds", "not__MACOSX/k.txt"}
            << false << false << QStringList{"docs/", "docs/r.txt", "not__MACOSX/", "not__MACOSX/k.txt"}
            << QStringList{"docs/__MACOSX/._r.txt", "x/.DS_Store", ".DS_Store"} << "";
        QTest::newRow("nothing but metadata, own folder: no folder made")
            << QStringList{"__MACOSX/", "__MACOSX/._a=ad", ".DS_Store=ds"} << false << true << QStringList{}
            << QStringList{"__MACOSX/._a", ".DS_Store"} << "";
    }

    void metadata() {
        QFETCH(QStringList, entries);
        QFETCH(bool, keep);
        QFETCH(bool, ownFolder);
        QFETCH(QStringList, disk);
        QFETCH(QStringList, leftOut);
        QFETCH(QString, folder);
        Sandbox box;
        const QString archive = box.dir.filePath("photos.zip");
        QVERIFY(writeArchive(archive, entries));
        box.remember();
        Options options;
        options.keepMacMetadata = keep;
        options.ownFolder = ownFolder;
        const Outcome o = support::extract(archive, box.dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        // Entries left out on purpose must not be counted as not extracted, even in the rows where
        // leftOut has names.
        QCOMPARE(o.entriesNotExtracted, 0u);
        QCOMPARE(names(o.leftOut), leftOut);
        QCOMPARE(QString::fromStdString(o.folder), folder);
        // The whole tree is compared, so a stray file or an empty __MACOSX folder fails the row as
        // surely as a missing file does.
        QCOMPARE(onDisk(box.dest), disk);
        // Every file written holds its entry's bytes.
        const QString prefix = folder.isEmpty() ? QString() : folder + "/";
        // Entries left out have no file on disk and are passed over; the comparison of the tree
        // above has already caught wrongly missing ones. The prefix follows the folder made for
        // the archive: "photos/a.jpg" is looked up as "photos/photos/a.jpg" when folder is
        // "photos".
        for (const QString &recipe : entries) {
            const QString path = box.dest + "/" + prefix + recipe.section('=', 0, 0);
            if (!recipe.section('=', 0, 0).endsWith('/') && QFileInfo(path).isFile())
                QVERIFY2(support::readFile(path) == dataOf(recipe), qPrintable(recipe));
        }
        QVERIFY(box.clean());
    }

    // quarrix-extract says how many it left out, and --keep-macos-files keeps them.
    void driver_data() {
        // The 3 in the expected message counts the .DS_Store and the two "._" files of
        // kFinderArchive, not the folders of __MACOSX.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("said"); // a line on standard error, empty: none of them
        QTest::newRow("default") << QStringList{} << false << "photos.zip: 3 macOS metadata files left out";
        QTest::newRow("each folder: straight in")
            << QStringList{"--each-folder"} << false << "photos.zip: 3 macOS metadata files left out";
        QTest::newRow("kept") << QStringList{"--keep-macos-files"} << true << "";
    }

    void driver() {
        QFETCH(QStringList, args);
        QFETCH(bool, kept);
        QFETCH(QString, said);
        Sandbox box;
        const QString archive = box.dir.filePath("photos.zip");
        QVERIFY(writeArchive(archive, kFinderArchive));
        // The archive is given by its bare name, relative to the sandbox folder passed as the last
        // argument, and the expected message starts with that same name.
        const support::Run r =
            support::run(support::driver(), args + QStringList{"-d", box.dest, "photos.zip"}, box.dir.path());
        // Leaving metadata out is no failure, so the exit code is 0 in each row.
        QCOMPARE(r.code, 0);
        QCOMPARE(support::readFile(box.dest + "/photos/a.jpg"), dataOf("photos/a.jpg"));
        QCOMPARE(QFileInfo(box.dest + "/__MACOSX/photos/._a.jpg").isFile(), kept);
        QCOMPARE(QFileInfo(box.dest + "/photos/.DS_Store").isFile(), kept);
        // An empty said needs a check of its own: searching for it plus a line break would test
        // for any line at all, not for the absence of the message.
        if (said.isEmpty())
            QVERIFY2(!r.err.contains("left out"), r.err.constData());
        else
            QVERIFY2(r.err.contains(said.toUtf8() + "\n"), r.err.constData());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MacosTest)
#include "tst_macos.moc"
