#include "session.h"

#include <QTest>

#include <algorithm>
#include <functional>

using namespace x11test;

namespace {

const QByteArray title = "       Kordo Wuxel     built-in synchronization     4 combustions per "
                         "rotation     the freeest 4-stroke breathing           Use: Mouse , . /  "
                         "   ESC to Quit";

// Bits of _MOTIF_WM_HINTS.
enum : unsigned long {
    hintsFunctions = 1,
    hintsDecorations = 2,
    funcAll = 1,
    funcMinimize = 8,
    funcMaximize = 16,
    funcClose = 32,
    decorAll = 1,
    decorMenu = 16,
    decorMinimize = 32,
    decorMaximize = 64,
};

// Of the bits asked about, those the window still offers. A set "all" bit
// turns the rest of the field into a list of exclusions.
unsigned long offered(unsigned long field, unsigned long allBit, unsigned long asked)
{
    return (field & allBit) ? (asked & ~field) : (asked & field);
}

// How many pixels of the screen region differ from the picture by more than a
// re-encoding could explain.
double mismatchShare(const Rgb& region, const Rgb& picture)
{
    long long bad = 0, all = 0;
    for (int y = 0; y < region.height; ++y) {
        for (int x = 0; x < region.width; ++x) {
            const std::uint8_t* a = region.at(x, y);
            const std::uint8_t* b = picture.at(x, y);
            const int d
                = std::max({ std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2]) });
            bad += d > 16;
            ++all;
        }
    }
    return static_cast<double>(bad) / static_cast<double>(all);
}

// Client columns 0 and 1 and rows 0 and 1.
std::vector<std::uint8_t> borderOf(const Rgb& client)
{
    std::vector<std::uint8_t> border;
    for (int y = 0; y < client.height; ++y) {
        for (int x = 0; x < (y < 2 ? client.width : 2); ++x)
            border.insert(border.end(), client.at(x, y), client.at(x, y) + 3);
    }
    return border;
}

QString describePlacement(Session& s)
{
    const QRect client = s.clientGeometry();
    const QRect frame = s.frameGeometry();
    return QString("client %1,%2 %3x%4, frame %5,%6 %7x%8 on %9x%10")
        .arg(client.x())
        .arg(client.y())
        .arg(client.width())
        .arg(client.height())
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(s.screenSize().width())
        .arg(s.screenSize().height());
}

// Where the window settles: the client area bare, the decorated frame under a
// window manager, which frames the window after it has been placed once. The
// program places it again when it learns the frame, so this waits a while for
// the window to be framed and placed as wanted.
QRect placement(Session& s, bool windowManager, const std::function<bool(const QRect&)>& wanted)
{
    QRect seen;
    const Deadline deadline(milliseconds(15000));
    do {
        const auto [client, frame] = s.clientAndFrame();
        seen = windowManager ? frame : client;
        const bool framed = !windowManager || (frame != client && frame.contains(client));
        if (framed && wanted(seen))
            break;
        sleepFor(milliseconds(20));
    } while (!deadline.passed());
    return seen;
}

// Per axis: at the screen's edge where the window is the larger, else centred.
bool placedOn(const QRect& window, QSize screen)
{
    const auto axis = [](int position, int size, int room) {
        return size > room ? position == 0 : std::abs(position + size / 2 - room / 2) <= 2;
    };
    return axis(window.x(), window.width(), screen.width())
        && axis(window.y(), window.height(), screen.height());
}

// Waits for that many changes of the frame on screen: the program has been
// through its event loop since.
bool nextTicks(Session& s, int count)
{
    auto shown = s.waitForFrame([](int) { return true; }, milliseconds(5000));
    for (int tick = 0; shown && tick < count; ++tick)
        shown = s.waitForChangeFrom(*shown, milliseconds(3000));
    return shown.has_value();
}

Rgb pictureArea(const Rgb& client)
{
    Rgb inner;
    inner.width = client.width - 2;
    inner.height = client.height - 2;
    for (int y = 2; y < client.height; ++y)
        inner.bytes.insert(inner.bytes.end(), client.at(2, y), client.at(2, y) + inner.width * 3);
    return inner;
}

} // namespace

Q_DECLARE_METATYPE(WindowManager)

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void properties();
    void centred_data();
    void centred();
    void largerThanScreen_data();
    void largerThanScreen();
    void movedByTheViewer();
    void commandLine_data();
    void commandLine();
    void picture_data();
    void picture();
    void cycle_data();
    void cycle();
};

