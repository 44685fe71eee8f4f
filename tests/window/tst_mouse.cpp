/*
 * Checks the mouse handlers. speedInterval moves the pointer once over a window that was never
 * activated and checks the timer interval that movement sets, and that XYold holds X + Y. scrub
 * and modeSwitch activate the window first and run scripts in which "c" switches between speed and
 * scrub mode. In scrub mode a movement steps forward when X + Y is not less than the previous sum,
 * and back when it is less. Both tests compare the final motion; scrub also checks the interval,
 * and modeSwitch checks that nm is 0.
 */
#include "script.h"

#include <QTest>

// Mouse movement in speed and scrub mode, and the click that switches them.
class TestMouse : public QObject {
    Q_OBJECT
private slots:
    void speedInterval_data();
    void speedInterval();
    void scrub_data();
    void scrub();
    void modeSwitch_data();
    void modeSwitch();
};

void TestMouse::speedInterval_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<int>("interval");

    // Each row name gives the unrounded value and its result: halves round to even, and results
    // below zero become 0.
    QTest::newRow("top-left of the picture") << 0.0f << 0.0f << 1;
    QTest::newRow("last visible pixel") << 11.955f << 12.857475f << 1;
    QTest::newRow("1.5 rounds to even 2") << 12.5f << 20.0f << 2;
    QTest::newRow("2.5 rounds to even 2") << 25.0f << 30.0f << 2;
    QTest::newRow("2.56 rounds to 3") << 30.0f << 26.0f << 3;
    QTest::newRow("3.5 rounds to even 4") << 25.0f << 50.0f << 4;
    QTest::newRow("4.5 rounds to even 4") << 35.0f << 50.0f << 4;
    QTest::newRow("far right and below") << 1000.0f << 1000.0f << 2001;
    QTest::newRow("0.5 rounds to even 0") << -12.5f << 20.0f << 0;
    QTest::newRow("-0.5 rounds to 0") << -25.0f << 30.0f << 0;
    QTest::newRow("0.4 gives 0") << -10.0f << 30.0f << 0;
    QTest::newRow("-0.6 would be negative: 0") << -20.0f << 40.0f << 0;
    QTest::newRow("far left and below: 0") << -1000.0f << 1000.0f << 0;
}

void TestMouse::speedInterval()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(int, interval);
    Kordo_Wuxel w;
    // A window untouched by the mouse keeps an interval of 500.
    QCOMPARE(w.Timer1.interval(), 500);
    w.Picture1_MouseMove(0, 0, x, y);
    QCOMPARE(w.Timer1.interval(), interval);
    QCOMPARE(w.XYold, x + y);
    // Back over the picture the ticks come again.
    w.Picture1_MouseMove(0, 0, 1, 1);
    QCOMPARE(w.Timer1.interval(), 1);
}

