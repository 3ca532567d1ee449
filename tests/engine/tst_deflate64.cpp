#include "engine/support.h"

#include <QTest>

class Deflate64Test : public QObject {
    Q_OBJECT

private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Deflate64Test)
#include "tst_deflate64.moc"