void WindowTest::properties()
{
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));

    QCOMPARE(title.size(), 156);
    QCOMPARE(QByteArray::fromStdString(s.property("_NET_WM_NAME", "UTF8_STRING")), title);
    QCOMPARE(QByteArray::fromStdString(s.property("WM_NAME", "STRING")), title);

    QCOMPARE(s.clientGeometry().size(), QSize(800, 600));

    const auto hints = s.normalHints();
    QVERIFY2(hints, "no WM_NORMAL_HINTS");
    constexpr long minSize = 1L << 4, maxSize = 1L << 5;
    QVERIFY2((hints->flags & minSize) && (hints->flags & maxSize),
        "minimum and maximum size not both given");
    QCOMPARE(QSize(hints->minWidth, hints->minHeight), QSize(800, 600));
    QCOMPARE(QSize(hints->maxWidth, hints->maxHeight), QSize(800, 600));

    const auto motif = s.motifHints();
    QVERIFY2(motif, "no _MOTIF_WM_HINTS: the window manager would offer every button");
    qInfo("_MOTIF_WM_HINTS: %s", motif->describe().c_str());
    QVERIFY2(motif->flags & (hintsFunctions | hintsDecorations),
        "_MOTIF_WM_HINTS restricts neither functions nor decorations");
    if (motif->flags & hintsFunctions) {
        QCOMPARE(offered(motif->functions, funcAll, funcMinimize | funcMaximize | funcClose), 0ul);
    }
    if (motif->flags & hintsDecorations) {
        QCOMPARE(
            offered(motif->decorations, decorAll, decorMenu | decorMinimize | decorMaximize), 0ul);
    }
}

void WindowTest::centred_data()
{
    QTest::addColumn<WindowManager>("windowManager");
    QTest::newRow("bare") << WindowManager::none;
    QTest::newRow("openbox") << WindowManager::first;
    QTest::newRow("openbox started late") << WindowManager::late;
}

// Without a window manager the client area is what the viewer sees; with one,
// the decorated frame is.
void WindowTest::centred()
{
    QFETCH(WindowManager, windowManager);
    const bool framed = windowManager != WindowManager::none;
    Session s;
    SessionOptions options;
    options.windowManager = windowManager;
    QVERIFY2(s.start(options), qPrintable(s.error()));

    const QRect seen = placement(
        s, framed, [&s](const QRect& window) { return placedOn(window, s.screenSize()); });
    const QString where = describePlacement(s);
    qInfo("%s", qPrintable(where));
    QVERIFY2(placedOn(seen, s.screenSize()), qPrintable("not centred: " + where));
    const QRect client = s.clientGeometry();
    if (framed)
        QVERIFY2(s.frameGeometry().contains(client) && s.frameGeometry() != client,
            qPrintable("the window manager did not frame the window: " + where));

    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(5000)),
        s.identify().describe().c_str());
    const QRect around = s.frameGeometry().adjusted(-20, -20, 20, 20);
    const QString shot = QString("window-%1.png").arg(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY2(s.saveScreenshot(around, shot), qPrintable("cannot save " + shot));
}

void WindowTest::picture_data()
{
    QTest::addColumn<bool>("afterFastestRun");
    QTest::newRow("starting pace") << false;
    // Hundreds of pictures, each drawn where it differs from the one before,
    // then a stop and a step: what stays on screen must still be whole.
    QTest::newRow("after a run at the fastest pace") << true;
}

void WindowTest::largerThanScreen_data()
{
    QTest::addColumn<WindowManager>("windowManager");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    const std::pair<WindowManager, const char*> managers[] = {
        { WindowManager::none, "bare" },
        { WindowManager::first, "openbox" },
        { WindowManager::late, "openbox started late" },
    };
    for (const auto& [windowManager, how] : managers) {
        QTest::addRow("640x480 %s", how) << windowManager << QSize(640, 480) << QString();
        // A late window manager waits for a frame on screen, which the
        // harness cannot tell at another scale.
        if (windowManager != WindowManager::late) {
            QTest::addRow("1280x1024 at scale 2 %s", how)
                << windowManager << QSize(1280, 1024) << QString("2");
        }
        QTest::addRow("wide and low %s", how) << windowManager << QSize(1600, 500) << QString();
    }
}

