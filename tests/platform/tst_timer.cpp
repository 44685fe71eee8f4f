#include "timer.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

class TestTimer : public QObject {
    Q_OBJECT
private slots:
    void ticksFromTheStart();
    void intervalZeroAndNegativeMeanNoTicks_data();
    void intervalZeroAndNegativeMeanNoTicks();
    void catchUpIsBounded_data();
    void catchUpIsBounded();
};

void TestTimer::ticksFromTheStart()
{
    int ticks = 0;
    platform::Timer timer(20);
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
    platform::Timer timer(1);
    timer.onTick([&] { ++ticks; });
    timer.setInterval(interval);
    QCOMPARE(timer.interval(), 0);
    ticks = 0;
    QTest::qWait(100);
    QCOMPARE(ticks, 0);
    timer.setInterval(1);
    QTRY_VERIFY(ticks > 0);
}

// After a stall the owed ticks of the last 20 ms at most are delivered, so a
// long stall does not make the animation race.
void TestTimer::catchUpIsBounded_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("most");
    QTest::newRow("1 ms") << 1 << 20;
    QTest::newRow("5 ms") << 5 << 4;
    QTest::newRow("50 ms") << 50 << 1;
}

void TestTimer::catchUpIsBounded()
{
    QFETCH(int, interval);
    QFETCH(int, most);
    int ticks = 0;
    platform::Timer timer(interval);
    timer.onTick([&] { ++ticks; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One pass of the event loop delivers what fell due in one burst.
    QCoreApplication::processEvents();
    QVERIFY2(ticks >= 1 && ticks <= most, qPrintable(QString::number(ticks)));
}

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
