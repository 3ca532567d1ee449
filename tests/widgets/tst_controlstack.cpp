#include "platform/widgets/controlstack.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using quarrix::ControlStack;

// The main window's two button places: "New &Dir" over "E&xit", and
// "&Launch" over "&Ok" over "E&xtract", where Exit and Extract share Alt+X.
class Window : public QWidget {
public:
    Window() {
        resize(400, 100);
        before = button("&Before", 0);
        makeNew = button("New &Dir", 100);
        exit = button("E&xit", 100);
        launch = button("&Launch", 200);
        ok = button("&Ok", 200);
        extract = button("E&xtract", 200);
        middle = ControlStack({makeNew, exit});
        right = ControlStack({launch, ok, extract});
        middle.setShown(makeNew, false);
        right.setShown(launch, false);
    }
    QPushButton *button(const char *text, int x) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setGeometry(x, 10, 90, 30);
        return b;
    }
    QList<QPushButton *> all() const { return {before, makeNew, exit, launch, ok, extract}; }

    QPushButton *before, *makeNew, *exit, *launch, *ok, *extract;
    ControlStack middle, right;
};

class TestControlStack : public QObject {
    Q_OBJECT
private slots:
    void onlyTopShownMemberIsVisible_data();
    void onlyTopShownMemberIsVisible();
    void coveredMembersTakeNoFocus();
    void accessKeyReachesOnlyVisibleMember_data();
    void accessKeyReachesOnlyVisibleMember();
    void hidingTheWindowKeepsTheModel();
    void membership();
};

void TestControlStack::onlyTopShownMemberIsVisible_data() {
    QTest::addColumn<bool>("launchShown");
    QTest::addColumn<bool>("okShown");
    QTest::addColumn<bool>("extractShown");
    QTest::addColumn<QString>("visible"); // object text, empty for none

    QTest::newRow("start: ok covers extract") << false << true << true << "&Ok";
    QTest::newRow("ok hidden uncovers extract") << false << false << true << "E&xtract";
    QTest::newRow("launch covers both") << true << true << true << "&Launch";
    QTest::newRow("launch over hidden ok") << true << false << true << "&Launch";
    QTest::newRow("only the bottom one") << false << false << true << "E&xtract";
    QTest::newRow("none shown") << false << false << false << "";
}

void TestControlStack::onlyTopShownMemberIsVisible() {
    QFETCH(bool, launchShown);
    QFETCH(bool, okShown);
    QFETCH(bool, extractShown);
    QFETCH(QString, visible);

    Window w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Through a different state first, so the result does not depend on the
    // order of the calls.
    w.right.setShown(w.launch, !launchShown);
    w.right.setShown(w.ok, !okShown);
    w.right.setShown(w.extract, extractShown);
    w.right.setShown(w.ok, okShown);
    w.right.setShown(w.launch, launchShown);

    QCOMPARE(w.right.isShown(w.launch), launchShown);
    QCOMPARE(w.right.isShown(w.ok), okShown);
    QCOMPARE(w.right.isShown(w.extract), extractShown);
    for (QPushButton *b : {w.launch, w.ok, w.extract})
        QCOMPARE(b->isVisible(), b->text() == visible);
    QCOMPARE(w.right.visibleMember() ? static_cast<QPushButton *>(w.right.visibleMember())->text() : QString(),
             visible);
}

void TestControlStack::coveredMembersTakeNoFocus() {
    Window w;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.before->setFocus();

    QList<QWidget *> reached;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(w.exit));
    QVERIFY(reached.contains(w.ok));
    QVERIFY(!reached.contains(w.extract));
    QVERIFY(!reached.contains(w.makeNew));
    QVERIFY(!reached.contains(w.launch));
    QVERIFY(w.right.isShown(w.extract));

    // Uncovered, the bottom button is on the Tab round again.
    w.right.setShown(w.ok, false);
    reached.clear();
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(w.extract));
    QVERIFY(!reached.contains(w.ok));
}

void TestControlStack::accessKeyReachesOnlyVisibleMember_data() {
    QTest::addColumn<bool>("okShown");
    QTest::addColumn<bool>("makeNewShown");
    QTest::addColumn<QString>("clicked"); // which of Exit and Extract Alt+X clicks

    QTest::newRow("source step: extract covered by ok") << true << false << "E&xit";
    QTest::newRow("both uncovered: ambiguous, nothing clicked") << false << false << "";
    QTest::newRow("destination step: exit covered by new dir") << false << true << "E&xtract";
    QTest::newRow("both covered") << true << true << "";
}

void TestControlStack::accessKeyReachesOnlyVisibleMember() {
    QFETCH(bool, okShown);
    QFETCH(bool, makeNewShown);
    QFETCH(QString, clicked);

    Window w;
    w.right.setShown(w.ok, okShown);
    w.middle.setShown(w.makeNew, makeNewShown);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.before->setFocus();

    // An access key presses its button at once and clicks it a moment
    // later; an ambiguous one presses nothing.
    QSignalSpy exitClicks(w.exit, &QPushButton::clicked);
    QSignalSpy extractClicks(w.extract, &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
    QCOMPARE(w.exit->isDown(), clicked == w.exit->text());
    QCOMPARE(w.extract->isDown(), clicked == w.extract->text());
    if (!clicked.isEmpty())
        QTRY_COMPARE(exitClicks.count() + extractClicks.count(), 1);
    QCOMPARE(exitClicks.count(), clicked == w.exit->text() ? 1 : 0);
    QCOMPARE(extractClicks.count(), clicked == w.extract->text() ? 1 : 0);

    // A letter no covered member shares works on the visible one.
    QSignalSpy okClicks(w.ok, &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QCOMPARE(w.ok->isDown(), okShown);
    if (okShown)
        QTRY_COMPARE(okClicks.count(), 1);
}

void TestControlStack::hidingTheWindowKeepsTheModel() {
    Window w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.hide();
    // Changes while the window is away take effect when it comes back.
    w.right.setShown(w.ok, false);
    QVERIFY(w.right.isShown(w.extract));
    QVERIFY(!w.right.isShown(w.ok));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.extract->isVisible());
    QVERIFY(!w.ok->isVisible());
    QVERIFY(w.exit->isVisible());
    QVERIFY(w.middle.isShown(w.exit));
    QVERIFY(!w.middle.isShown(w.makeNew));

    w.hide();
    QVERIFY(w.right.isShown(w.extract));
    QVERIFY(w.middle.isShown(w.exit));
}

void TestControlStack::membership() {
    Window w;
    // Already in a place: neither this one nor another takes it again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already belongs to a place"));
    QVERIFY(!w.right.add(w.ok));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already belongs to a place"));
    QVERIFY(!w.middle.add(w.ok));
    QCOMPARE(w.right.members().size(), 3);

    // A copy is the same place.
    ControlStack copy = w.right;
    copy.setShown(w.ok, false);
    QVERIFY(!w.right.isShown(w.ok));
    QCOMPARE(w.right.visibleMember(), w.extract);

    // A place given up frees its members for another.
    auto *a = new QPushButton(&w);
    {
        ControlStack gone({a});
        QVERIFY(gone.contains(a));
    }
    ControlStack next;
    QVERIFY(next.add(a));

    // A member deleted while in its place is passed over.
    delete w.ok;
    w.ok = nullptr;
    w.right.setShown(w.launch, false);
    QCOMPARE(w.right.visibleMember(), w.extract);
    QCOMPARE(w.right.members().size(), 2);
}

QTEST_MAIN(TestControlStack)
#include "tst_controlstack.moc"
