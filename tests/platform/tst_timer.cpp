#include "timer.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <initializer_list>
#include <limits>
#include <thread>

using namespace std::chrono;

namespace {

platform::RefreshPeriod refreshEvery(nanoseconds period)
{
    return [period] { return period; };
}

const platform::RefreshPeriod sixtyHertz = refreshEvery(platform::refreshPeriodAt(60));

} // namespace

class TestTimer : public QObject {
    Q_OBJECT
private slots:
    void ticksFromTheStart();
    void intervalZeroAndNegativeMeanNoTicks_data();
    void intervalZeroAndNegativeMeanNoTicks();
    void refreshPeriodOfARate_data();
    void refreshPeriodOfARate();
    void neverFasterThanTheScreen_data();
    void neverFasterThanTheScreen();
    void ticksKeepToTheFloor();
    void followsANewRefreshRate();
    void lateTicksLapse_data();
    void lateTicksLapse();
    void sameIntervalKeepsTheWait();
    void newIntervalRestartsTheWait();
    void intervalSwitchedFasterThanTheScreen_data();
    void intervalSwitchedFasterThanTheScreen();
    void switchedIntervalFollowsANewRefreshRate();
};

void TestTimer::ticksFromTheStart()
{
    int ticks = 0;
    platform::Timer timer(sixtyHertz, 20);
    timer.onTick([&] { ++ticks; });
    QTRY_VERIFY(ticks >= 2);
}

void TestTimer::intervalZeroAndNegativeMeanNoTicks_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestTimer::intervalZeroAndNegativeMeanNoTicks()
{
    QFETCH(int, interval);
    int ticks = 0;
    platform::Timer timer(sixtyHertz, 1);
    timer.onTick([&] { ++ticks; });
    timer.setInterval(interval);
    QCOMPARE(timer.interval(), 0);
    QCOMPARE(timer.period(), nanoseconds(0));
    ticks = 0;
    QTest::qWait(100);
    QCOMPARE(ticks, 0);
    timer.setInterval(1);
    QTRY_VERIFY(ticks > 0);
}

void TestTimer::refreshPeriodOfARate_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<qint64>("ns");
    QTest::newRow("60 Hz") << 60.0 << qint64(16'666'667);
    QTest::newRow("59.94 Hz") << 59.94 << qint64(16'683'350);
    QTest::newRow("144 Hz") << 144.0 << qint64(6'944'444);
    QTest::newRow("a screen that does not say") << 0.0 << qint64(16'666'667);
    QTest::newRow("negative") << -60.0 << qint64(16'666'667);
    QTest::newRow("not a number") << std::nan("") << qint64(16'666'667);
    QTest::newRow("infinite") << HUGE_VAL << qint64(16'666'667);
}

void TestTimer::refreshPeriodOfARate()
{
    QFETCH(double, hz);
    QFETCH(qint64, ns);
    QCOMPARE(platform::refreshPeriodAt(hz).count(), ns);
}

// Intervals shorter than one refresh tick once a refresh; longer ones as set.
void TestTimer::neverFasterThanTheScreen_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("ns");
    QTest::newRow("1 ms at 60 Hz") << 60.0 << 1 << qint64(16'666'667);
    QTest::newRow("16 ms at 60 Hz") << 60.0 << 16 << qint64(16'666'667);
    QTest::newRow("17 ms at 60 Hz") << 60.0 << 17 << qint64(17'000'000);
    QTest::newRow("500 ms at 60 Hz") << 60.0 << 500 << qint64(500'000'000);
    QTest::newRow("1 ms at 144 Hz") << 144.0 << 1 << qint64(6'944'444);
    QTest::newRow("10 ms at 144 Hz") << 144.0 << 10 << qint64(10'000'000);
    QTest::newRow("1 ms at 30 Hz") << 30.0 << 1 << qint64(33'333'333);
    QTest::newRow("a day at 60 Hz") << 60.0 << 86'400'000 << qint64(86'400'000'000'000);
}

void TestTimer::neverFasterThanTheScreen()
{
    QFETCH(double, hz);
    QFETCH(int, interval);
    QFETCH(qint64, ns);
    platform::Timer timer(refreshEvery(platform::refreshPeriodAt(hz)), interval);
    QCOMPARE(timer.period().count(), ns);
}

// However fast the interval, ticks come no faster than the screen refreshes.
void TestTimer::ticksKeepToTheFloor()
{
    constexpr auto refresh = milliseconds(40);
    int ticks = 0;
    platform::Timer timer(refreshEvery(refresh), 1);
    timer.onTick([&] { ++ticks; });
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(500);
    // A machine busy enough can hold the test up for the whole wait.
    QTRY_VERIFY2(ticks >= 1, "no tick at all");
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(ticks <= elapsed / refresh.count() + 1,
        qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
}

// A window moved to a faster screen ticks at that screen's pace, though the
// interval stays as it was.
void TestTimer::followsANewRefreshRate()
{
    nanoseconds refresh = milliseconds(200);
    int ticks = 0;
    platform::Timer timer([&refresh] { return refresh; }, 1);
    timer.onTick([&] { ++ticks; });
    QTRY_VERIFY(ticks >= 1);
    refresh = milliseconds(2);
    QTRY_VERIFY(ticks >= 2);
    QElapsedTimer clock;
    clock.start();
    ticks = 0;
    // At the old pace 20 ticks take 4 s; at the new one, 40 ms.
    QTRY_VERIFY2_WITH_TIMEOUT(ticks >= 20,
        qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(clock.elapsed())), 1500);
}

