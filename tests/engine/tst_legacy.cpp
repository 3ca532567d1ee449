#include "engine/support.h"

#include <QTest>

class LegacyMethodsTest : public QObject {
    Q_OBJECT

private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(LegacyMethodsTest)
#include "tst_legacy.moc"
