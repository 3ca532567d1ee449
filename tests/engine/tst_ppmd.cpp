#include "engine/support.h"

#include <QTest>

class PpmdTest : public QObject {
    Q_OBJECT

private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(PpmdTest)
#include "tst_ppmd.moc"
