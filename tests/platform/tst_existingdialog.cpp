// The File Exists question as the platform shows it: each button gives its
// own answer, Enter the safe one (Skip), and Stop, which ends the run, is
// what Escape and closing the question give.
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quarrix;
using Choice = Dialogs::ExistingChoice;

// Opens the real question once per table row and answers it from inside, because askExisting
// blocks in the box's own event loop until something ends it. A zero-delay timer set beforehand
// does the pressing and fills locals of answers(), which are checked once the call has returned.
// This declaration lets the optional answers travel through the table's columns and QFETCH.
Q_DECLARE_METATYPE(std::optional<Choice>)

class TestExistingDialog : public QObject {
    Q_OBJECT
private slots:
    void answers_data() {
        QTest::addColumn<QString>("press"); // a button's caption, or "key:" and a key, or "close"
        QTest::addColumn<std::optional<Choice>>("answer");
        QTest::newRow("Replace") << "&Replace" << std::optional(Choice::Replace);
        QTest::newRow("Replace All") << "Replace &All" << std::optional(Choice::ReplaceAll);
        QTest::newRow("Skip") << "&Skip" << std::optional(Choice::Skip);
        QTest::newRow("Skip All") << "S&kip All" << std::optional(Choice::SkipAll);
        QTest::newRow("Keep Both") << "Keep &Both" << std::optional(Choice::KeepBoth);
        QTest::newRow("Stop") << "S&top" << std::optional(Choice::Stop);
        QTest::newRow("Escape") << "key:Escape" << std::optional(Choice::Stop);
        QTest::newRow("Enter") << "key:Return" << std::optional(Choice::Skip);
        QTest::newRow("closed") << "close" << std::optional(Choice::Stop);
        // An empty optional, unlike Stop: nobody answered, the prompt was taken away through
        // closePrompts().
        QTest::newRow("closed by the run's end") << "closePrompts" << std::optional<Choice>();
    }

    void answers() {
        QFETCH(QString, press);
        QFETCH(std::optional<Choice>, answer);
        QtDialogs dialogs;
        QStringList captions;
        QString stopTip;
        // Stays false if the timer found no message box; the captions would then be empty for that
        // reason alone.
        bool pressed = false;
        // Once the question's own loop runs.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton *b : box->buttons())
                captions << b->text();
            if (auto *stop = box->findChild<QPushButton *>(QStringLiteral("cmdStop")))
                stopTip = stop->toolTip();
            // Set before the press, so it proves only that the box was there. Whether the press
            // worked shows in the answer.
            pressed = true;
            if (press == QLatin1String("close")) {
                box->close();
            } else if (press == QLatin1String("closePrompts")) {
                dialogs.closePrompts();
            } else if (press.startsWith(QLatin1String("key:"))) {
                // Only the ending "Escape" is told apart; a new row such as "key:Tab" would be
                // sent as Return.
                QTest::keyClick(box, press.endsWith(QLatin1String("Escape")) ? Qt::Key_Escape : Qt::Key_Return);
            } else {
                // Captions must match exactly, ampersand included: "&Skip" does not press "S&kip
                // All". A caption that matches no button leaves the box open until the ten-second
                // timer hides it.
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == press)
                        b->click();
            }
        });
        QTimer::singleShot(10000, this, [] { // only against a hang: the answer is then wrong
            if (QWidget *w = QApplication::activeModalWidget())
                w->hide();
        });
        const Dialogs::ExistingPrompt prompt{
            "readme.txt", "/dest", 5, QDateTime::currentDateTime(), 7, QDateTime::currentDateTime()};
        const std::optional<Choice> got = dialogs.askExisting(nullptr, prompt);
        QVERIFY(pressed);
        // Order counts here as well as wording, so a moved button fails every row.
        QCOMPARE(captions, (QStringList{"&Replace", "Replace &All", "&Skip", "S&kip All", "Keep &Both", "S&top"}));
        QVERIFY(stopTip.contains(QStringLiteral("the window stays open")));
        QCOMPARE(got, answer);
    }
};

QTEST_MAIN(TestExistingDialog)
#include "tst_existingdialog.moc"