// Ticks that fell due while the program was busy come as one tick, not as a
// burst that would skip pictures on screen.
void TestTimer::lateTicksLapse_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("refreshMs");
    QTest::newRow("fastest pace") << 1 << 5;
    QTest::newRow("20 ms") << 20 << 5;
}

void TestTimer::lateTicksLapse()
{
    QFETCH(int, interval);
    QFETCH(int, refreshMs);
    int ticks = 0;
    platform::Timer timer(refreshEvery(milliseconds(refreshMs)), interval);
    timer.onTick([&] { ++ticks; });
    std::this_thread::sleep_for(milliseconds(300));
    QCoreApplication::processEvents();
    QCOMPARE(ticks, 1);
}

// A pointer moving over the picture sets the same interval again and again;
// if that restarted the wait, the ticks would never come.
void TestTimer::sameIntervalKeepsTheWait()
{
    int ticks = 0;
    platform::Timer timer(sixtyHertz, 200);
    timer.onTick([&] { ++ticks; });
    QElapsedTimer clock;
    clock.start();
    while (ticks == 0 && clock.elapsed() < 3000) {
        timer.setInterval(200);
        QTest::qWait(20);
    }
    QVERIFY2(ticks > 0, "setting the same interval kept putting the tick off");
}

void TestTimer::newIntervalRestartsTheWait()
{
    platform::Timer timer(sixtyHertz, 200);
    QElapsedTimer sinceChange;
    qint64 firstTickAt = -1;
    timer.onTick([&] {
        if (firstTickAt < 0)
            firstTickAt = sinceChange.elapsed();
    });
    QTest::qWait(150);
    firstTickAt = -1;
    timer.setInterval(300);
    sinceChange.start();
    QTRY_VERIFY_WITH_TIMEOUT(firstTickAt >= 0, 5000);
    QVERIFY2(firstTickAt >= 295, qPrintable(QString("first tick after %1 ms").arg(firstTickAt)));
}

namespace {

// Sets the intervals in turn, one every couple of milliseconds, for up to span
// or until enough ticks came. Counts only the ticks that come amid the
// settings, less than half a refresh after the last one: a wait restarted by
// that setting cannot end so soon.
int ticksAmidSettings(platform::Timer& timer, nanoseconds refresh,
    std::initializer_list<int> intervals, milliseconds span,
    int enough = std::numeric_limits<int>::max())
{
    int ticks = 0;
    QElapsedTimer sinceSetting;
    sinceSetting.start();
    timer.onTick([&] { ticks += nanoseconds(sinceSetting.nsecsElapsed()) < refresh / 2; });
    QElapsedTimer clock;
    clock.start();
    while (ticks < enough && clock.elapsed() < span.count()) {
        for (const int interval : intervals) {
            timer.setInterval(interval);
            sinceSetting.restart();
            QTest::qWait(2);
        }
    }
    timer.onTick({});
    return ticks;
}

} // namespace

void TestTimer::intervalSwitchedFasterThanTheScreen_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("keepsTheWait");
    QTest::newRow("1 and 2 ms") << 1 << 2 << true;
    QTest::newRow("1 and 16 ms") << 1 << 16 << true;
    QTest::newRow("1 and 17 ms, across the refresh") << 1 << 17 << false;
    QTest::newRow("16 and 17 ms, across the refresh") << 16 << 17 << false;
    QTest::newRow("1 and 0") << 1 << 0 << false;
}

// A drag outside the window can change the interval on every movement. Where
// the intervals are all shorter than a refresh the ticks go on once a refresh;
// where the pace itself changes, each new interval restarts the wait.
void TestTimer::intervalSwitchedFasterThanTheScreen()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, keepsTheWait);
    const nanoseconds refresh = platform::refreshPeriodAt(60);
    platform::Timer timer(refreshEvery(refresh), first);
    if (keepsTheWait) {
        const int ticks
            = ticksAmidSettings(timer, refresh, { second, first }, milliseconds(5000), 3);
        QVERIFY2(ticks >= 3, qPrintable(QString("%1 ticks amid the settings").arg(ticks)));
    } else {
        QCOMPARE(ticksAmidSettings(timer, refresh, { second, first }, milliseconds(300)), 0);
    }
    // Whatever the timer keeps, it reports the interval last set.
    timer.setInterval(second);
    QCOMPARE(timer.interval(), second);
}

// Intervals that keep the wait still take up a new screen's pace at the next
// tick, and keep to it.
void TestTimer::switchedIntervalFollowsANewRefreshRate()
{
    nanoseconds refresh = milliseconds(20);
    platform::Timer timer([&refresh] { return refresh; }, 1);
    QCOMPARE(ticksAmidSettings(timer, refresh, { 2, 1 }, milliseconds(5000), 1), 1);
    refresh = milliseconds(100);
    QElapsedTimer clock;
    clock.start();
    const int ticks = ticksAmidSettings(timer, refresh, { 2, 1 }, milliseconds(1000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(ticks >= 2 && ticks <= elapsed / 100 + 2,
        qPrintable(QString("%1 ticks amid the settings in %2 ms").arg(ticks).arg(elapsed)));
}

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
