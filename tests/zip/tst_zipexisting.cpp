// The Zip component's question about files that exist already: asked over
// the window with the file's folder, an answer "for all" held for the rest
// of the run across archives, forgotten at the next run, and closed by a
// cancel without losing anything.
#include "engine/extract.h"
#include "zip/zipcomponent.h"

#include "common/fakedialogs.h"

#include <QtTest>

using namespace quarrix;
using Choice = Dialogs::ExistingChoice;
using ChoiceList = QList<std::optional<Choice>>;

namespace {

// An engine whose archives each meet the same existing files, in order.
struct Clashing {
    QStringList files;   // paths that exist, asked about in this order
    QStringList answers; // "path=replace|skip|keep-both", in order, over all archives

    ZipComponent::Engine engine() {
        return [this](const std::string &, const std::string &, const archive::Options &options) {
            for (const QString &f : files) {
                archive::ExistingFile file;
                file.path = f.toStdString();
                file.existingSize = 5;
                file.newSize = 7;
                const archive::ExistingAnswer a = options.existing(file);
                answers << f + "="
                        + (a == archive::ExistingAnswer::Replace    ? "replace"
                               : a == archive::ExistingAnswer::Skip ? "skip"
                                                                    : "keep-both");
            }
            return archive::Outcome{};
        };
    }
};

} // namespace

class TestZipExisting : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void cancelClosesTheQuestion();
    void stopCancelsTheExtraction();
};

void TestZipExisting::answers_data() {
    QTest::addColumn<int>("archives"); // each meets a.txt and sub/b.txt
    QTest::addColumn<ChoiceList>("choices");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("answers");
    const QString a = "a.txt|/dest", b = "b.txt|/dest/sub";
    QTest::newRow("each answered") << 1 << ChoiceList{Choice::Replace, Choice::KeepBoth} << QStringList{a, b}
                                   << QStringList{"a.txt=replace", "sub/b.txt=keep-both"};
    QTest::newRow("skip, then skip") << 1 << ChoiceList{Choice::Skip, Choice::Skip} << QStringList{a, b}
                                     << QStringList{"a.txt=skip", "sub/b.txt=skip"};
    QTest::newRow("replace all holds across archives")
        << 2 << ChoiceList{Choice::ReplaceAll} << QStringList{a}
        << QStringList{"a.txt=replace", "sub/b.txt=replace", "a.txt=replace", "sub/b.txt=replace"};
    QTest::newRow("skip all after one replace")
        << 2 << ChoiceList{Choice::Replace, Choice::SkipAll} << QStringList{a, b}
        << QStringList{"a.txt=replace", "sub/b.txt=skip", "a.txt=skip", "sub/b.txt=skip"};
    QTest::newRow("closed without an answer: skipped, asked again next time")
        << 1 << ChoiceList{std::nullopt, Choice::Replace} << QStringList{a, b}
        << QStringList{"a.txt=skip", "sub/b.txt=replace"};
    QTest::newRow("stop: nothing more replaced, nothing more asked")
        << 1 << ChoiceList{Choice::Stop, Choice::Replace} << QStringList{a}
        << QStringList{"a.txt=skip", "sub/b.txt=skip"};
}

void TestZipExisting::answers() {
    QFETCH(int, archives);
    QFETCH(ChoiceList, choices);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, answers);
    test::FakeDialogs dialogs;
    dialogs.existingChoices = choices;
    Clashing clashing{{"a.txt", "sub/b.txt"}, {}};
    ZipComponent zip;
    zip.setEngine(clashing.engine());
    zip.setDestinationFolder("/dest");
    zip.forgetRunChoices();
    for (int i = 0; i < archives; ++i) {
        zip.setArchiveName(QStringLiteral("a%1.zip").arg(i));
        zip.extract(0);
    }
    QCOMPARE(dialogs.existingPrompts, asked);
    QCOMPARE(clashing.answers, answers);

    // A new run asks again.
    dialogs.existingPrompts.clear();
    dialogs.existingChoices = {Choice::Skip, Choice::Skip};
    zip.forgetRunChoices();
    zip.extract(0);
    QCOMPARE(dialogs.existingPrompts.size(), 2);
}

void TestZipExisting::cancelClosesTheQuestion() {
    test::FakeDialogs dialogs;
    dialogs.existingChoices = {Choice::ReplaceAll};
    Clashing clashing{{"a.txt", "b.txt"}, {}};
    ZipComponent zip;
    zip.setEngine(clashing.engine());
    dialogs.onExisting = [&] { zip.cancel(); };
    zip.setArchiveName("a.zip");
    zip.extract(0);
    // Nothing replaced on the way out, and no second question.
    QCOMPARE(clashing.answers, (QStringList{"a.txt=skip", "b.txt=skip"}));
    QCOMPARE(dialogs.existingPrompts.size(), 1);
}

// Stop is a cancel that the user asked for in the question: the engine is
// told to stop, the outcome says the user stopped it (the run then goes on
// to its end, with that archive's line), and no later archive of the run
// is started: its extract() gives it as cancelled, not as stopped.
void TestZipExisting::stopCancelsTheExtraction() {
    test::FakeDialogs dialogs;
    dialogs.existingChoices = {Choice::Stop};
    ZipComponent zip;
    zip.setArchivesInFlight(1);
    QStringList started;
    bool toldToStop = false;
    zip.setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        started << QFileInfo(QString::fromStdString(path)).fileName();
        archive::ExistingFile file;
        file.path = "a.txt";
        const archive::ExistingAnswer answer = options.existing(file);
        toldToStop = answer == archive::ExistingAnswer::Skip && options.cancel && options.cancel->load();
        archive::Outcome o;
        o.ok = false;
        o.kind = archive::FailureKind::Cancelled;
        return o;
    });
    zip.setRunArchives({"a.zip", "b.zip"});
    zip.setArchiveName("a.zip");
    zip.extract(0);
    QVERIFY(toldToStop);
    QVERIFY(zip.lastOutcome().cancelled);
    QVERIFY(zip.lastOutcome().stopped);

    zip.setArchiveName("b.zip");
    zip.extract(0);
    QVERIFY(zip.lastOutcome().cancelled);
    QVERIFY(!zip.lastOutcome().stopped);
    QCOMPARE(started, QStringList{"a.zip"});
    QCOMPARE(dialogs.existingPrompts.size(), 1);
}

QTEST_MAIN(TestZipExisting)
#include "tst_zipexisting.moc"
