#include "script.h"

#include <QTest>

#include <array>
#include <functional>

namespace {
// Runs f while activation lets pending events run, after the first stored picture.
void duringFilling(std::function<void()> f)
{
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}
}

class TestActivation : public QObject {
    Q_OBJECT
private slots:
    void fillsTheBankWithTheControlsOwnPictures();
    void eventsDuringFilling_data();
    void eventsDuringFilling();
    void speedMovementDuringFillingSetsTheInterval();
    void secondActivation();
};

// Once activated, the ticks show each control's own picture in turn: slot k
// of the bank is a reference to Image1(k)'s picture, not a copy of it.
void TestActivation::fillsTheBankWithTheControlsOwnPictures()
{
    Kordo_Wuxel w;
    w.Form_Activate();
    QCOMPARE(motionOf(w), QStringLiteral("(1, 0, 0) l=0"));
    QCOMPARE(w.hl, 0);
    QCOMPARE(w.v1, 11);
    QCOMPARE(w.v2, 12);
    for (std::int16_t k = 1; k <= 12; ++k)
        QCOMPARE(w.Image1(k).Picture().image().size(), QSize(800, 600));
    const QString fault = Script(w).run("2 3 4 5 6 7 8 9 10 11 12 1");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Each row's script runs in the first pause of the filling; "after" continues
// once activation has ended.
void TestActivation::eventsDuringFilling_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("motion");

    // The first pause comes after slot 1 is stored, so an early tick shows frame 1.
    QTest::newRow("tick") << "1" << "2 3" << "(1, 0, 0) l=2";
    QTest::newRow("command key, no tick") << "k-" << "2 3" << "(1, 0, 0) l=2";
    QTest::newRow("command key then tick") << "k- 1" << "2 3" << "(1, 0, 0) l=2";
    QTest::newRow("click saves the all-zero state")
        << "c" << "2 3 4 c 4 4 4" << "(0, 0, 0) l=3";
    QTest::newRow("key then click saves the key's command")
        << "k, c" << "2 3 c 5 6" << "(1, 0, 1) l=5";
}

void TestActivation::eventsDuringFilling()
{
    QFETCH(QString, during);
    QFETCH(QString, after);
    QFETCH(QString, motion);
    Kordo_Wuxel w;
    Script s(w);
    QString fault;
    duringFilling([&] { fault = s.run(during); });
    w.Form_Activate();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    fault = s.run(after);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(motionOf(w), motion);
}

void TestActivation::speedMovementDuringFillingSetsTheInterval()
{
    Kordo_Wuxel w;
    duringFilling([&] { w.Picture1_MouseMove(0, 0, 3, 4); });
    w.Form_Activate();
    QCOMPARE(w.Timer1.interval(), 1);
}

void TestActivation::secondActivation()
{
    Kordo_Wuxel w;
    Script s(w);
    w.Form_Activate();
    // Each control's picture is held by the control and by its slot of the bank.
    std::array<long, 13> references {};
    for (std::int16_t k = 1; k <= 12; ++k)
        references[k] = w.Image1(k).Picture().useCount();

    QVERIFY(s.run("2 3 [-2] 2 2").isEmpty());
    w.Form_Activate();
    QCOMPARE(motionOf(w), QStringLiteral("(1, 0, 0) l=1"));
    QVERIFY(s.run("3 4").isEmpty());

    QVERIFY(s.run("[-1] 2 1").isEmpty());
    w.Form_Activate();
    QVERIFY2(s.run("12 11").isEmpty(), "a backward run goes on backwards");

    // Activating again replaces the bank's references rather than adding to
    // them; the picture box holds one more to the frame it shows.
    for (std::int16_t k = 1; k <= 12; ++k) {
        const platform::Picture& picture = w.Image1(k).Picture();
        QCOMPARE(picture.useCount() - (picture == w.Picture1.picture() ? 1 : 0), references[k]);
    }
}

QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
