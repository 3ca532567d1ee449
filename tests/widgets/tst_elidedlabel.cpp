// The label for names that may be too long: whole where it fits, shortened
// in the middle against its width of the moment (again when it is resized
// or its font changes), and the whole text in the tooltip only when
// shortened.
#include "platform/widgets/elidedlabel.h"

#include <QtTest>

using namespace quarrix;

namespace {

int widthOf(const QLabel &label, const QString &text) { return label.fontMetrics().horizontalAdvance(text); }

void checkShown(const ElidedLabel &label, const QString &full) {
    if (widthOf(label, full) <= label.contentsRect().width()) {
        QCOMPARE(label.text(), full);
        QVERIFY(!label.isElided());
        QCOMPARE(label.toolTip(), QString());
    } else {
        QVERIFY2(label.text().contains(QChar(0x2026)), qPrintable(label.text()));
        QVERIFY(label.text().startsWith(full.left(3)));
        QVERIFY(label.text().endsWith(full.right(4)));
        QVERIFY(widthOf(label, label.text()) <= label.contentsRect().width());
        QVERIFY(label.isElided());
        QCOMPARE(label.toolTip(), full);
    }
}

} // namespace

class TestElidedLabel : public QObject {
    Q_OBJECT
private slots:
    void followsItsWidth() {
        const QString full = QStringLiteral("Current File: weekend-photos-backup.zip");
        ElidedLabel label;
        const int needed = widthOf(label, full);
        label.resize(needed + 10, 20);
        label.show(); // a hidden widget hears of its resizes only when it shows
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.setFullText(full);
        checkShown(label, full);
        QCOMPARE(label.text(), full);

        // Narrower than the text, then wide again: shortened, then whole.
        for (int width : {needed / 2, needed - 1, needed / 4, needed + 40}) {
            label.resize(width, 20);
            checkShown(label, full);
        }
        QCOMPARE(label.text(), full);

        // A larger font in the same width.
        QFont big = label.font();
        big.setPointSizeF(big.pointSizeF() * 2);
        label.setFont(big);
        checkShown(label, full);
        QVERIFY(label.isElided());

        // A new text is fitted at once; the full one is kept.
        label.setFullText(QStringLiteral("a.zip"));
        checkShown(label, QStringLiteral("a.zip"));
        QCOMPARE(label.fullText(), QStringLiteral("a.zip"));
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