// A window larger than the screen keeps its top-left corner, and with it the
// title bar, on the screen; along an axis where it fits it is still centred.
void WindowTest::largerThanScreen()
{
    QFETCH(WindowManager, windowManager);
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    const bool framed = windowManager != WindowManager::none;
    SessionOptions options;
    options.windowManager = windowManager;
    options.screenWidth = screen.width();
    options.screenHeight = screen.height();
    if (!scale.isEmpty())
        options.environment.push_back("QT_SCALE_FACTOR=" + scale.toStdString());
    Session s;
    QVERIFY2(s.start(options), qPrintable(s.error()));

    const QRect seen = placement(
        s, framed, [&s](const QRect& window) { return placedOn(window, s.screenSize()); });
    const QString where = describePlacement(s);
    qInfo("%s", qPrintable(where));
    QVERIFY2(placedOn(seen, s.screenSize()), qPrintable("misplaced: " + where));
    if (framed)
        QVERIFY2(s.frameGeometry() != s.clientGeometry(),
            qPrintable("the window manager did not frame the window: " + where));
}

// Once the viewer has dragged the window elsewhere, the program leaves it
// there, even when its frame changes: here the window manager goes away and
// gives the window back without a frame.
void WindowTest::movedByTheViewer()
{
    Session s;
    SessionOptions options;
    options.windowManager = WindowManager::first;
    options.screenWidth = 1600;
    options.screenHeight = 1200;
    QVERIFY2(s.start(options), qPrintable(s.error()));
    const QRect centred = placement(
        s, true, [&s](const QRect& window) { return placedOn(window, s.screenSize()); });
    QVERIFY2(placedOn(centred, s.screenSize()), qPrintable("not centred: " + describePlacement(s)));
    // A viewer drags once the window has settled where the program put it,
    // not while the program, starved, has yet to hear of it: the toolkit
    // keeps only the last of the window's moves that wait to be handled.
    QVERIFY2(nextTicks(s, 2), qPrintable("the animation does not run: " + describePlacement(s)));

    // The title bar, dragged in steps that the window manager follows.
    const QPoint grip(centred.center().x(), (centred.top() + s.clientGeometry().top()) / 2);
    const QPoint by(-300, -200);
    s.moveToRoot(grip);
    s.press();
    for (int step = 1; step <= 4; ++step) {
        const QPoint offset = by * step / 4;
        s.moveToRoot(grip + offset);
        placement(s, true, [&](const QRect& frame) { return frame.topLeft() == centred.topLeft() + offset; });
    }
    s.release();
    const QRect dragged = s.frameGeometry();
    QVERIFY2(dragged.topLeft() == centred.topLeft() + by,
        qPrintable("the drag did not move the window: " + describePlacement(s)));
    // Openbox tells the window where it went once the drag ends; a starved
    // program would hear of it together with the frame's end, in one go.
    QVERIFY2(nextTicks(s, 2), qPrintable("the animation does not run: " + describePlacement(s)));

    s.stopWindowManager();
    const QRect unframed
        = placement(s, false, [&s](const QRect& client) { return client == s.frameGeometry(); });
    // Two ticks later the program has handled the news of the lost frame and
    // has had its chance to move the window.
    QVERIFY2(nextTicks(s, 2),
        qPrintable("the animation does not run where the window is: " + describePlacement(s)));
    const QString where = describePlacement(s);
    qInfo("%s", qPrintable(where));
    QVERIFY2(s.clientGeometry() == unframed && !placedOn(unframed, s.screenSize()),
        qPrintable("the program moved the window the viewer had placed: " + where));
}

void WindowTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("window options")
        << QStringList { "-qwindowtitle", "HELLO", "-qwindowgeometry", "300x200+10+10" };
    QTest::newRow("platform") << QStringList { "-platform", "offscreen" };
    QTest::newRow("display") << QStringList { "-display", ":4242" };
    QTest::newRow("plain words") << QStringList { "file.jpg", "--help" };
}

// Whatever follows the program's name, the same window opens in the same place.
void WindowTest::commandLine()
{
    QFETCH(QStringList, arguments);
    SessionOptions options;
    for (const QString& argument : arguments)
        options.arguments.push_back(argument.toStdString());
    Session s;
    QVERIFY2(s.start(options), qPrintable(s.error()));

    QCOMPARE(QByteArray::fromStdString(s.property("_NET_WM_NAME", "UTF8_STRING")), title);
    const QRect seen = placement(
        s, false, [&s](const QRect& window) { return placedOn(window, s.screenSize()); });
    QCOMPARE(seen.size(), QSize(800, 600));
    QVERIFY2(placedOn(seen, s.screenSize()), qPrintable("not centred: " + describePlacement(s)));
    QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(5000)),
        s.identify().describe().c_str());
}

