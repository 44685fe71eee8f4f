#include "script.h"

#include <QTest>

#include <functional>

struct FrameBankProbe {
    static const platform::Picture& slot(Kordo_Wuxel& w, int k) { return w.frames(k); }
};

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

void TestActivation::fillsTheBankWithTheControlsOwnPictures()
{
    Kordo_Wuxel w;
    w.Form_Activate();
    QVERIFY(FrameBankProbe::slot(w, 0).isEmpty());
    for (std::int16_t k = 1; k <= 12; ++k) {
        const platform::Picture& picture = FrameBankProbe::slot(w, k);
        QVERIFY(!picture.isEmpty());
        QVERIFY2(picture == w.Image1(k).Picture(), "a slot must share its control's picture");
        QCOMPARE(picture.image().size(), QSize(800, 600));
    }
    QCOMPARE(motionOf(w), QStringLiteral("(1, 0, 0) l=0"));
    QCOMPARE(w.hl, 0);
    QCOMPARE(w.v1, 11);
    QCOMPARE(w.v2, 12);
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
    std::array<long, 13> references {};
    for (int k = 1; k <= 12; ++k)
        references[k] = FrameBankProbe::slot(w, k).useCount();

    QVERIFY(s.run("2 3 [-2] 2 2").isEmpty());
    w.Form_Activate();
    QCOMPARE(motionOf(w), QStringLiteral("(1, 0, 0) l=1"));
    QVERIFY(s.run("3 4").isEmpty());

    QVERIFY(s.run("[-1] 2 1").isEmpty());
    w.Form_Activate();
    QVERIFY2(s.run("12 11").isEmpty(), "a backward run goes on backwards");

    // The picture box holds one more reference to the frame it shows.
    for (int k = 1; k <= 12; ++k) {
        const platform::Picture& slot = FrameBankProbe::slot(w, k);
        QCOMPARE(slot.useCount() - (slot == w.Picture1.picture() ? 1 : 0), references[k]);
    }
}

QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
