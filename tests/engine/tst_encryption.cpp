// Encrypted entries as zip and 7z write them: ZipCrypto and WinZip AES of
// every key size over the methods 7z offers; the password asked once per
// archive, again after a wrong one, given up on; damaged data and
// authentication codes; AE-1 entries; and that nothing wrong is written
// and the password shows in no reason.
#include "engine/support.h"

#include "engine/crypto/crypto.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace quarrix::archive;
using support::Sandbox;
using support::Tree;
Q_DECLARE_METATYPE(quarrix::archive::FailureKind)

namespace {

const QString kPassword = "Tr0ub4dor&3";
const QString kWrong = "wrong-guess-xyzzy";
const QString kOther = "another-one-entirely";

constexpr int kZipCryptoHeaderBytes = 20; // a header and a little data

// Content only: the tools differ in the modes and times they store.
constexpr support::SnapshotFlags kContent{false, false, false, false};

quint16 get16(const QByteArray &a, qsizetype at) { return quint16(quint8(a[at]) | quint8(a[at + 1]) << 8); }
quint32 get32(const QByteArray &a, qsizetype at) { return get16(a, at) | quint32(get16(a, at + 2)) << 16; }
void put16(QByteArray &a, qsizetype at, quint16 v) {
    a[at] = char(v & 0xff);
    a[at + 1] = char(v >> 8);
}
void put32(QByteArray &a, qsizetype at, quint32 v) {
    put16(a, at, quint16(v & 0xffff));
    put16(a, at + 2, quint16(v >> 16));
}

quint32 crc32Of(const QByteArray &data) {
    quint32 crc = 0xffffffff;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return ~crc;
}

// Where an entry's records and data lie in an archive without zip64.
struct Located {
    qsizetype central = -1;
    qsizetype local = -1;
    qsizetype data = -1;
    quint32 compSize = 0;
};

Located locate(const QByteArray &zip, const QByteArray &name) {
    Located out;
    const qsizetype eocd = zip.lastIndexOf("PK\x05\x06");
    if (eocd < 0)
        return out;
    qsizetype pos = get32(zip, eocd + 16);
    for (int i = 0; i < get16(zip, eocd + 10); ++i) {
        const int nameLen = get16(zip, pos + 28);
        const int extraLen = get16(zip, pos + 30);
        const int commentLen = get16(zip, pos + 32);
        if (zip.mid(pos + 46, nameLen) == name) {
            out.central = pos;
            out.local = get32(zip, pos + 42);
            out.compSize = get32(zip, pos + 20);
            out.data = out.local + 30 + get16(zip, out.local + 26) + get16(zip, out.local + 28);
            return out;
        }
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

// The body offset of extra field `id` in [from, from + len), or -1.
qsizetype extraField(const QByteArray &zip, qsizetype from, int len, quint16 id) {
    for (qsizetype p = from; p + 4 <= from + len; p += 4 + get16(zip, p + 2))
        if (get16(zip, p) == id)
            return p + 4;
    return -1;
}

// Turns a 7z AE-2 entry into AE-1 with the given CRC-32, in both headers.
bool makeAe1(QByteArray &zip, const QByteArray &name, quint32 crc) {
    const Located at = locate(zip, name);
    if (at.central < 0)
        return false;
    const qsizetype central =
        extraField(zip, at.central + 46 + get16(zip, at.central + 28), get16(zip, at.central + 30), 0x9901);
    const qsizetype local =
        extraField(zip, at.local + 30 + get16(zip, at.local + 26), get16(zip, at.local + 28), 0x9901);
    if (central < 0 || local < 0 || (get16(zip, at.local + 6) & 0x0008))
        return false;
    put16(zip, central, 1);
    put16(zip, local, 1);
    put32(zip, at.central + 16, crc);
    put32(zip, at.local + 14, crc);
    return true;
}

// Answers from a list, then gives up; or the same wrong answer forever.
struct Asker {
    Asker(QStringList a, bool e = false) : answers(std::move(a)), endless(e) {}
    QStringList answers;
    bool endless = false;
    QList<bool> previousWasWrong; // one per call
    QStringList paths;

    PasswordCallback callback() {
        return [this](const PasswordRequest &request) -> std::optional<Secret> {
            previousWasWrong << request.previousWasWrong;
            paths << QString::fromStdString(request.archivePath);
            if (endless)
                return Secret(kWrong.toStdString());
            if (answers.isEmpty())
                return std::nullopt;
            return Secret(answers.takeFirst().toStdString());
        };
    }
};

Options withPassword(const QString &password) {
    Options o;
    o.password = [password](const PasswordRequest &) { return Secret(password.toStdString()); };
    return o;
}

// Whether any password the tests use shows in the outcome's texts.
bool mentionsPassword(const Outcome &o) {
    QStringList texts{QString::fromStdString(o.reason)};
    for (const EntryProblem &p : o.problems)
        texts << QString::fromStdString(p.reason) << QString::fromStdString(p.name);
    for (const QString &t : texts)
        for (const QString &pw : {kPassword, kWrong, kOther})
            if (t.contains(pw))
                return true;
    return false;
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class EncryptionTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString src_;
    int count_ = 0;

    // Runs command in the sample tree with $OUT a new archive; its bytes.
    QByteArray make(const QString &command) {
        const QString out = tmp_.filePath(QString("made%1.zip").arg(++count_));
        if (!support::shell("OUT='" + out + "'; PW='" + kPassword + "'; " + command, src_))
            return {};
        return support::readFile(out);
    }
    static bool have(const QString &command) {
        for (const QString tool : {"zip", "7z"})
            if (command.contains(tool + " ") && !support::haveTool(tool))
                return false;
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        src_ = tmp_.filePath("src");
        support::makeSampleTree(src_, false);
        // Past the size from which entries are written on a thread of their own.
        support::writeFile(src_ + "/docs/large.txt", support::seededText(5 << 20, 9));
    }

    // Archives of the sample tree, extracted with the right password:
    // the bytes as they went in.
    void formats_data() {
        QTest::addColumn<QString>("command");      // run in the sample tree, writes "$OUT"
        QTest::addColumn<QString>("streamedFrom"); // set: the archive holds this file as "-"

        const QString sevenZip = "7z a -tzip -p\"$PW\" %1 \"$OUT\" . >/dev/null";
        QTest::newRow("zip -P: ZipCrypto, check byte from the time") << "zip -q -r -P \"$PW\" \"$OUT\" ." << QString();
        QTest::newRow("zip -P from standard input: data descriptor") << "zip -q -P \"$PW\" \"$OUT\" - < docs/text.txt"
                                                                     << "docs/text.txt";
        QTest::newRow("7z ZipCrypto: check byte from the CRC") << sevenZip.arg("-mem=ZipCrypto") << QString();
        QTest::newRow("7z AES-128") << sevenZip.arg("-mem=AES128") << QString();
        QTest::newRow("7z AES-192") << sevenZip.arg("-mem=AES192") << QString();
        QTest::newRow("7z AES-256") << sevenZip.arg("-mem=AES256") << QString();
        QTest::newRow("7z AES-256 stored") << sevenZip.arg("-mem=AES256 -mm=Copy") << QString();
        QTest::newRow("7z AES-256 bzip2") << sevenZip.arg("-mem=AES256 -mm=BZip2") << QString();
        QTest::newRow("7z AES-256 LZMA") << sevenZip.arg("-mem=AES256 -mm=LZMA") << QString();
        QTest::newRow("7z AES-256 Deflate64") << sevenZip.arg("-mem=AES256 -mm=Deflate64") << QString();
        QTest::newRow("7z AES-256 PPMd") << sevenZip.arg("-mem=AES256 -mm=PPMd") << QString();
        QTest::newRow("7z ZipCrypto bzip2") << sevenZip.arg("-mem=ZipCrypto -mm=BZip2") << QString();
        QTest::newRow("7z ZipCrypto stored") << sevenZip.arg("-mem=ZipCrypto -mm=Copy") << QString();
        QTest::newRow("zip -0 -P: ZipCrypto stored") << "zip -q -0 -r -P \"$PW\" \"$OUT\" ." << QString();
        QTest::newRow("encrypted and plain entries in one archive")
            << "7z a -tzip -p\"$PW\" -mem=AES256 \"$OUT\" docs >/dev/null && "
               "7z a -tzip \"$OUT\" readme.txt bin empty-folder >/dev/null"
            << QString();
    }

    void formats() {
        QFETCH(QString, command);
        QFETCH(QString, streamedFrom);
        if (!have(command))
            QSKIP("the tool is not installed");
        const QByteArray archive = make(command);
        QVERIFY(!archive.isEmpty());
        Sandbox box;
        Asker asker{{kPassword}};
        Options options;
        options.password = asker.callback();
        const Outcome o = box.extract(archive, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(asker.previousWasWrong, QList<bool>{false}); // once per archive, not per entry
        QCOMPARE(asker.paths, QStringList{box.archive()});
        if (streamedFrom.isEmpty()) {
            const QString diff =
                support::diff(support::snapshot(src_, kContent), support::snapshot(box.dest, kContent));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        } else {
            QCOMPARE(entriesOf(box.dest), QStringList{"-"});
            QCOMPARE(support::readFile(box.dest + "/-"), support::readFile(src_ + "/" + streamedFrom));
        }
        QVERIFY(box.clean());
    }

    // The password callback's answers: asked again after a wrong one, and
    // every encrypted entry refused when it gives up; nothing of them
    // written, not even their folders.
    void asking_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("answers"); // then it gives up
        QTest::addColumn<bool>("endless");        // always the same wrong answer instead
        QTest::addColumn<QString>("reason");      // empty: extracted
        QTest::addColumn<QList<bool>>("asked");   // previousWasWrong of each call

        const QString files = " \"$OUT\" readme.txt docs/text.txt docs/deeper/noise.bin";
        const QStringList kinds[] = {
            {"ZipCrypto (zip)", "zip -q -P \"$PW\"" + files},
            {"AES-256 (7z)", "7z a -tzip -p\"$PW\" -mem=AES256" + files + " >/dev/null"},
        };
        for (const QStringList &k : kinds) {
            QTest::newRow(qPrintable(k[0] + ": right password"))
                << k[1] << QStringList{kPassword} << false << QString() << QList<bool>{false};
            QTest::newRow(qPrintable(k[0] + ": wrong, then right"))
                << k[1] << QStringList{kWrong, kPassword} << false << QString() << QList<bool>{false, true};
            QTest::newRow(qPrintable(k[0] + ": wrong twice, then given up"))
                << k[1] << QStringList{kWrong, kOther} << false << "encrypted: wrong password"
                << QList<bool>{false, true, true};
            QTest::newRow(qPrintable(k[0] + ": given up at once"))
                << k[1] << QStringList() << false << "encrypted: no password given" << QList<bool>{false};
        }
        QTest::newRow("a callback that never gives up is not asked for ever")
            << kinds[1][1] << QStringList() << true << "encrypted: wrong password" << QList<bool>();
    }

    void asking() {
        QFETCH(QString, command);
        QFETCH(QStringList, answers);
        QFETCH(bool, endless);
        QFETCH(QString, reason);
        QFETCH(QList<bool>, asked);
        if (!have(command))
            QSKIP("the tool is not installed");
        QByteArray archive = make(command);
        // One wrong password in 256 passes ZipCrypto's check byte (a test of
        // its own): the rows here want the wrong ones told apart at once.
        for (int tries = 0; tries < 20 && command.startsWith("zip ") && wrongOnesPass(archive, answers); ++tries)
            archive = make(command);
        QVERIFY(!archive.isEmpty());
        Sandbox box;
        Asker asker{answers, endless};
        Options options;
        options.password = asker.callback();
        const Outcome o = box.extract(archive, options);
        QVERIFY(!mentionsPassword(o));
        QVERIFY(box.clean());
        if (endless) {
            QVERIFY(asker.previousWasWrong.size() > 1);
            QVERIFY(asker.previousWasWrong.size() <= 100); // room for a list of passwords, tried in turn
        } else {
            QCOMPARE(asker.previousWasWrong, asked);
        }
        if (reason.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QCOMPARE(support::readFile(box.dest + "/docs/deeper/noise.bin"),
                     support::readFile(src_ + "/docs/deeper/noise.bin"));
            return;
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::Encrypted);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        QCOMPARE(o.entriesNotExtracted, 3u);
        for (const EntryProblem &p : o.problems)
            QCOMPARE(QString::fromStdString(p.reason), reason);
        QCOMPARE(entriesOf(box.dest), QStringList()); // no folder made for them either
    }

    // Without a callback, encrypted entries are refused as before and the
    // plain ones extracted; with one, the entries of another password than
    // the first's fail alone (7z sorts the names: noise.bin comes first).
    void mixedPasswords_data() {
        QTest::addColumn<bool>("callback");
        QTest::newRow("no callback") << false;
        QTest::newRow("entries of another password") << true;
    }

    void mixedPasswords() {
        QFETCH(bool, callback);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QString other = "-p'" + kOther + "'";
        const QByteArray archive = make("7z a -tzip -p\"$PW\" -mem=AES256 \"$OUT\" docs/deeper/noise.bin >/dev/null && "
                                        "7z a -tzip "
                                        + other
                                        + " -mem=AES128 \"$OUT\" docs/text.txt >/dev/null && "
                                          "7z a -tzip "
                                        + other
                                        + " -mem=ZipCrypto \"$OUT\" readme.txt >/dev/null && "
                                          "7z a -tzip \"$OUT\" bin/tool.sh >/dev/null");
        QVERIFY(!archive.isEmpty());
        Sandbox box;
        const Outcome o = box.extract(archive, callback ? withPassword(kPassword) : Options{});
        QVERIFY(!o.ok);
        QVERIFY(!mentionsPassword(o));
        QVERIFY(box.clean());
        QCOMPARE(support::readFile(box.dest + "/bin/tool.sh"), support::readFile(src_ + "/bin/tool.sh"));
        const QMap<std::string, QString> expected = {
            {"docs/deeper/noise.bin", callback ? QString() : "encrypted with AES (password needed)"},
            {"docs/text.txt", callback ? "encrypted: wrong password" : "encrypted with AES (password needed)"},
            {"readme.txt", callback ? "encrypted: wrong password" : "encrypted (password needed)"},
        };
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const EntryProblem *p = support::problemFor(o, it.key());
            const QString path = box.dest + "/" + QString::fromStdString(it.key());
            if (it.value().isEmpty()) {
                QVERIFY(!p);
                QCOMPARE(support::readFile(path), support::readFile(src_ + "/" + QString::fromStdString(it.key())));
                continue;
            }
            QVERIFY(p);
            QCOMPARE(p->kind, FailureKind::Encrypted);
            // One wrong password in 256 passes ZipCrypto's check byte; the
            // data then tells, and the reason says that it may.
            const QString reason = QString::fromStdString(p->reason);
            QVERIFY2(reason == it.value()
                         || (it.key() == "readme.txt" && callback
                             && reason == "encrypted: wrong password (or damaged data)"),
                     qPrintable(reason));
            QVERIFY(!QFile::exists(path));
        }
    }

    // An encrypted entry refused for want of a password does not hide an
    // earlier plain entry of the same name.
    void refusedEncryptedEntryLeavesTheEarlierOfItsName() {
        forge::Entry encrypted = forge::unixFile("a.txt", "the later one");
        encrypted.flags = 0x0001;
        encrypted.raw = QByteArray(kZipCryptoHeaderBytes, '\x5a');
        Sandbox box;
        Asker asker{{}};
        Options options;
        options.password = asker.callback();
        const Outcome o = box.extract(forge::build({forge::unixFile("a.txt", "the earlier one"), encrypted}), options);
        QVERIFY(!o.ok);
        QCOMPARE(o.reason, std::string("encrypted: no password given"));
        QCOMPARE(support::readFile(box.dest + "/a.txt"), QByteArray("the earlier one"));
        QVERIFY(box.clean());
    }

    // Changed bytes of one entry: it fails, is not written, and the others are.
    void damaged_data() {
        QTest::addColumn<QString>("command"); // readme.txt and docs/text.txt
        QTest::addColumn<QString>("change");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason"); // empty: extracted

        const QString aes = "7z a -tzip -p\"$PW\" -mem=AES256 \"$OUT\" readme.txt docs/text.txt >/dev/null";
        const QString aesStored =
            "7z a -tzip -p\"$PW\" -mem=AES128 -mm=Copy \"$OUT\" readme.txt docs/text.txt >/dev/null";
        const QString zipCrypto = "7z a -tzip -p\"$PW\" -mem=ZipCrypto \"$OUT\" readme.txt docs/text.txt >/dev/null";
        const QString auth = "damaged archive: authentication code does not match (damaged data or wrong password)";
        QTest::newRow("AES: authentication code changed") << aes << "code" << FailureKind::Damaged << auth;
        QTest::newRow("AES: a byte of the data flipped") << aes << "data" << FailureKind::Damaged << auth;
        QTest::newRow("AES stored: a byte of the data flipped") << aesStored << "data" << FailureKind::Damaged << auth;
        QTest::newRow("AES: the last byte of the data flipped")
            << aes << "last data byte" << FailureKind::Damaged << auth;
        QTest::newRow("AE-1 with its CRC-32") << aes << "AE-1" << FailureKind::None << QString();
        QTest::newRow("AE-1 with a wrong CRC-32") << aes << "AE-1 bad CRC" << FailureKind::CrcError << "CRC error";
        QTest::newRow("AES: declared size too large")
            << aes << "size" << FailureKind::CrcError << "size mismatch (less data than declared)";
        QTest::newRow("ZipCrypto: a byte of the data flipped")
            << zipCrypto << "data" << FailureKind::Encrypted << "encrypted: wrong password (or damaged data)";
    }

    void damaged() {
        QFETCH(QString, command);
        QFETCH(QString, change);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        if (!have(command))
            QSKIP("the tool is not installed");
        QByteArray archive = make(command);
        const Located at = locate(archive, "docs/text.txt");
        QVERIFY(at.data > 0);
        const QByteArray text = support::readFile(src_ + "/docs/text.txt");
        const quint32 crc = get32(archive, at.central + 16);
        if (change == "code")
            archive[at.data + at.compSize - 3] = char(archive[at.data + at.compSize - 3] ^ 0x01);
        else if (change == "data")
            archive[at.data + at.compSize / 2] = char(archive[at.data + at.compSize / 2] ^ 0x20);
        else if (change == "last data byte")
            archive[at.data + at.compSize - 11] = char(archive[at.data + at.compSize - 11] ^ 0x01);
        else if (change == "AE-1" || change == "AE-1 bad CRC") {
            QCOMPARE(crc, 0u); // 7z writes AE-2
            QVERIFY(makeAe1(archive, "docs/text.txt", change == "AE-1" ? crc32Of(text) : crc32Of(text) ^ 1));
        } else if (change == "size") {
            put32(archive, at.central + 24, get32(archive, at.central + 24) + 1);
            put32(archive, at.local + 22, get32(archive, at.local + 22) + 1);
        }
        Sandbox box;
        const Outcome o = box.extract(archive, withPassword(kPassword));
        QVERIFY(!mentionsPassword(o));
        QVERIFY(box.clean());
        QCOMPARE(support::readFile(box.dest + "/readme.txt"), QByteArray("hello\n"));
        if (reason.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QCOMPARE(support::readFile(box.dest + "/docs/text.txt"), text);
            return;
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.problems.size(), 1u);
        QCOMPARE(o.problems[0].name, std::string("docs/text.txt"));
        QCOMPARE(o.problems[0].kind, kind);
        QCOMPARE(QString::fromStdString(o.problems[0].reason), reason);
        QVERIFY(!QFile::exists(box.dest + "/docs/text.txt"));
    }

    // Whether a wrong password of answers passes the check byte of the
    // archive's first entry, readme.txt, made by zip with a data descriptor.
    static bool wrongOnesPass(const QByteArray &archive, const QStringList &answers) {
        const Located at = locate(archive, "readme.txt");
        const auto *header = reinterpret_cast<const std::uint8_t *>(archive.constData() + at.data);
        const std::uint8_t check = static_cast<std::uint8_t>(get16(archive, at.central + 12) >> 8);
        for (const QString &answer : answers)
            if (answer != kPassword
                && quarrix::archive::detail::zipCryptoHeaderFits(answer.toStdString(), header, check))
                return true;
        return false;
    }

    // A wrong password that passes the ZipCrypto check byte of the entry
    // name, made by zip with a data descriptor (the check byte is the DOS
    // time's high byte), while the right one passes it too; empty if none does.
    static QString impostorOf(const QByteArray &archive, const QByteArray &name) {
        const Located at = locate(archive, name);
        if (at.data <= 0)
            return {};
        const auto *header = reinterpret_cast<const std::uint8_t *>(archive.constData() + at.data);
        const std::uint8_t check = static_cast<std::uint8_t>(get16(archive, at.central + 12) >> 8);
        if (!quarrix::archive::detail::zipCryptoHeaderFits(kPassword.toStdString(), header, check))
            return {};
        for (int i = 0; i < 100000; ++i) {
            const QString candidate = kWrong + QString::number(i);
            if (quarrix::archive::detail::zipCryptoHeaderFits(candidate.toStdString(), header, check))
                return candidate;
        }
        return {};
    }

    // A wrong password that passes ZipCrypto's one check byte (one in 256
    // do) is taken, and shows when the data is decoded: never a success.
    void zipCryptoWrongPasswordPastTheCheckByte() {
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        const QByteArray archive = make("zip -q -P \"$PW\" \"$OUT\" docs/text.txt");
        const QString impostor = impostorOf(archive, "docs/text.txt");
        QVERIFY(!impostor.isEmpty());
        Sandbox box;
        const Outcome o = box.extract(archive, withPassword(impostor));
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::Encrypted);
        QCOMPARE(o.reason, std::string("encrypted: wrong password (or damaged data)"));
        QVERIFY(!QString::fromStdString(o.reason).contains(impostor));
        QCOMPARE(entriesOf(box.dest + "/docs"), QStringList());
        QVERIFY(box.clean());
    }

    // Passwords tried in turn (a password file, those kept for the run): a
    // wrong one that passes the first entry's check byte does not take the
    // right one's place. It is told by the other entries' check bytes, or,
    // with one entry, by decoding it.
    void zipCryptoImpostorBeforeTheRightPassword_data() {
        QTest::addColumn<QString>("files");
        QTest::newRow("one entry") << "docs/text.txt";
        QTest::newRow("several entries") << "docs/text.txt readme.txt bin/tool.sh";
    }

    void zipCryptoImpostorBeforeTheRightPassword() {
        QFETCH(QString, files);
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        const QByteArray archive = make("zip -q -P \"$PW\" \"$OUT\" " + files);
        const QString impostor = impostorOf(archive, "docs/text.txt");
        QVERIFY(!impostor.isEmpty());
        QStringList offered;
        Options options;
        options.password = [&, left = QStringList{impostor, kPassword}](const PasswordRequest &) mutable {
            if (left.isEmpty())
                return std::optional<Secret>();
            offered << left.front();
            return std::optional<Secret>(Secret(left.takeFirst().toStdString()));
        };
        Sandbox box;
        const Outcome o = box.extract(archive, options);
        QVERIFY2(o.ok, o.reason.c_str());
        QCOMPARE(offered, (QStringList{impostor, kPassword}));
        for (const QString &name : files.split(' '))
            QCOMPARE(support::readFile(box.dest + "/" + name), support::readFile(src_ + "/" + name));
        QVERIFY(box.clean());
    }

    // quarrix-extract reads the password from a file, and fails the
    // archive on a wrong one without asking again.
    void driverPasswordFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("right") << (kPassword + "\n").toUtf8() << 0;
        QTest::newRow("right, CRLF line end, more lines") << (kPassword + "\r\nnext line\n").toUtf8() << 0;
        QTest::newRow("right, no line end") << kPassword.toUtf8() << 0;
        QTest::newRow("wrong") << (kWrong + "\n").toUtf8() << 1;
    }

