#include "session.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using namespace x11test;

namespace {

// Steps of the picture box's user scale, per inner pixel.
constexpr double unitsPerColumn = 14.955 / 997;
constexpr double unitsPerRow = 14.925009 / 693;

// At the starting pace of 500 ms no more than four frames can follow each
// other in this time; at the 1 ms pace they change with every repaint.
constexpr milliseconds racingWindow(1500);
constexpr std::size_t racingChanges = 8;

// True when the frames change at the fast pace; elapsed says how long
// racingChanges changes took.
bool racing(Session& s, double* elapsed = nullptr)
{
    const std::vector<Seen> seen = s.watch(racingWindow, racingChanges);
    if (elapsed && !seen.empty())
        *elapsed = seen.back().atMs - seen.front().atMs;
    return seen.size() > racingChanges;
}

std::optional<int> settled(Session& s, milliseconds quiet)
{
    return s.settledFrame(quiet, milliseconds(4000));
}

// Inner pixels below and to the right of the picture, one for each X * Y in
// products, all in one column, so that the drag runs up and down between them.
std::vector<QPoint> placesOfProducts(const std::vector<double>& products)
{
    const double x = std::sqrt(*std::max_element(products.begin(), products.end()));
    const int c = static_cast<int>(std::ceil(x / unitsPerColumn));
    std::vector<QPoint> places;
    for (const double product : products) {
        const double y = product / (c * unitsPerColumn);
        places.push_back(Session::inner(c, static_cast<int>(std::ceil(y / unitsPerRow))));
    }
    return places;
}

// What looks 70 ms apart saw of the frames during a drag: the pairs of
// successive looks that both saw a frame, those between which the frame
// changed, and the frames the animation moved on between them, added up.
struct Pace {
    int pairs = 0;
    int changes = 0;
    int steps = 0;

    QString describe() const
    {
        return QString("frame changes in %1 of %2 pairs of looks, %3 frames on")
            .arg(changes)
            .arg(pairs)
            .arg(steps);
    }
};

// Drags the pointer, with the button held, through places in turn, a movement
// every 2 ms, and looks at the frame every 70 ms, 15 times.
Pace paceWhileDragging(Session& s, const std::vector<QPoint>& places)
{
    constexpr int looks = 15;
    constexpr milliseconds lookEvery(70);
    s.keepMoving(places, std::chrono::microseconds(2000));
    Pace pace;
    std::optional<int> last;
    for (int look = 0; look < looks; ++look) {
        const auto next = Clock::now() + lookEvery;
        const auto frame = s.frameShown();
        if (frame && last) {
            const int step = (*frame - *last + 12) % 12;
            ++pace.pairs;
            pace.changes += step != 0;
            pace.steps += step;
        }
        last = frame;
        std::this_thread::sleep_until(next);
    }
    s.stopMoving();
    return pace;
}

} // namespace

class MouseTest : public QObject {
    Q_OBJECT

private slots:
    void speed();
    void fastestForward();
    void scrub();
    void drag_data();
    void drag();
    void dragKeepsThePace_data();
    void dragKeepsThePace();
};

// The first movement over the picture turns the 500 ms pace into 1 ms.
void MouseTest::speed()
{
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(3000)),
        s.identify().describe().c_str());
    s.moveTo(Session::inner(400, 300));
    double elapsed = 0;
    const bool fast = racing(s, &elapsed);
    qInfo("%zu frame changes took %.0f ms", racingChanges, elapsed);
    QVERIFY2(fast, "the frames did not speed up");
}