// The frame is drawn unscaled from client pixel (2, 2), nearly every pixel
// as decoded; the two columns and rows before it are border, the same
// whatever frame is shown.
void WindowTest::picture()
{
    QFETCH(bool, afterFastestRun);
    Session s;
    QVERIFY2(s.start(), qPrintable(s.error()));
    const QRect client = s.clientGeometry();
    if (afterFastestRun) {
        QVERIFY2(s.waitForFrame([](int) { return true; }, milliseconds(3000)),
            s.identify().describe().c_str());
        s.moveTo(Session::inner(400, 300));
        QVERIFY(s.key(Session::keysym("comma")));
        sleepFor(milliseconds(1500));
        QVERIFY(s.key(Session::keysym("slash")));
        QVERIFY2(s.settledFrame(milliseconds(500), milliseconds(4000)), "the frames did not stop");
    }

    std::vector<std::vector<std::uint8_t>> borders;
    int last = 0;
    for (int round = 0; round < 2; ++round) {
        if (afterFastestRun && round > 0)
            QVERIFY(s.key(Session::keysym("period")));
        QVERIFY2(s.waitForChangeFrom(last, milliseconds(3000)), s.identify().describe().c_str());
        // Each grab is judged on its own, not by the frame identified before
        // it; one taken while the frame changes is taken again.
        Match m;
        double share = 1;
        std::optional<Rgb> pixels;
        for (int attempt = 0; attempt < 3 && share >= 1e-4; ++attempt) {
            pixels = s.grab(client);
            QVERIFY(pixels);
            m = s.frames().identify(pictureArea(*pixels));
            if (m.identified)
                share = mismatchShare(pictureArea(*pixels), s.frames().frame(m.best));
        }
        QVERIFY2(m.identified, m.describe().c_str());
        QVERIFY2(share < 1e-4,
            qPrintable(QString("frame %1 differs from its picture in %2% of the pixels")
                           .arg(m.best)
                           .arg(share * 100, 0, 'g', 3)));
        borders.push_back(borderOf(*pixels));
        last = m.best;
    }
    QVERIFY2(borders[0] == borders[1], "client columns 0-1 or rows 0-1 changed with the frame");
}

void WindowTest::cycle_data()
{
    QTest::addColumn<bool>("pointerOverPicture");
    QTest::newRow("pointer outside") << false;
    // A pointer that rests where the window appears has not moved: the pace
    // stays at 500 ms.
    QTest::newRow("pointer resting over the picture") << true;
}

// Two frames a second, forwards, frame 1 after frame 12: a whole loop seen
// frame after frame.
//
// On a busy machine the X server or the program can stall for most of a
// second. The frame painted then shows only until the next tick, which is
// already due, and a look at the screen that waits out the stall misses it;
// or a frame stays through the stall. A stretch with such a gap proves nothing
// either way, so the watch starts its loop again from there. A program that
// skips, repeats or reverses a frame, or holds one in every loop, never shows
// a whole loop. Which frame comes first is left to the unit tests: a tick that
// comes while activation fills the frame bank shows frame 1, and the first
// frames after a slow start come in a hurry.
void WindowTest::cycle()
{
    QFETCH(bool, pointerOverPicture);
    SessionOptions options;
    if (pointerOverPicture)
        options.pointer = QPoint(options.screenWidth / 2, options.screenHeight / 2);
    Session s;
    QVERIFY2(s.start(options), qPrintable(s.error()));

    std::vector<Seen> loop;
    QStringList seen;
    const auto begin = Clock::now();
    const Deadline deadline(milliseconds(30000));
    while (loop.size() < 13 + 1 && !deadline.passed()) {
        const auto k = s.frameShown();
        const double atMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (k && (loop.empty() || *k != loop.back().frame)) {
            seen << QString("%1@%2").arg(*k).arg(atMs, 0, 'f', 0);
            if (!loop.empty()
                && (*k != frameAfter(loop.back().frame, 1) || atMs - loop.back().atMs >= 1500))
                loop.clear();
            loop.push_back({ *k, atMs });
        }
        sleepFor(milliseconds(2));
    }
    qInfo("frames seen (frame@ms), the last 40: %s",
        qPrintable(seen.mid(seen.size() - 40).join(' ')));
    QVERIFY2(loop.size() == 13 + 1, "no whole loop seen frame after frame");

    std::vector<double> gaps;
    for (std::size_t i = 1; i < loop.size(); ++i)
        gaps.push_back(loop[i].atMs - loop[i - 1].atMs);
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    QVERIFY2(median > 400 && median < 600,
        qPrintable(QString("median time between frames %1 ms").arg(median)));
}

QTEST_GUILESS_MAIN(WindowTest)
#include "tst_window.moc"