    void driverPasswordFile() {
        QFETCH(QByteArray, file);
        QFETCH(int, exitCode);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QByteArray archive = make("7z a -tzip -p\"$PW\" -mem=AES256 \"$OUT\" readme.txt >/dev/null");
        Sandbox box;
        QVERIFY(support::writeFile(box.archive(), archive));
        const QString passwordFile = box.dir.filePath("password");
        QVERIFY(support::writeFile(passwordFile, file));
        box.remember();
        const support::Run r =
            support::run(support::driver(), {"--password-file", passwordFile, "-d", box.dest, box.archive()});
        QCOMPARE(r.code, exitCode);
        QVERIFY(!r.err.contains(kPassword.toUtf8()) && !r.err.contains(kWrong.toUtf8()));
        QVERIFY(box.clean());
        if (exitCode == 0) {
            QCOMPARE(support::readFile(box.dest + "/readme.txt"), QByteArray("hello\n"));
        } else {
            QVERIFY(r.err.contains("encrypted: wrong password"));
            QCOMPARE(entriesOf(box.dest), QStringList());
        }
    }

    // A password file of several lines: each encrypted archive tries them in
    // turn; one that none of them opens fails, and nothing is asked.
    void driverSeveralPasswords_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("failed"); // the archives that fail
        QTest::newRow("both, one a line") << (kPassword + "\n" + kOther + "\n").toUtf8() << "";
        QTest::newRow("both, the other order, CRLF") << (kOther + "\r\n" + kPassword + "\r\n").toUtf8() << "";
        QTest::newRow("a wrong one first, no line end at the end")
            << (kWrong + "\n" + kOther + "\n" + kPassword).toUtf8() << "";
        QTest::newRow("only the first's") << (kPassword + "\n").toUtf8() << "b.zip";
        QTest::newRow("only wrong ones") << (kWrong + "\n\n").toUtf8() << "a.zip b.zip";
    }

    void driverSeveralPasswords() {
        QFETCH(QByteArray, file);
        QFETCH(QString, failed);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        Sandbox box;
        QVERIFY(support::writeFile(box.dir.filePath("a.zip"),
                                   make("7z a -tzip -p\"$PW\" -mem=AES256 \"$OUT\" readme.txt >/dev/null")));
        QVERIFY(
            support::writeFile(box.dir.filePath("b.zip"),
                               make("7z a -tzip -p'" + kOther + "' -mem=AES256 \"$OUT\" docs/text.txt >/dev/null")));
        const QString passwordFile = box.dir.filePath("passwords");
        QVERIFY(support::writeFile(passwordFile, file));
        box.remember();
        const support::Run r = support::run(
            support::driver(), {"--password-file", passwordFile, "-d", box.dest, "a.zip", "b.zip"}, box.dir.path());
        QCOMPARE(r.code, failed.isEmpty() ? 0 : 1);
        for (const QString &pw : {kPassword, kOther, kWrong})
            QVERIFY(!r.err.contains(pw.toUtf8()));
        QVERIFY(!r.err.contains("Password for")); // nothing asked without a terminal
        QCOMPARE(r.err.contains("a.zip: failed: encrypted: wrong password"), failed.contains("a.zip"));
        QCOMPARE(r.err.contains("b.zip: failed: encrypted: wrong password"), failed.contains("b.zip"));
        QCOMPARE(QFileInfo(box.dest + "/readme.txt").isFile(), !failed.contains("a.zip"));
        QCOMPARE(QFileInfo(box.dest + "/docs/text.txt").isFile(), !failed.contains("b.zip"));
        if (!failed.contains("a.zip"))
            QCOMPARE(support::readFile(box.dest + "/readme.txt"), QByteArray("hello\n"));
        if (!failed.contains("b.zip"))
            QCOMPARE(support::readFile(box.dest + "/docs/text.txt"), support::readFile(src_ + "/docs/text.txt"));
        QVERIFY(box.clean());
    }

    // A password file that gives no password says what is wrong with it.
    void driverPasswordFileRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("said");
        QTest::newRow("a folder") << "folder"
                                  << "is a folder, not a file holding the password";
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory";
        QTest::newRow("empty") << "empty"
                               << "no password in its first line";
        QTest::newRow("a line too long") << "long"
                                         << "line 2 is longer than 1024 bytes";
        QTest::newRow("too many lines") << "many"
                                        << "more than 64 passwords";
    }

    void driverPasswordFileRefused() {
        QFETCH(QString, what);
        QFETCH(QString, said);
        Sandbox box;
        QVERIFY(support::writeFile(box.archive(), forge::build({forge::unixFile("a.txt", "a")})));
        const QString path = box.dir.filePath("password");
        if (what == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (what == "empty")
            QVERIFY(support::writeFile(path, {}));
        else if (what == "long")
            QVERIFY(support::writeFile(path, "first\n" + QByteArray(1025, 'x') + "\nthird\n"));
        else if (what == "many")
            QVERIFY(support::writeFile(path, QByteArray("pw\n").repeated(65)));
        const support::Run r =
            support::run(support::driver(), {"--password-file", path, "-d", box.dest, box.archive()});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains((path + ": " + said).toUtf8()), r.err.constData());
        QCOMPARE(entriesOf(box.dest), QStringList());
    }

    void driverHelpNamesThePasswordFile() {
        const support::Run r = support::run(support::driver(), {"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("--password-file FILE"));
    }

    // At the terminal prompt echo is off; an interrupt there must give the
    // terminal its echo back before the program ends.
    void driverPromptRestoresEchoOnInterrupt() {
        if (!support::haveTool("zip") || !support::haveTool("python3"))
            QSKIP("zip and python3 are needed");
        QTemporaryDir dir;
        QVERIFY(support::writeFile(dir.filePath("a.txt"), "secret"));
        QVERIFY(support::shell("zip -q -P pw enc.zip a.txt && mkdir out", dir.path()));
        const char *script = R"(
import os, pty, sys, time, termios, signal
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "-d", "out", "enc.zip"])
seen, deadline = b"", time.time() + 20
while b"Password for" not in seen and time.time() < deadline:
    try:
        seen += os.read(fd, 1024)
    except OSError:
        break
during = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
os.kill(pid, signal.SIGINT)
os.waitpid(pid, 0)
after = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
print(b"Password for" in seen, during, after)
)";
        const support::Run r = support::run("python3", {"-c", script, support::driver()}, dir.path());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), QByteArray("True False True")); // prompted, echo off, echo back
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(EncryptionTest)
#include "tst_encryption.moc"