// At the fastest pace a forward run must read as one on screen: between two
// looks a few refreshes apart the engine has moved on by a few phases, not by
// a random number of them as when ticks outrun the screen.
void MouseTest::fastestForward()
{
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(3000)),
        s.identify().describe().c_str());
    s.moveTo(Session::inner(400, 300));
    QVERIFY(s.key(Session::keysym("comma")));
    QVERIFY2(racing(s), "the frames did not speed up");

    // Looks more than 60 ms apart (a starved test) say nothing of the pace and
    // are left out; within 60 ms a 60 Hz screen shows at most four steps. A
    // look is timed from just before its grab of the screen to just after,
    // and the pictures are told apart only once the looks are done, so that
    // a slow machine spaces the grabs no further apart than it must.
    constexpr double lookEveryMs = 25, closeEnoughMs = 60;
    constexpr int mostSteps = 4, pairsWanted = 100;
    struct Look {
        Rgb picture;
        double fromMs, toMs;
    };
    std::vector<Look> looks;
    int closePairs = 0;
    const auto begin = Clock::now();
    const auto msSinceBegin = [&begin] {
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };
    const Deadline deadline(milliseconds(40000));
    while (closePairs < pairsWanted && !deadline.passed()) {
        const double fromMs = msSinceBegin();
        auto picture = s.grabPicture();
        const double toMs = msSinceBegin();
        if (picture) {
            closePairs += !looks.empty() && toMs - looks.back().fromMs <= closeEnoughMs;
            looks.push_back({ std::move(*picture), fromMs, toMs });
        }
        // Looks start lookEveryMs apart however long each takes.
        if (const double restMs = fromMs + lookEveryMs - msSinceBegin(); restMs > 0)
            sleepFor(milliseconds(static_cast<int>(std::ceil(restMs))));
    }

    // A starved program may not have painted the next frame yet: a pair that
    // stands still is no jump, but most pairs must move.
    int pairs = 0, forward = 0, standing = 0;
    std::map<int, int> steps;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        if (looks[i].toMs - looks[i - 1].fromMs > closeEnoughMs)
            continue;
        const Match before = s.frames().identify(looks[i - 1].picture);
        const Match after = s.frames().identify(looks[i].picture);
        if (!before.identified || !after.identified)
            continue;
        const int step = (after.best - before.best + 12) % 12;
        ++pairs;
        ++steps[step];
        forward += step >= 1 && step <= mostSteps;
        standing += step == 0;
    }
    QString histogram;
    for (const auto& [step, count] : steps)
        histogram += QString(" %1:%2").arg(step).arg(count);
    qInfo("steps between looks (step:count):%s", qPrintable(histogram));
    QVERIFY2(pairs >= 20, qPrintable(QString("only %1 pairs of looks close enough").arg(pairs)));
    QVERIFY2(forward + standing >= pairs * 0.9 && forward >= pairs / 2,
        qPrintable(QString("%1 of %2 looks moved forwards by 1 to %3 phases, %4 stood still")
                .arg(forward)
                .arg(pairs)
                .arg(mostSteps)
                .arg(standing)));
    QVERIFY(s.programRunning());
}

// In scrub mode each movement steps one frame: forwards when X + Y grows
// (right, down), backwards when it falls (left, up). Scrub mode is entered
// with the animation stopped and at the 1 ms pace, so each step shows at once
// and nothing else moves the frames.
void MouseTest::scrub()
{
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    const auto first = s.waitForFrame([](int) { return true; }, milliseconds(3000));
    QVERIFY2(first, s.identify().describe().c_str());
    QVERIFY(s.key(Session::keysym("slash")));
    const auto stopped = settled(s, milliseconds(1200));
    QVERIFY2(stopped, "the animation did not stop");
    // A tick between seeing the frame and the key press leaves it one on.
    QVERIFY2(*stopped == frameAfter(*first, -1) || *stopped == *first,
        qPrintable(QString("stopped at %1 after %2").arg(*stopped).arg(*first)));

    // The pointer reaches the click position before the press, so that the
    // toolkit has no movement of its own to report with it.
    QPoint at = Session::inner(400, 300);
    s.moveTo(at);
    QVERIFY2(
        s.stays(*stopped, milliseconds(300)), "a movement in speed mode moved a stopped animation");
    s.click();
    QVERIFY2(s.stays(*stopped, milliseconds(300)), "the click moved the frames");

    struct Move {
        const char* name;
        QPoint by;
        int step;
    };
    const Move moves[] = {
        { "right", { 10, 0 }, 1 },
        { "right", { 10, 0 }, 1 },
        { "left", { -5, 0 }, -1 },
        { "down", { 0, 7 }, 1 },
        { "up", { 0, -3 }, -1 },
        { "up", { 0, -3 }, -1 },
        { "left", { -40, 0 }, -1 },
    };
    int expected = *stopped;
    for (const Move& move : moves) {
        at += move.by;
        s.moveTo(at);
        expected = frameAfter(expected, move.step);
        const QString what = QString("%1 to (%2, %3)").arg(move.name).arg(at.x()).arg(at.y());
        QVERIFY2(s.waitForFrame(expected, milliseconds(2000)),
            qPrintable(what + QString(": expected frame %1, ").arg(expected)
                + QString::fromStdString(s.identify().describe())));
        QVERIFY2(s.stays(expected, milliseconds(150)), qPrintable(what + ": moved on by itself"));
    }

    // Back in speed mode the stopped animation stays stopped.
    sleepFor(milliseconds(600));
    s.click();
    QVERIFY2(s.stays(expected, milliseconds(500)),
        "the animation did not stay stopped after scrub mode");
    QVERIFY(s.programRunning());
}

