/*
 * Tests the step rule tick by tick, putting commands straight into n instead of typing keys, and
 * checks each frame shown and the final motion. In every row the last frame shown is l + 1. Two
 * further tests tick a window that was never activated: the first checks that l stays 0 and the
 * picture box stays empty, the second that a command stays in n and changes nothing else.
 */
#include "script.h"

#include <QTest>

// The step rule, tick by tick: each row starts right after activation.
class TestStepRule : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void tickBeforeActivation();
    void commandWaitsForTheLoopConstants();
};

void TestStepRule::sequences_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");

    QTest::newRow("no input") << "2 3 4 5 6 7 8 9 10 11 12 1 2 3" << "(1, 0, 0) l=2";
    // A backward command after frame 5 first jumps to 3, then steps back one frame a tick,
    // wrapping from 1 to 12.
    QTest::newRow("backward after four ticks") << "2 3 4 5 [-1] 3 2 1 12 11 10" << "(1, 1, 0) l=9";
    QTest::newRow("forward after four ticks") << "2 3 4 5 [3] 7 8 9 10 11 12" << "(1, 0, 1) l=11";
    // "[-2]" steps back one frame, from 5 to 4, then holds it, and all three motion values become
    // 0.
    QTest::newRow("stop-back in start-up run") << "2 3 4 5 [-2] 4 4 4 4" << "(0, 0, 0) l=3";
    QTest::newRow("stop-back in forward run") << "2 3 [3] 5 6 7 [-2] 7 7 7" << "(0, 0, 0) l=6";
    QTest::newRow("stop-back in backward run") << "2 3 [-1] 1 12 11 [-2] 11 11 11" << "(0, 0, 0) l=10";
    QTest::newRow("stop-back repeated") << "2 3 [-2] 2 2 [-2] 1 1 [-2] 12" << "(0, 0, 0) l=11";
    // "[2]" is the forward counterpart: one frame on, from 5 to 6, and stopped.
    QTest::newRow("stop-forward in start-up run") << "2 3 4 5 [2] 6 6 6" << "(0, 0, 0) l=5";
    QTest::newRow("stop-forward in backward run") << "2 3 [-1] 1 12 [2] 12 12" << "(0, 0, 0) l=11";
    QTest::newRow("stop-forward repeated") << "2 3 [2] 4 4 [2] 5 5 [2] 6" << "(0, 0, 0) l=5";
    QTest::newRow("backward run turned forwards") << "2 3 [-1] 1 12 [3] 2 3 4" << "(1, 0, 1) l=3";
    QTest::newRow("backward command repeated") << "2 3 [-1] 1 12 [-1] 10 9" << "(1, 1, 0) l=8";
    QTest::newRow("forward command repeated") << "2 [3] 4 5 [3] 7 8" << "(1, 0, 1) l=7";
    // Only the later command, 3, takes effect, so the next tick jumps from 3 to 5.
    QTest::newRow("two commands between ticks") << "2 3 [-1,3] 5 6" << "(1, 0, 1) l=5";
    // From frame 2 the backward jump wraps past frame 1 to frame 12.
    QTest::newRow("backward from frame 2 wraps") << "2 [-1] 12 11" << "(1, 1, 0) l=10";
    QTest::newRow("forward from frame 12 wraps")
        << "2 3 4 5 6 7 8 9 10 11 12 [3] 2 3" << "(1, 0, 1) l=2";
    QTest::newRow("stop-back from frame 1 wraps")
        << "2 3 4 5 6 7 8 9 10 11 12 1 [-2] 12 12" << "(0, 0, 0) l=11";
    // While stopped, each command moves one frame and wraps across both ends: 2, 1, 12, 1, 2.
    QTest::newRow("stop-forward from frame 12 wraps while stopped")
        << "2 [-2] 1 [-2] 12 [2] 1 [2] 2" << "(0, 0, 0) l=1";
}

void TestStepRule::sequences()
{
    QFETCH(QString, script);
    QFETCH(QString, after);
    Kordo_Wuxel w;
    QCOMPARE(runActivated(w, script), QString());
    QCOMPARE(motionOf(w), after);
}

void TestStepRule::tickBeforeActivation()
{
    Kordo_Wuxel w;
    // Ticks before Form_Activate has run.
    w.Timer1_Timer();
    QCOMPARE(w.l, 0);
    QVERIFY(w.Picture1.picture().isEmpty()); // slot 1 is still empty
}

// Before activation there is no loop yet: a command waits in n rather than
// dividing by zero, and the tick shows slot 1.
void TestStepRule::commandWaitsForTheLoopConstants()
{
    // Each command gets its own fresh window, so no earlier tick affects it.
    for (const std::int16_t command : { -1, 3, -2, 2 }) {
        Kordo_Wuxel w;
        w.n = command;
        w.Timer1_Timer();
        // The tick leaves the command waiting in n instead of carrying it out.
        QCOMPARE(w.n, command);
        QCOMPARE(motionOf(w), QStringLiteral("(%1, 0, 0) l=0").arg(command));
    }
}

QTEST_MAIN(TestStepRule)
#include "tst_steprule.moc"