// Each row runs after activation; "interval" is the timer's afterwards.
void TestMouse::scrub_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("motion");
    QTest::addColumn<int>("interval");

    // In speed mode a movement changes only the interval, so a stopped or backward run keeps its
    // motion.
    QTest::newRow("speed mode keeps a stopped animation stopped")
        << "2 k/ 1 m5,5 1 1" << "(0, 0, 0) l=0" << 1;
    QTest::newRow("speed mode keeps a backward run") << "2 k- 12 m5,5 11" << "(1, 1, 0) l=10" << 1;
    // The sum goes from 10 to 11, so the step is forward, (2, 0, 0); an equal sum also steps
    // forward.
    QTest::newRow("right is forward") << "c m5,5 m6,5" << "(2, 0, 0) l=0" << 500;
    QTest::newRow("left is back") << "c m5,5 m4,5" << "(-2, 0, 0) l=0" << 500;
    QTest::newRow("an equal sum is forward") << "c m3,5 m5,3" << "(2, 0, 0) l=0" << 500;
    QTest::newRow("the same place again is forward") << "c m5,5 m5,5" << "(2, 0, 0) l=0" << 500;
    QTest::newRow("first movement ever, in scrub mode") << "c m0,0" << "(2, 0, 0) l=0" << 500;
    // The speed-mode movement leaves XYold at 20, so the scrub movement's sum of 19 is a step
    // back; the interval stays at the 1 set before the click.
    QTest::newRow("judged against the last speed-mode movement")
        << "m10,10 c m9,10" << "(-2, 0, 0) l=0" << 1;
    // Only the last movement counts: 5.5 + 5.5 = 11 is less than the previous 12, so the tick
    // steps back from frame 1 to 12.
    QTest::newRow("only the last movement before a tick counts")
        << "2 k/ 1 c m5,5 m6,6 m5.5,5.5 12" << "(0, 0, 0) l=11" << 500;
    QTest::newRow("first movement stops a forward run in place")
        << "2 k, 4 c m1,1 4 4" << "(0, 0, 0) l=3" << 500;
    QTest::newRow("first movement steps the start-up run once")
        << "2 c m1,1 3 3" << "(0, 0, 0) l=2" << 500;
    // Scrub-mode movements far off the picture would otherwise set interval 0 or 2001; it stays at
    // 1.
    QTest::newRow("scrub mode leaves the interval alone")
        << "m1,1 c m-20,40 m1000,1000 2" << "(0, 0, 0) l=1" << 1;
    QTest::newRow("a key in scrub mode is replaced by a movement")
        << "2 c m1,1 k- m2,2 3" << "(0, 0, 0) l=2" << 500;
}

void TestMouse::scrub()
{
    QFETCH(QString, script);
    QFETCH(QString, motion);
    QFETCH(int, interval);
    Kordo_Wuxel w;
    QCOMPARE(runActivated(w, script), QString());
    QCOMPARE(motionOf(w), motion);
    QCOMPARE(w.Timer1.interval(), interval);
}

// Scrubbing between two clicks, then the motion of before the first click.
// Movements to (1,1), (2,2), (3,3) give forward steps, back to (2,2) a backward one.
void TestMouse::modeSwitch_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("motion");

    QTest::newRow("backward run resumes")
        << "2 k- 12 11 c 10 m1,1 10 m2,2 11 m3,3 12 m2,2 11 c 10 9 8" << "(1, 1, 0) l=7";
    QTest::newRow("forward run resumes")
        << "2 3 k, 5 6 c m1,1 6 m2,2 7 m3,3 8 m2,2 7 7 c 8 9" << "(1, 0, 1) l=8";
    QTest::newRow("stopped stays stopped")
        << "2 k/ 1 1 c 1 m1,1 2 m2,2 3 m3,3 4 m2,2 3 c 3 3 3" << "(0, 0, 0) l=2";
    // The ", " command waiting at the click jumps the frame from 2 to 4, and again from 5 to 7
    // after the second click.
    QTest::newRow("pending command carried out twice") << "2 k, c 4 5 c 7 8" << "(1, 0, 1) l=7";
    QTest::newRow("pending command replaced in scrub mode")
        << "2 k, c m1,1 3 3 c 5 6" << "(1, 0, 1) l=5";
    QTest::newRow("key in scrub mode undone") << "2 k, 4 c k- 2 1 c 2 3" << "(1, 0, 1) l=2";
    QTest::newRow("key in scrub mode dropped") << "2 k, 4 c k- c 5 6" << "(1, 0, 1) l=5";
    QTest::newRow("start-up run given back") << "2 3 c m1,1 4 c 5 k/ 4 4" << "(0, 0, 0) l=3";
    QTest::newRow("two clicks change nothing") << "2 k- c c 12 11" << "(1, 1, 0) l=10";
}

void TestMouse::modeSwitch()
{
    QFETCH(QString, script);
    QFETCH(QString, motion);
    Kordo_Wuxel w;
    QCOMPARE(runActivated(w, script), QString());
    QCOMPARE(motionOf(w), motion);
    // Every row clicks exactly twice, so each ends back in speed mode.
    QCOMPARE(w.nm, 0);
}

QTEST_MAIN(TestMouse)
#include "tst_mouse.moc"