void MouseTest::drag_data()
{
    QTest::addColumn<double>("product"); // X * Y where the drag goes
    QTest::addColumn<bool>("releaseOutside");
    QTest::newRow("interval 0, back while held") << -500.0 << false;
    QTest::newRow("interval 0, back after release") << -500.0 << true;
    QTest::newRow("interval below 0, back while held") << -850.0 << false;
}

// With the button held the picture reports movements wherever the pointer
// goes. Left of and far below the picture X * Y / 500 + 1 rounds to 0 or
// below: the frames stop, the program keeps running, and the next movement
// over the picture brings back the 1 ms pace.
void MouseTest::drag()
{
    QFETCH(double, product);
    QFETCH(bool, releaseOutside);
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(3000)),
        s.identify().describe().c_str());

    const QPoint start = Session::inner(400, 300);
    s.moveTo(start);
    QVERIFY2(racing(s), "the first movement did not speed the frames up");

    // As far left as the screen goes, then as far down as the product needs.
    const QPoint innerOrigin = s.root(Session::inner(0, 0));
    const int c = -innerOrigin.x();
    const double x = c * unitsPerColumn;
    const int r = static_cast<int>(std::ceil(product / x / unitsPerRow));
    const QPoint target = Session::inner(c, r);
    QVERIFY2(s.root(target).y() < s.screenSize().height(),
        qPrintable(QString("the screen is too small to reach X * Y = %1").arg(product)));
    qInfo("drag to inner pixel (%d, %d): X * Y = %.1f", c, r, x * r * unitsPerRow);

    s.press();
    s.moveTo(target);
    const auto held = settled(s, milliseconds(500));
    QVERIFY2(held, "the frames did not stop");
    QVERIFY2(s.stays(*held, milliseconds(700)), "the frames did not stay stopped");
    QVERIFY2(s.programRunning(), "the program ended");
    QVERIFY2(s.windowMapped(), "the window is gone");

    if (releaseOutside)
        s.release();
    s.moveTo(start + QPoint(20, 10));
    QVERIFY2(racing(s), "moving back over the picture did not resume the frames");
    if (!releaseOutside)
        s.release();
    QVERIFY(s.programRunning());
}

void MouseTest::dragKeepsThePace_data()
{
    // X * Y at the places the drag goes through, in turn.
    QTest::addColumn<std::vector<double>>("products");
    QTest::newRow("interval stays 2") << std::vector<double> { 260, 300 };
    QTest::newRow("interval flips between 1 and 2") << std::vector<double> { 240, 260 };
    QTest::newRow("interval runs through 1 to 3") << std::vector<double> { 240, 260, 760, 260 };
}

// With the button held, far below and to the right of the picture, movements
// set intervals of a few milliseconds, all shorter than a refresh of the
// screen, so the frames go on once a refresh. They must keep that pace,
// measured against the same drag where the interval stays 1, however often
// the interval changes.
void MouseTest::dragKeepsThePace()
{
    QFETCH(std::vector<double>, products);
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(3000)),
        s.identify().describe().c_str());
    const QPoint start = Session::inner(400, 300);
    s.moveTo(start);
    QVERIFY2(racing(s), "the first movement did not speed the frames up");

    const std::vector<QPoint> steady = placesOfProducts({ 200, 240 });
    const std::vector<QPoint> places = placesOfProducts(products);
    for (const QPoint& place : places)
        QVERIFY2(QRect(QPoint(0, 0), s.screenSize()).contains(s.root(place)),
            "the screen is too small for the drag");

    s.press();
    const Pace reference = paceWhileDragging(s, steady);
    const Pace pace = paceWhileDragging(s, places);
    s.release();
    qInfo("interval stays 1: %s", qPrintable(reference.describe()));
    qInfo("%s: %s", QTest::currentDataTag(), qPrintable(pace.describe()));
    // About four frames on between looks at a tick a refresh. A wait that
    // restarts with each movement lets a tick through only where the test
    // was held up for a refresh or more.
    QVERIFY2(reference.steps >= reference.pairs, "the frames hardly moved where the interval stays 1");
    QVERIFY2(pace.steps * 2 >= reference.steps,
        "the frames fell behind the pace of the same drag where the interval stays 1");
    QVERIFY(s.programRunning());
}

QTEST_GUILESS_MAIN(MouseTest)
#include "tst_mouse.moc"
