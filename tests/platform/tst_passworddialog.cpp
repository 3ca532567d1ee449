// The password prompt as it opens: the password hidden (shown on request)
// and kept out of the clipboard, "wrong" said only after a wrong one with
// the tries left, the password offered for the rest of the run unless the
// user says otherwise, and a key typed just before it appeared not taken.
#include "platform/dialogs/passworddialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace quarrix;

class TestPasswordDialog : public QObject {
    Q_OBJECT
private slots:
    void opensAsItShould_data() {
        QTest::addColumn<bool>("wrong");
        QTest::addColumn<int>("triesLeft");
        QTest::addColumn<QString>("said"); // empty: nothing said of a wrong one
        QTest::newRow("first prompt") << false << 3 << QString();
        QTest::newRow("after a wrong password") << true << 2 << "Wrong password (2 tries left)";
        QTest::newRow("the last try") << true << 1 << "Wrong password (1 try left)";
    }

    void opensAsItShould() {
        QFETCH(bool, wrong);
        QFETCH(int, triesLeft);
        QFETCH(QString, said);
        PasswordDialog dialog(nullptr, QStringLiteral("secret.zip"), wrong, triesLeft);
        const auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        auto *keep = dialog.findChild<QCheckBox *>(QStringLiteral("chkKeepPassword"));
        QVERIFY(field && keep);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(keep->isChecked());
        QVERIFY(dialog.keepForRun());
        QCOMPARE(keep->text(), QStringLiteral("Use this password for the other archives of this run"));
        QString shownWrong;
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("Wrong password")) && !label->isHidden())
                shownWrong = label->text();
        QCOMPARE(shownWrong, said);
        keep->click();
        QVERIFY(!dialog.keepForRun());
        auto *show = dialog.findChild<QCheckBox *>(QStringLiteral("chkShowPassword"));
        QVERIFY(show && !show->isChecked());
        show->click();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    // A key that reaches the prompt as it appears was typed for the window
    // beneath: the first within 200 ms is dropped, the rest are taken.
    void typeAheadNotTaken() {
        PasswordDialog dialog(nullptr, QStringLiteral("secret.zip"), false, 3);
        dialog.show();
        auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("xabc"));
        QCOMPARE(field->text(), QStringLiteral("abc"));
        PasswordDialog later(nullptr, QStringLiteral("secret.zip"), false, 3);
        later.show();
        QTest::qWait(300);
        auto *laterField = later.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        QTest::keyClicks(laterField, QStringLiteral("abc"));
        QCOMPARE(laterField->text(), QStringLiteral("abc"));
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
