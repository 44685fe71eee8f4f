#include "session.h"

#include <QTest>

using namespace x11test;

namespace {

// Time for that many ticks at the starting pace of 500 ms, with room for a
// loaded machine.
milliseconds ticks(int count)
{
    return milliseconds(600 * count + 1500);
}

// The next frames after the one on screen, as many as expected.
std::vector<int> nextFrames(Session& s, int shown, std::size_t count)
{
    std::vector<int> frames;
    for (const Seen& step : s.watch(ticks(static_cast<int>(count)), count))
        frames.push_back(step.frame);
    if (!frames.empty() && frames.front() == shown)
        frames.erase(frames.begin());
    frames.resize(std::min(frames.size(), count));
    return frames;
}

QString listed(const std::vector<int>& frames)
{
    QString text;
    for (int k : frames)
        text += QString(" %1").arg(k);
    return text.isEmpty() ? " (none)" : text;
}

enum class Command { back, forward, stopBack, stopForward };

// The state a running program is brought into before it is asked to end.
enum class State { startupRun, backwardRun, stopped, scrubMode };
enum class Ending { escape, doubleClick };

} // namespace

Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Ending)

class KeysTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void ending_data();
    void ending();
};

void KeysTest::commands_data()
{
    QTest::addColumn<QStringList>("keys"); // for "-", ",", "/", "." in this order
    QTest::newRow("main") << QStringList { "minus", "comma", "slash", "period" };
    QTest::newRow("keypad") << QStringList { "KP_Subtract", "KP_Add", "KP_Divide", "KP_Multiply" };
    QTest::newRow("shifted") << QStringList { "minus", "plus", "slash", "asterisk" };
}

// A key press sets the command that the next tick carries out; the frames
// shown from then on, tick by tick, are those of the worked sequences: a
// backward command after four ticks (2 3 4 5 [-1] 3 2 1 12), a backward run
// turned forwards (12 [3] 2 3 4), a stop during a forward run (stays), and
// single steps while stopped.
void KeysTest::commands()
{
    QFETCH(QStringList, keys);
    struct Step {
        int at;
        Command key;
        std::vector<int> then;
        bool holds;
    };
    const Step script[] = {
        { 5, Command::back, { 3, 2, 1, 12 }, false },
        { 12, Command::forward, { 2, 3, 4 }, false },
        { 4, Command::stopBack, {}, true },
        { 4, Command::stopForward, { 5 }, true },
        { 5, Command::stopBack, { 4 }, true },
    };

    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    for (const Step& step : script) {
        const QString key = keys[static_cast<int>(step.key)];
        const QString where = QString("key %1 at frame %2").arg(key).arg(step.at);
        QVERIFY2(s.waitForFrame(step.at, ticks(12)),
            qPrintable(
                where + ": frame never shown; " + QString::fromStdString(s.identify().describe())));
        QVERIFY2(s.key(Session::keysym(qPrintable(key))), qPrintable(s.error()));
        const std::vector<int> then = nextFrames(s, step.at, step.then.size());
        QVERIFY2(then == step.then,
            qPrintable(where + ": frames" + listed(then) + ", expected" + listed(step.then)));
        const int last = step.then.empty() ? step.at : step.then.back();
        if (step.holds)
            QVERIFY2(s.stays(last, milliseconds(1700)), qPrintable(where + ": did not stop"));
    }
    QVERIFY(s.programRunning());
}

void KeysTest::ending_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<Ending>("ending");
    const std::pair<const char*, State> states[] = {
        { "start-up run", State::startupRun },
        { "backward run", State::backwardRun },
        { "stopped", State::stopped },
        { "scrub mode", State::scrubMode },
    };
    for (const auto& [name, state] : states) {
        QTest::addRow("escape, %s", name) << state << Ending::escape;
        QTest::addRow("double click, %s", name) << state << Ending::doubleClick;
    }
}

// Escape and a double click end the program with status 0 whatever it is doing.
void KeysTest::ending()
{
    QFETCH(State, state);
    QFETCH(Ending, ending);
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    const auto first = s.waitForFrame([](int) { return true; }, ticks(2));
    QVERIFY2(first, s.identify().describe().c_str());
    const QPoint over = Session::inner(400, 300);

    switch (state) {
    case State::startupRun:
        break;
    // A tick between seeing the first frame and the key press shifts what
    // the command gives by one frame.
    case State::backwardRun: {
        QVERIFY(s.key(Session::keysym("minus")));
        QVERIFY2(
            s.waitForFrame(
                [&](int k) { return k == frameAfter(*first, -2) || k == frameAfter(*first, -1); },
                ticks(2)),
            "the backward command was not carried out");
        break;
    }
    case State::stopped: {
        QVERIFY(s.key(Session::keysym("slash")));
        const auto still = s.settledFrame(milliseconds(800), ticks(4));
        QVERIFY2(still && (*still == *first || *still == frameAfter(*first, -1)),
            "the stop command was not carried out");
        break;
    }
    case State::scrubMode:
        s.moveTo(over);
        s.click();
        // Far enough apart that the click and the ending's first press do not
        // make a double click of their own.
        sleepFor(milliseconds(800));
        QVERIFY2(s.programRunning(), "a single click ended the program");
        break;
    }

    if (ending == Ending::escape) {
        QVERIFY(s.key(Session::keysym("Escape")));
    } else {
        s.moveTo(over);
        s.doubleClick();
    }
    const auto status = s.waitForProgramExit(milliseconds(5000));
    QVERIFY2(status, "the program is still running");
    QCOMPARE(QString::fromStdString(describeStatus(*status)), QString("exit status 0"));
}

QTEST_GUILESS_MAIN(KeysTest)
#include "tst_keys.moc"
