// Measures a windowed program from outside, on the X server named by DISPLAY:
//
//   xprobe map-time -- CMD [ARGS...]
//       Prints the milliseconds from just before CMD is started to the moment its
//       first top-level window is mapped, then ends CMD and prints the CPU time
//       it used, all threads together, in milliseconds: less disturbed than the
//       first by other work on the machine. Works for any program, so the same
//       figures can be taken of a peer viewer.
//
//   xprobe load [--settle S] [--idle S] [--seconds S] [--xserver-pid PID] -- CMD [ARGS...]
//       Starts CMD, waits for its window and S seconds more, measures CPU while it
//       idles, then moves the pointer over the window's middle (through XTEST, as
//       a viewer would) and measures CPU again. Prints key=value lines: CPU of CMD
//       and of the X server as percent of one core, and CMD's peak and current
//       resident memory.
//
// The pointer is parked in the screen's top-left corner before CMD starts, so
// that a window mapped under it cannot receive a movement early.

#include "procstat.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "xprobe: %s\n", what.c_str());
    std::exit(1);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Child {
    pid_t pid = -1;

    // Ends the child and returns the CPU time it used, in seconds.
    double end()
    {
        if (pid <= 0)
            return 0;
        rusage usage {};
        ::kill(pid, SIGKILL);
        ::wait4(pid, nullptr, 0, &usage);
        pid = -1;
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
};

Child spawn(char** argv)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "xprobe: cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return Child { pid };
}

// Waits for the first top-level, window-managed map on the screen; returns
// that window, or nothing when the child ends or the time runs out first.
std::optional<Window> waitForMap(Display* dpy, Child& child, double timeout)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !ev.xmap.override_redirect)
                return ev.xmap.window;
        }
        if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            return std::nullopt;
        }
        if (Clock::now() > deadline)
            return std::nullopt;
        pollfd p { ConnectionNumber(dpy), POLLIN, 0 };
        ::poll(&p, 1, 5);
    }
}

Display* openDisplay()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        fail("cannot open the display");
    int event, error, major, minor;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
        fail("the X server has no XTEST extension");
    XTestFakeMotionEvent(dpy, -1, 0, 0, CurrentTime);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);
    return dpy;
}

int mapTime(char** command)
{
    Display* dpy = openDisplay();
    const auto start = Clock::now();
    Child child = spawn(command);
    const auto window = waitForMap(dpy, child, 20);
    const auto mapped = Clock::now();
    const double cpu = child.end();
    if (!window)
        fail(std::string(command[0]) + " mapped no window");
    std::printf("%.2f %.1f\n", seconds(mapped - start) * 1000, cpu * 1000);
    return 0;
}

struct Usage {
    double cpu, xserver;
};

Usage measure(pid_t pid, pid_t xserver, double duration)
{
    const double cpu0 = procstat::cpuSeconds(pid), x0 = xserver > 0 ? procstat::cpuSeconds(xserver) : 0;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    const double wall = seconds(Clock::now() - t0);
    const double cpu1 = procstat::cpuSeconds(pid), x1 = xserver > 0 ? procstat::cpuSeconds(xserver) : 0;
    return { 100 * (cpu1 - cpu0) / wall, xserver > 0 ? 100 * (x1 - x0) / wall : -1 };
}

int load(double settle, double idle, double duration, pid_t xserver, char** command)
{
    Display* dpy = openDisplay();
    Child child = spawn(command);
    const auto window = waitForMap(dpy, child, 20);
    if (!window) {
        child.end();
        fail(std::string(command[0]) + " mapped no window");
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const Usage quiet = measure(child.pid, xserver, idle);

    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, *window, &attributes);
    int x = 0, y = 0;
    Window unused;
    XTranslateCoordinates(dpy, *window, DefaultRootWindow(dpy), attributes.width / 2,
        attributes.height / 2, &x, &y, &unused);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Usage busy = measure(child.pid, xserver, duration);

    const long hwm = procstat::statusKb(child.pid, "VmHWM"), rss = procstat::statusKb(child.pid, "VmRSS");
    const bool alive = ::waitpid(child.pid, nullptr, WNOHANG) == 0;
    child.end();
    if (!alive)
        fail(std::string(command[0]) + " ended during the measurement");
    std::printf("idle_cpu_pct=%.2f\nidle_xserver_cpu_pct=%.2f\n", quiet.cpu, quiet.xserver);
    std::printf("cpu_pct=%.2f\nxserver_cpu_pct=%.2f\n", busy.cpu, busy.xserver);
    std::printf("peak_rss_kb=%ld\nrss_kb=%ld\n", hwm, rss);
    return 0;
}

void usage()
{
    std::fprintf(stderr,
        "usage: xprobe map-time -- CMD [ARGS...]\n"
        "       xprobe load [--settle S] [--idle S] [--seconds S] [--xserver-pid PID] -- CMD "
        "[ARGS...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        usage();
    const std::string mode = argv[1];
    double settle = 1, idle = 2, duration = 3;
    pid_t xserver = -1;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (option == "--settle")
            settle = std::atof(value);
        else if (option == "--idle")
            idle = std::atof(value);
        else if (option == "--seconds")
            duration = std::atof(value);
        else if (option == "--xserver-pid")
            xserver = static_cast<pid_t>(std::atol(value));
        else
            usage();
    }
    if (i + 1 >= argc)
        usage();
    char** command = argv + i + 1;
    if (mode == "map-time")
        return mapTime(command);
    if (mode == "load")
        return load(settle, idle, duration, xserver, command);
    usage();
}
