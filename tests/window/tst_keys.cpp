/*
 * Each row activates a fresh window, runs a script of key tokens and ticks, and then compares the
 * motion left behind. Any tick that shows the wrong frame fails the row before the motion is
 * compared.
 */
#include "script.h"

#include <QTest>

// Key commands: what each key leaves in n, and what the next ticks then show.
class TestKeys : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
};

void TestKeys::commands_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");

    QTest::newRow("- runs backwards") << "2 3 k- 1 12" << "(1, 1, 0) l=11";
    QTest::newRow("+ runs forwards") << "2 k+ 4 5" << "(1, 0, 1) l=4";
    QTest::newRow(", runs forwards") << "2 k, 4 5" << "(1, 0, 1) l=4";
    QTest::newRow("/ in start-up run steps back") << "2 3 k/ 2 2" << "(0, 0, 0) l=1";
    QTest::newRow("* in start-up run steps forward") << "2 3 k* 4 4" << "(0, 0, 0) l=3";
    QTest::newRow(". in start-up run steps forward") << "2 3 k. 4 4" << "(0, 0, 0) l=3";
    QTest::newRow("/ in a keyed run stops in place") << "2 k, 4 k/ 4 4" << "(0, 0, 0) l=3";
    QTest::newRow(". in a backward run stops in place") << "2 k- 12 k. 12 12" << "(0, 0, 0) l=11";
    // Two keys before one tick: the later "/" wins, so the run steps back from 3 to 2 instead of
    // turning backwards.
    QTest::newRow("only the later of two keys counts") << "2 3 k- k/ 2 2" << "(0, 0, 0) l=1";
    QTest::newRow("the same key twice counts once") << "2 k/ 1 k. k. 2" << "(0, 0, 0) l=1";
    QTest::newRow("- repeated in a backward run") << "2 k- 12 k- 10 9" << "(1, 1, 0) l=8";
    QTest::newRow("/ steps back across frame 1") << "2 k/ 1 k/ 12 k/ 11" << "(0, 0, 0) l=10";
    QTest::newRow(". steps forward across frame 12")
        << "2 k/ 1 k/ 12 k. 1 k. 2" << "(0, 0, 0) l=1";
    // Letters, digits, "=" and the raw codes 32, 13, 8 and 0 leave the earlier "-" in force, so
    // the run still goes 12, 11.
    QTest::newRow("other keys leave a waiting command")
        << "2 k- ka kZ k5 k= k#32 k#13 k#8 k#0 12 11" << "(1, 1, 0) l=10";
    // Codes whose low byte is a command character must not pass for it.
    QTest::newRow("codes above 255 and negative codes")
        << "2 k/ k#301 k#555 k#-211 k#-32768 k#32767 1" << "(0, 0, 0) l=0";
}

void TestKeys::commands()
{
    QFETCH(QString, script);
    QFETCH(QString, after);
    Kordo_Wuxel w;
    // An empty string means every tick showed the frame written in the script.
    QCOMPARE(runActivated(w, script), QString());
    QCOMPARE(motionOf(w), after);
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
