// The File Exists question's details: both files' times with seconds in
// every locale, without a time zone, and the German question as a German
// user reads it.
#include "platform/dialogs/existingtext.h"

#include <QTranslator>
#include <QtTest>

using namespace quarrix;

class TestExistingText : public QObject {
    Q_OBJECT
private slots:
    void timesHaveSeconds_data() {
        QTest::addColumn<QString>("locale");
        // Locales whose short time has no seconds, puts the zone first, or
        // writes its units as quoted words.
        for (const char *name : {"C", "en_US", "en_GB", "de_DE", "fi_FI", "ja_JP", "ko_KR", "zh_CN", "bg_BG", "ar_EG"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void timesHaveSeconds() {
        QFETCH(QString, locale);
        const QLocale l(locale);
        const QDateTime at(QDate(2026, 12, 19), QTime(14, 5, 9));
        const QString text = fileTimeText(at, l);
        // Two times a few seconds apart read differently.
        QVERIFY2(text != fileTimeText(at.addSecs(32), l), qPrintable(text));
        QVERIFY2(text.startsWith(l.toString(at.date(), QLocale::ShortFormat)), qPrintable(text));
        QVERIFY2(!text.contains(at.timeZoneAbbreviation()), qPrintable(text));
        QCOMPARE(text, text.simplified());
    }

    void germanQuestion() {
        QTranslator german;
        QVERIFY(german.load(QLocale(QStringLiteral("de_DE")), QStringLiteral("quarrix"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&german);
        Dialogs::ExistingPrompt prompt;
        prompt.existingSize = 12'345;
        prompt.existingTime = QDateTime(QDate(2026, 3, 7), QTime(9, 41, 5));
        prompt.newSize = 4'096;
        prompt.newTime = QDateTime(QDate(2026, 12, 19), QTime(23, 59, 58));
        const QString text = existingFilesText(prompt, QLocale(QStringLiteral("de_DE")));
        QCoreApplication::removeTranslator(&german);
        QCOMPARE(text,
                 QStringLiteral("Vorhandene Datei: 12,3 kB, geändert 07.03.26 09:41:05\n"
                                "Neue Datei: 4,1 kB, geändert 19.12.26 23:59:58"));
    }
};

QTEST_MAIN(TestExistingText)
#include "tst_existingtext.moc"
