// The Zip component's password prompts: asked over the window, at most three
// times an archive, kept for the run when the user asks so (several of
// them), tried first on the next encrypted archives, and closed by a cancel.
#include "engine/extract.h"
#include "zip/zipcomponent.h"

#include "common/fakedialogs.h"

#include <QFileInfo>
#include <QtTest>

using namespace quarrix;
using Answer = std::optional<Dialogs::PasswordAnswer>;

namespace {

// An engine for archives whose entries open with one password: it asks
// until the password is right or the caller gives up, as the real one does.
struct LockedArchives {
    QMap<QString, QString> passwordOf; // archive file name -> its password
    QStringList tried;                 // "archive:password", in order

    ZipComponent::Engine engine() {
        return [this](const std::string &path, const std::string &, const archive::Options &options) {
            const QString name = QFileInfo(QString::fromStdString(path)).fileName();
            archive::Outcome o;
            bool wrong = false;
            for (int call = 0; call < 10; ++call) {
                const std::optional<archive::Secret> p = options.password({path, wrong});
                if (!p) {
                    o.ok = false;
                    o.kind = archive::FailureKind::Encrypted;
                    o.reason = wrong ? "encrypted: wrong password" : "encrypted: no password given";
                    return o;
                }
                const QString given = QString::fromUtf8(p->view().data(), qsizetype(p->view().size()));
                tried << name + ":" + given;
                if (given == passwordOf.value(name))
                    return o;
                wrong = true;
            }
            o.ok = false;
            return o;
        };
    }
};

Answer typed(const QString &password, bool keep = true) { return Dialogs::PasswordAnswer{password, keep}; }

} // namespace

class TestZipPasswords : public QObject {
    Q_OBJECT
private slots:
    void prompts_data();
    void prompts();
    void cancelClosesThePrompt();
};

void TestZipPasswords::prompts_data() {
    QTest::addColumn<QStringList>("archives");  // "name=password", extracted in this order
    QTest::addColumn<QList<Answer>>("answers"); // the user's, in order
    QTest::addColumn<QStringList>("prompts");   // what the prompts said
    QTest::addColumn<QStringList>("tried");     // what the engine was given
    QTest::addColumn<QStringList>("reasons");   // per archive; empty: extracted

    QTest::newRow("right at once") << QStringList{"a.zip=pw"} << QList<Answer>{typed("pw")} << QStringList{"a.zip"}
                                   << QStringList{"a.zip:pw"} << QStringList{""};
    QTest::newRow("wrong, then right") << QStringList{"a.zip=pw"} << QList<Answer>{typed("nope"), typed("pw")}
                                       << QStringList{"a.zip", "a.zip|wrong"} << QStringList{"a.zip:nope", "a.zip:pw"}
                                       << QStringList{""};
    QTest::newRow("wrong three times") << QStringList{"a.zip=pw"}
                                       << QList<Answer>{typed("x"), typed("y"), typed("z"), typed("pw")}
                                       << QStringList{"a.zip", "a.zip|wrong", "a.zip|wrong"}
                                       << QStringList{"a.zip:x", "a.zip:y", "a.zip:z"}
                                       << QStringList{"encrypted: wrong password"};
    QTest::newRow("cancel") << QStringList{"a.zip=pw"} << QList<Answer>{std::nullopt} << QStringList{"a.zip"}
                            << QStringList{} << QStringList{"encrypted: no password given"};
    QTest::newRow("kept password opens the next archive without a prompt")
        << QStringList{"a.zip=pw", "b.zip=pw"} << QList<Answer>{typed("pw")} << QStringList{"a.zip"}
        << QStringList{"a.zip:pw", "b.zip:pw"} << QStringList{"", ""};
    QTest::newRow("kept password is wrong for the next: asked without a wrong mark")
        << QStringList{"a.zip=pw", "b.zip=other", "c.zip=other"} << QList<Answer>{typed("pw"), typed("other")}
        << QStringList{"a.zip", "b.zip"} << QStringList{"a.zip:pw", "b.zip:pw", "b.zip:other", "c.zip:other"}
        << QStringList{"", "", ""};
    QTest::newRow("not kept: the next archive asks again")
        << QStringList{"a.zip=pw", "b.zip=pw"} << QList<Answer>{typed("pw", false), typed("pw", false)}
        << QStringList{"a.zip", "b.zip"} << QStringList{"a.zip:pw", "b.zip:pw"} << QStringList{"", ""};
    // Each kept one is tried in turn, the one given last first.
    QTest::newRow("several kept: each tried in turn, the last given first")
        << QStringList{"a.zip=one", "b.zip=two", "c.zip=one"} << QList<Answer>{typed("one"), typed("two")}
        << QStringList{"a.zip", "b.zip"} << QStringList{"a.zip:one", "b.zip:one", "b.zip:two", "c.zip:two", "c.zip:one"}
        << QStringList{"", "", ""};
    QTest::newRow("one not kept: the kept ones stay")
        << QStringList{"a.zip=one", "b.zip=two", "c.zip=one"} << QList<Answer>{typed("one"), typed("two", false)}
        << QStringList{"a.zip", "b.zip"} << QStringList{"a.zip:one", "b.zip:one", "b.zip:two", "c.zip:one"}
        << QStringList{"", "", ""};
    QTest::newRow("kept but wrong: not tried on the next archive")
        << QStringList{"a.zip=pw", "b.zip=other"} << QList<Answer>{typed("nope"), typed("pw"), typed("other")}
        << QStringList{"a.zip", "a.zip|wrong", "b.zip"}
        << QStringList{"a.zip:nope", "a.zip:pw", "b.zip:pw", "b.zip:other"} << QStringList{"", ""};
    QTest::newRow("a failed archive does not end the run")
        << QStringList{"a.zip=pw", "b.zip=pw"} << QList<Answer>{std::nullopt, typed("pw")}
        << QStringList{"a.zip", "b.zip"} << QStringList{"b.zip:pw"} << QStringList{"encrypted: no password given", ""};
}

