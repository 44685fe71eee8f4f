#include "session.h"

#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace x11test;

namespace {

// Time for that many ticks at the starting pace of 500 ms, with room for a
// loaded machine.
milliseconds ticks(int count)
{
    return milliseconds(600 * count + 1500);
}

// The frames that follow the one on screen: count of them, or, when the
// animation is to stop, all until it has stood still for three ticks.
std::vector<int> nextFrames(Session& s, int shown, std::size_t count, bool untilStill)
{
    std::vector<Seen> seen;
    if (!untilStill) {
        seen = s.watch(ticks(static_cast<int>(count)), count);
    } else if (auto still
        = s.watchUntilStill(milliseconds(1700), ticks(static_cast<int>(count) + 4))) {
        seen = std::move(*still);
    } else {
        return { -1 }; // never stood still
    }
    std::vector<int> frames;
    for (const Seen& step : seen)
        frames.push_back(step.frame);
    if (!frames.empty() && frames.front() == shown)
        frames.erase(frames.begin());
    if (!untilStill)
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

// The frames shown from `from` on, one a tick, each that many frames on.
std::vector<int> shown(int from, const std::vector<int>& moves)
{
    std::vector<int> frames;
    for (int move : moves)
        frames.push_back(from = frameAfter(from, move));
    return frames;
}

// The frames a run shows from `from` on: its first moves, then one frame a
// tick the same way for as long as each frame is a new one.
std::vector<int> runFrom(int from, std::vector<int> moves)
{
    int travelled = 0;
    for (int move : moves)
        travelled += std::abs(move);
    const int way = moves.back() > 0 ? 1 : -1;
    for (; travelled < 11; ++travelled)
        moves.push_back(way);
    return shown(from, moves);
}

// Whether seen is path in order, with some of its frames gone by unseen.
bool along(const std::vector<int>& seen, const std::vector<int>& path)
{
    auto next = path.begin();
    for (int k : seen) {
        next = std::find(next, path.end(), k);
        if (next == path.end())
            return false;
        ++next;
    }
    return true;
}

enum class Command { back, forward, stopBack, stopForward };

struct Step {
    Command key;
    int before; // frames a tick before the key
    std::vector<int> moves; // frames each tick moves after it
    bool holds;
};

// What one go at the commands came to. Inconclusive: what a stalled machine
// can make of the frames expected, a run with frames missing or a key that
// acted a tick late once more.
struct Outcome {
    enum { passed, failed, inconclusive } verdict;
    QString message;
};

// The state a running program is brought into before it is asked to end.
enum class State { startupRun, backwardRun, stopped, scrubMode };
enum class Ending { escape, doubleClick };

// One go at the script of commands, in a session of its own.
Outcome commandsOnce(const QStringList& keys)
{
    const Step script[] = {
        { Command::back, 1, { -2, -1, -1, -1 }, false },
        { Command::forward, -1, { 2, 1, 1 }, false },
        { Command::stopBack, 1, {}, true },
        { Command::stopForward, 0, { 1 }, true },
        { Command::stopBack, 0, { -1 }, true },
    };
    Session s;
    if (!s.start())
        return { Outcome::failed, s.error() };
    // Frame 5 can go by unseen as any frame can (below); it comes round again
    // a loop later.
    if (!s.waitForFrame(5, ticks(6 + 12)))
        return { Outcome::failed,
            "frame 5 never shown; " + QString::fromStdString(s.identify().describe()) };
    int at = 5;
    bool lateKeySeen = false;
    for (const Step& step : script) {
        const QString key = keys[static_cast<int>(step.key)];
        const QString where = QString("key %1 at frame %2").arg(key).arg(at);
        if (!s.key(Session::keysym(qPrintable(key))))
            return { Outcome::failed, s.error() };
        // A run goes on after its first ticks; one tick more of it is watched
        // so that a key that acted a tick late shows in full.
        std::vector<int> moves = step.moves;
        if (!step.holds)
            moves.push_back(moves.back() > 0 ? 1 : -1);
        const std::vector<int> seen = nextFrames(s, at, moves.size(), step.holds);
        std::vector<int> expected = shown(at, moves);
        // On a starved machine the press can reach the program just after a
        // tick: the old motion goes on for that tick, then the command acts.
        // Once is load; every time would be a program that answers late.
        const int lateFirst = frameAfter(at, step.before);
        std::vector<int> late = shown(lateFirst, step.moves);
        late.insert(late.begin(), lateFirst);
        if (seen != expected && step.before != 0 && !lateKeySeen && seen == late) {
            lateKeySeen = true;
            expected = late;
            qWarning("%s: the key acted one tick late", qPrintable(where));
        }
        if (seen != expected) {
            const QString what
                = where + ": frames" + listed(seen) + ", expected" + listed(expected);
            // On a busy machine the X server or the program can stall for most
            // of a second: the paint of a frame then comes out just as the next
            // tick falls due, and the two frames reach the screen back to back
            // while a look at it waits for its answer. Such a go, like one with
            // a second late key, proves nothing either way. Only a run moves on
            // by itself: the frame that a stop or a step leaves stays to be seen.
            bool inconclusive = step.before != 0 && seen == late;
            if (!step.holds) {
                std::vector<int> lateRun = runFrom(lateFirst, step.moves);
                lateRun.insert(lateRun.begin(), lateFirst);
                inconclusive = inconclusive || along(seen, runFrom(at, step.moves))
                    || (step.before != 0 && along(seen, lateRun));
            }
            return { inconclusive ? Outcome::inconclusive : Outcome::failed, what };
        }
        if (!expected.empty())
            at = expected.back();
    }
    if (!s.programRunning())
        return { Outcome::failed, "the program ended" };
    return { Outcome::passed, {} };
}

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
// shown from then on, tick by tick, follow the step rule: "-"
// during the start-up run moves two frames back and then one a tick
// (2 3 4 5 [-1] 3 2 1 12), "," during a backward run two forward and then
// one a tick, "/" during a forward run stops in place, and while stopped "."
// and "/" step one frame each.
// A go in which a frame of a run went by unseen proves nothing either way and
// is made again; a program that skips that frame skips it every time.
void KeysTest::commands()
{
    QFETCH(QStringList, keys);
    QStringList inconclusive;
    for (int go = 0; go < 3; ++go) {
        const Outcome outcome = commandsOnce(keys);
        if (outcome.verdict == Outcome::passed)
            return;
        if (outcome.verdict == Outcome::failed)
            QFAIL(qPrintable(outcome.message));
        qWarning("%s: as a stalled machine can show it; again in a new session",
            qPrintable(outcome.message));
        inconclusive << outcome.message;
    }
    QFAIL(qPrintable("the same on every go: " + inconclusive.join("; ")));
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
