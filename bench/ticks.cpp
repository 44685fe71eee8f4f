// Ticks, CPU and memory of the animation window in this process, shown on the
// X server named by DISPLAY (or on any Qt platform for a smoke run):
//
//   bench-ticks [--seconds S] [--slow-ticks N] [--xserver-pid PID]
//
// Lets activation run, times N ticks at the starting interval of 500 ms, then
// moves the mouse over the picture (interval 1 ms, the fastest pace) and for S
// seconds counts the ticks, the pictures painted and the CPU used. Every tick
// goes through the window's own handler, with a timestamp taken just before
// it; every paint of the picture box notes which frame it drew, so that a
// phase the screen never showed is counted. Prints key=value lines.

#include "procstat.h"

#include <unistd.h>
#include "kordo_wuxel.h"
#include "picture.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double medianPeriod(const std::vector<Clock::time_point>& stamps)
{
    std::vector<double> periods;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        periods.push_back(secondsOf(stamps[i] - stamps[i - 1]));
    if (periods.empty())
        return -1;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return periods[periods.size() / 2];
}

// Counts the paints of the picture box and the frames they skip: in the
// start-up run each picture painted should be the one after the last.
struct PaintCounter : QObject {
    explicit PaintCounter(const Kordo_Wuxel& shown)
        : window(shown)
    {
    }
    const Kordo_Wuxel& window;
    long paints = 0, skipped = 0;
    int lastFrame = 0;

    int frameShown() const
    {
        for (int k = 1; k <= 12; ++k) {
            if (window.Image1(k).Picture() == window.Picture1.picture())
                return k;
        }
        return 0;
    }
    // A paint asked for before the count starts is let run first, so that it
    // is not taken for a tick's.
    void reset()
    {
        QCoreApplication::sendPostedEvents();
        paints = skipped = 0;
        lastFrame = frameShown();
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        ++paints;
        const int frame = frameShown();
        if (lastFrame != 0 && frame != 0 && frame != lastFrame % 12 + 1)
            ++skipped;
        lastFrame = frame;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    platform::decodeStoredPictures();
    QApplication app(argc, argv);

    double seconds = 3;
    int slowTicks = 10;
    long xserver = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--slow-ticks") == 0)
            slowTicks = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--xserver-pid") == 0)
            xserver = std::atol(argv[i + 1]);
    }

    Kordo_Wuxel window;
    std::vector<Clock::time_point> stamps;
    stamps.reserve(static_cast<std::size_t>(seconds * 1000) + 1000);
    window.Timer1.onTick([&] {
        stamps.push_back(Clock::now());
        window.Timer1_Timer();
    });
    PaintCounter painted(window);
    window.Picture1.installEventFilter(&painted);
    window.showCentred();

    const auto activationDeadline = Clock::now() + std::chrono::seconds(5);
    while (window.v2 == 0 && Clock::now() < activationDeadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (window.v2 == 0) {
        std::fprintf(stderr, "bench-ticks: the window was never activated\n");
        return 1;
    }

    // The 500 ms phase keeps the ticks of the window's own timer, begun when it was made.
    stamps.clear();
    painted.reset();
    runFor(slowTicks * 0.5 + 0.25);
    const double slowPeriod = medianPeriod(stamps);
    const std::size_t slowCount = stamps.size();
    const long slowPaints = painted.paints;

    window.Picture1_MouseMove(0, 0, 1, 1);
    if (window.Timer1.interval() != 1) {
        std::fprintf(stderr, "bench-ticks: the mouse set interval %d, not 1\n",
            window.Timer1.interval());
        return 1;
    }
    runFor(0.3);
    stamps.clear();
    painted.reset();
    const double cpu0 = selfCpuSeconds(), x0 = procstat::cpuSeconds(static_cast<pid_t>(xserver));
    const auto t0 = Clock::now();
    runFor(seconds);
    const double wall = secondsOf(Clock::now() - t0);
    const double cpu = selfCpuSeconds() - cpu0, x = procstat::cpuSeconds(static_cast<pid_t>(xserver)) - x0;

    const double refreshHz = 1e9 / static_cast<double>(window.Timer1.period().count());
    std::printf("refresh_hz=%.2f\n", refreshHz);
    std::printf("ticks_per_s=%.1f\n", stamps.size() / wall);
    std::printf("median_period_1ms_ms=%.4f\n", medianPeriod(stamps) * 1000);
    std::printf("median_period_500ms_ms=%.3f\n", slowPeriod * 1000);
    std::printf("slow_ticks=%zu\n", slowCount);
    std::printf("paints_per_tick_500ms=%.3f\n",
        slowCount ? static_cast<double>(slowPaints) / static_cast<double>(slowCount) : 0.0);
    std::printf("paints_per_tick_1ms=%.3f\n",
        stamps.empty() ? 0.0 : static_cast<double>(painted.paints) / static_cast<double>(stamps.size()));
    std::printf("phases_skipped_1ms=%ld\n", painted.skipped);
    std::printf("cpu_pct=%.2f\n", 100 * cpu / wall);
    if (xserver > 0)
        std::printf("xserver_cpu_pct=%.2f\n", 100 * x / wall);
    std::printf("peak_rss_kb=%ld\n", procstat::statusKb(getpid(), "VmHWM"));
    std::fflush(stdout);
    // Leaving through the program's own end keeps the exit as the program has it.
    platform::endProgram();
}