void TestZipPasswords::prompts() {
    QFETCH(QStringList, archives);
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, prompts);
    QFETCH(QStringList, tried);
    QFETCH(QStringList, reasons);
    test::FakeDialogs dialogs;
    dialogs.passwords = answers;
    LockedArchives locked;
    ZipComponent zip;
    zip.setEngine(locked.engine());
    zip.forgetRunChoices(); // as a run starts
    QStringList actualReasons;
    for (const QString &a : archives) {
        locked.passwordOf.insert(a.section('=', 0, 0), a.section('=', 1));
        zip.setArchiveName(a.section('=', 0, 0));
        zip.extract(0);
        actualReasons << zip.lastOutcome().reason;
    }
    QCOMPARE(dialogs.passwordPrompts, prompts);
    // Each prompt tells the tries left for its archive: three, then fewer.
    QList<int> triesLeft;
    QMap<QString, int> asked;
    for (const QString &p : prompts)
        triesLeft << 3 - asked[p.section('|', 0, 0)]++;
    QCOMPARE(dialogs.passwordTriesLeft, triesLeft);
    QCOMPARE(locked.tried, tried);
    QCOMPARE(actualReasons, reasons);
}

// Exit while the prompt is up: the run is cancelled, the engine gets no
// password, and the user's typing is not taken.
void TestZipPasswords::cancelClosesThePrompt() {
    test::FakeDialogs dialogs;
    dialogs.passwords = {typed("pw")};
    LockedArchives locked;
    locked.passwordOf.insert("a.zip", "pw");
    ZipComponent zip;
    zip.setEngine(locked.engine());
    dialogs.onPassword = [&] { zip.cancel(); };
    zip.setArchiveName("a.zip");
    zip.extract(0);
    QCOMPARE(dialogs.passwordPrompts, QStringList{"a.zip"});
    QCOMPARE(locked.tried, QStringList{});
    QVERIFY(!zip.lastOutcome().ok);
}

QTEST_MAIN(TestZipPasswords)
#include "tst_zippasswords.moc"
