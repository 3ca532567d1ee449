// The password prompt as it opens: the password hidden and kept out of the
// clipboard, "wrong" said only after a wrong one, and the password offered
// for the rest of the run unless the user says otherwise.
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
        QTest::newRow("first prompt") << false;
        QTest::newRow("after a wrong password") << true;
    }

    void opensAsItShould() {
        QFETCH(bool, wrong);
        PasswordDialog dialog(nullptr, QStringLiteral("secret.zip"), wrong);
        const auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        auto *keep = dialog.findChild<QCheckBox *>(QStringLiteral("chkKeepPassword"));
        QVERIFY(field && keep);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(keep->isChecked());
        QVERIFY(dialog.keepForRun());
        QCOMPARE(keep->text(), QStringLiteral("Use this password for the other archives of this run"));
        bool saidWrong = false;
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            saidWrong = saidWrong || (label->text() == QStringLiteral("Wrong password") && !label->isHidden());
        QCOMPARE(saidWrong, wrong);
        keep->click();
        QVERIFY(!dialog.keepForRun());
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
