#include "engine/codepage.h"

#include <QTest>

class CodePageTest : public QObject {
    Q_OBJECT

private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(CodePageTest)
#include "tst_codepage.moc"
