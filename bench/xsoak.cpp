// Drives a running copy of the program with random real input for a long
// time, on the X server named by DISPLAY, and watches that it survives, that
// its memory stays put and that its ticks keep coming:
//
//   xsoak --report FILE [--seconds S] [--warm-up S] [--check-every S] [--seed N]
//         [--xserver-pid PID] [--program-log FILE] -- PROGRAM [ARGS...]
//
// Input goes through XTEST: key presses (the command keys and others, never
// Escape), single left clicks, pointer movements over the picture and now and
// then a drag with the button held to far outside the window. Every
// check-every seconds the program is brought into a known state (speed mode,
// pointer over the picture, "," pressed) and the frame on screen must change
// within a few seconds.
//
// Progress goes to stdout, trouble to stderr, figures as key=value lines to
// the report file.
// Exit status: 0 when the program lived and kept animating, 1 when it died or
// stopped animating, 2 when the soak could not be set up.

#include "frames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "procstat.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KW_SOAK_FRAMES
#error "KW_SOAK_FRAMES must name the folder of the frame pictures"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double msOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

[[noreturn]] void setupFailure(const std::string& what)
{
    std::fprintf(stderr, "xsoak: %s\n", what.c_str());
    std::exit(2);
}

// The window and the program can vanish under any request; that is reported
// through the program's exit status, not through Xlib's default handler,
// which would end this process first.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

int onXConnectionLost(Display*)
{
    std::fprintf(stderr, "xsoak: lost the connection to the X server\n");
    std::_Exit(1);
}

std::string describeStatus(int status)
{
    char text[96];
    if (WIFEXITED(status))
        std::snprintf(text, sizeof text, "exited with status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "killed by signal %d (%s)%s", WTERMSIG(status),
            strsignal(WTERMSIG(status)), WCOREDUMP(status) ? ", core dumped" : "");
    else
        std::snprintf(text, sizeof text, "wait status %d", status);
    return text;
}

// The program as a child that dies with this process (parent-death signal),
// so that a soak killed from outside leaves nothing running.
class Program {
public:
    Program(char** argv, const std::string& log)
    {
        const int out = ::open(log.empty() ? "/dev/null" : log.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0)
            setupFailure("cannot open " + log);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            setupFailure("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execvp(argv[0], argv);
            const char message[] = "xsoak: cannot start the program\n";
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(127);
        }
        ::close(out);
        ::close(in);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { stop(); }

    pid_t pid() const { return pid_; }
    const std::optional<int>& status() const { return status_; }

    bool running()
    {
        if (status_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!running())
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(Point p, int margin = 0) const
    {
        return p.x >= x - margin && p.x < x + width + margin && p.y >= y - margin
            && p.y < y + height + margin;
    }
};

struct KeyStroke {
    KeySym sym;
    const char* name;
    KeyCode code;
    bool shifted;
};

// The command keys, each on every key that types it.
const char* const commandKeys[] = { "minus", "comma", "plus", "slash", "period", "asterisk",
    "KP_Subtract", "KP_Add", "KP_Divide", "KP_Multiply" };
// Keys the program has no use for: text, editing, navigation, function and
// modifier keys pressed alone. No Control combinations: Control+[ types the
// same character as Escape.
const char* const otherKeys[] = { "a", "b", "e", "q", "x", "z", "A", "Q", "0", "1", "5", "9",
    "space", "Return", "Tab", "BackSpace", "Delete", "Insert", "Home", "End", "Prior", "Next",
    "Left", "Right", "Up", "Down", "F1", "F4", "F10", "F12", "equal", "underscore", "less",
    "greater", "question", "semicolon", "colon", "apostrophe", "quotedbl", "bracketleft",
    "bracketright", "backslash", "bar", "grave", "asciitilde", "exclam", "at", "numbersign",
    "KP_Enter", "KP_0", "KP_5", "Shift_L", "Shift_R", "Control_L", "Alt_L", "Super_L", "Menu" };

struct Settings {
    double seconds = 180;
    double warmUp = 20;
    double checkEvery = 10;
    std::uint64_t seed = 0;
    pid_t xserver = -1;
    std::string report;
    std::string programLog;
    char** command = nullptr;
};

// Figures of one look at the animation.
struct Watch {
    int changes = 0;
    double firstChangeMs = -1;
    int unidentified = 0;
};

class Soak {
public:
    explicit Soak(const Settings& settings);
    int run();

private:
    // Setting up.
    void openDisplay();
    void loadKeys();
    bool findWindow(double timeoutS);
    bool readGeometry();

    // Input; every fake event is counted.
    void moveTo(Point p);
    void button(unsigned b, bool down);
    void typeKey(const KeyStroke& k);
    void sync() { XSync(dpy_, False); }

    // The random soak actions.
    void randomMove();
    void randomStroke();
    void randomKey();
    void click();
    void drag();
    Point pointOverPicture();
    Point pointFarOutside();
    void waitForPressGap();
    bool mayPress() const { return Clock::now() >= nextPressAllowed_; }
    void pressed();

    // Watching.
    std::optional<x11test::Rgb> grabPicture();
    std::optional<int> frameShown(int* unidentified = nullptr);
    Watch watchChanges(int wanted, double timeoutMs);
    bool tickCheck();
    void sampleMemory(double atS);

    void note(const std::string& action);
    void progress(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void takeEndFigures();
    void writeReport(bool alive, bool animating, const std::string& why);
    double elapsedS() const { return secondsOf(Clock::now() - start_); }

    Settings settings_;
    std::mt19937_64 random_;
    x11test::Frames frames_;
    Display* dpy_ = nullptr;
    Window root_ = 0, client_ = 0;
    int screen_ = 0, screenWidth_ = 0, screenHeight_ = 0;
    Rect clientRect_, picture_;
    std::vector<KeyStroke> commandStrokes_, otherStrokes_;
    KeyCode shift_ = 0;
    std::optional<KeyStroke> comma_;
    std::optional<Program> program_;

    Point pointer_ { 0, 0 };
    // Clicks are counted here: the program's mode cannot be read from outside.
    bool scrub_ = false;
    Clock::time_point nextPressAllowed_ {};
    Clock::time_point start_ {};

    // Figures.
    long events_ = 0, keys_ = 0, commandKeysSent_ = 0, clicks_ = 0, moves_ = 0, drags_ = 0;
    int checks_ = 0, checksPassed_ = 0, checksRetried_ = 0, modeConfirmed_ = 0;
    std::vector<double> changeMs_;
    double sampleMs_ = 0;
    long samplesTaken_ = 0;
    struct Sample {
        double atS;
        long rssKb, anonKb;
    };
    std::vector<Sample> samples_;
    std::optional<Sample> warm_;
    double warmCpu_ = 0, warmXserverCpu_ = 0;
    Clock::time_point warmAt_ {};
    double endCpu_ = 0, endXserverCpu_ = 0;
    Clock::time_point endAt_ {};
    std::deque<std::string> recent_;
};

Soak::Soak(const Settings& settings)
    : settings_(settings)
    , random_(settings.seed)
    , frames_(KW_SOAK_FRAMES)
{
}

void Soak::openDisplay()
{
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(onXConnectionLost);
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_)
        setupFailure("cannot open the display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor))
        setupFailure("the X server has no XTEST extension");
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    screenWidth_ = DisplayWidth(dpy_, screen_);
    screenHeight_ = DisplayHeight(dpy_, screen_);
}

void Soak::loadKeys()
{
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(dpy_, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        setupFailure("cannot read the keyboard map");
    shift_ = XKeysymToKeycode(dpy_, XK_Shift_L);
    // The unshifted level is preferred, so '+' comes from the shifted '='
    // key and the keypad's own symbols from the keypad.
    const auto find = [&](const char* name) -> std::optional<KeyStroke> {
        const KeySym sym = XStringToKeysym(name);
        if (sym == NoSymbol || sym == XK_Escape)
            return std::nullopt;
        for (int level = 0; level < std::min(perCode, 2); ++level) {
            for (int code = minCode; code <= maxCode; ++code) {
                if (map[(code - minCode) * perCode + level] == sym)
                    return KeyStroke { sym, name, static_cast<KeyCode>(code), level == 1 };
            }
        }
        return std::nullopt;
    };
    for (const char* name : commandKeys) {
        if (auto k = find(name))
            commandStrokes_.push_back(*k);
        else
            setupFailure(std::string("no key types ") + name);
    }
    for (const char* name : otherKeys) {
        if (auto k = find(name))
            otherStrokes_.push_back(*k);
    }
    comma_ = find("comma");
    XFree(map);
}

bool Soak::findWindow(double timeoutS)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutS);
    const Atom netName = XInternAtom(dpy_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    while (Clock::now() < deadline && program_->running()) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !client_; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable)
                    continue;
                Atom type = 0;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy_, children[i], netName, 0, 1024, False, utf8, &type,
                        &format, &n, &after, &data)
                        == Success
                    && data) {
                    if (std::strstr(reinterpret_cast<const char*>(data), "Kordo Wuxel"))
                        client_ = children[i];
                    XFree(data);
                }
            }
            if (children)
                XFree(children);
        }
        if (client_)
            return readGeometry();
        sleepMs(20);
    }
    return false;
}

bool Soak::readGeometry()
{
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(dpy_, client_, &a)
        || !XTranslateCoordinates(dpy_, client_, root_, 0, 0, &x, &y, &child))
        return false;
    clientRect_ = { x, y, a.width, a.height };
    // The picture's pixels start inside the picture box's two-pixel edge.
    picture_ = { x + 2, y + 2, a.width - 2, a.height - 2 };
    return picture_.width > 100 && picture_.height > 100;
}

void Soak::note(const std::string& action)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f s  ", elapsedS());
    recent_.push_back(stamp + action);
    if (recent_.size() > 16)
        recent_.pop_front();
}

void Soak::progress(const char* format, ...)
{
    const double t = elapsedS();
    std::printf("  [%2d:%02d] ", static_cast<int>(t) / 60, static_cast<int>(t) % 60);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

void Soak::moveTo(Point p)
{
    // The server reports no movement to where the pointer already is.
    if (p == pointer_)
        p.x += p.x > 0 ? -1 : 1;
    XTestFakeMotionEvent(dpy_, screen_, p.x, p.y, CurrentTime);
    pointer_ = p;
    ++events_;
    ++moves_;
}

void Soak::button(unsigned b, bool down)
{
    XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
    ++events_;
}

void Soak::typeKey(const KeyStroke& k)
{
    if (k.shifted) {
        XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime);
        ++events_;
    }
    XTestFakeKeyEvent(dpy_, k.code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, k.code, False, CurrentTime);
    events_ += 2;
    if (k.shifted) {
        XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime);
        ++events_;
    }
    ++keys_;
    sync();
}

Point Soak::pointOverPicture()
{
    // A few pixels in from the picture's edges, so that rounding anywhere
    // cannot put a click on the border.
    std::uniform_int_distribution<int> x(picture_.x + 4, picture_.x + picture_.width - 5);
    std::uniform_int_distribution<int> y(picture_.y + 4, picture_.y + picture_.height - 5);
    return { x(random_), y(random_) };
}

Point Soak::pointFarOutside()
{
    // Half of the drags go far left of and below the window, where the speed
    // formula gives zero and negative intervals; the rest anywhere else
    // outside it, up to and past the screen's edges (the server clamps).
    std::uniform_real_distribution<double> u(0, 1);
    for (;;) {
        Point p;
        if (u(random_) < 0.5) {
            p.x = static_cast<int>(u(random_) * std::max(1, clientRect_.x / 2));
            const int below = clientRect_.y + clientRect_.height;
            p.y = below + (screenHeight_ - below) / 2
                + static_cast<int>(u(random_) * (screenHeight_ - below) / 2);
        } else {
            p.x = static_cast<int>(u(random_) * (screenWidth_ + 400)) - 200;
            p.y = static_cast<int>(u(random_) * (screenHeight_ + 400)) - 200;
        }
        p.x = std::clamp(p.x, 0, screenWidth_ - 1);
        p.y = std::clamp(p.y, 0, screenHeight_ - 1);
        if (!clientRect_.contains(p, 100))
            return p;
    }
}

// Qt turns two presses within its double-click interval (400 ms unless the
// desktop says otherwise) into a double click, which ends the program. Every
// press, of a click or of a drag, keeps well clear of the one before.
void Soak::pressed()
{
    std::uniform_int_distribution<int> gap(900, 2500);
    nextPressAllowed_ = Clock::now() + milliseconds(gap(random_));
}

void Soak::waitForPressGap()
{
    const auto now = Clock::now();
    if (now < nextPressAllowed_)
        std::this_thread::sleep_until(nextPressAllowed_);
}

void Soak::randomMove()
{
    const Point p = pointOverPicture();
    moveTo(p);
    sync();
    note("move to " + std::to_string(p.x) + "," + std::to_string(p.y));
}

// A short run of movements close together, as a hand makes: in scrub mode a
// string of single steps one way or the other.
void Soak::randomStroke()
{
    std::uniform_int_distribution<int> count(2, 8), step(-25, 25);
    Point p = pointOverPicture();
    for (int i = count(random_); i > 0; --i) {
        p.x = std::clamp(p.x + step(random_), picture_.x + 4, picture_.x + picture_.width - 5);
        p.y = std::clamp(p.y + step(random_), picture_.y + 4, picture_.y + picture_.height - 5);
        moveTo(p);
        sync();
        sleepMs(1);
    }
    note("stroke to " + std::to_string(p.x) + "," + std::to_string(p.y));
}

void Soak::randomKey()
{
    std::uniform_int_distribution<int> half(0, 1);
    const auto& pool = half(random_) ? commandStrokes_ : otherStrokes_;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    const KeyStroke& k = pool[pick(random_)];
    typeKey(k);
    if (&pool == &commandStrokes_)
        ++commandKeysSent_;
    note(std::string("key ") + k.name);
}

void Soak::click()
{
    waitForPressGap();
    // Qt reports a movement of its own before a press at a position it has
    // not seen; moving first keeps the press where the movement went.
    moveTo(pointOverPicture());
    sync();
    sleepMs(2);
    button(1, true);
    sync();
    pressed();
    std::uniform_int_distribution<int> hold(5, 120);
    sleepMs(hold(random_));
    button(1, false);
    sync();
    scrub_ = !scrub_;
    ++clicks_;
    note(std::string("click, now ") + (scrub_ ? "scrub" : "speed") + " mode");
}

// Pressed over the picture and let go far outside: the movements on the way
// still reach the program, and a release outside is no click.
void Soak::drag()
{
    waitForPressGap();
    const Point from = pointOverPicture();
    moveTo(from);
    sync();
    sleepMs(2);
    button(1, true);
    sync();
    pressed();
    const Point to = pointFarOutside();
    std::uniform_int_distribution<int> steps(3, 12);
    const int n = steps(random_);
    for (int i = 1; i <= n; ++i) {
        moveTo({ from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n });
        sync();
        sleepMs(3);
    }
    button(1, false);
    sync();
    ++drags_;
    note("drag to " + std::to_string(to.x) + "," + std::to_string(to.y));
    // Far outside the interval may now be 0 (stopped) or several
    // milliseconds; in speed mode one movement over the picture brings back
    // 1 ms. In scrub mode the drag changed no interval.
    if (!scrub_) {
        sleepMs(2);
        randomMove();
    }
}

std::optional<x11test::Rgb> Soak::grabPicture()
{
    XImage* image = XGetImage(dpy_, root_, picture_.x, picture_.y,
        static_cast<unsigned>(picture_.width), static_cast<unsigned>(picture_.height), AllPlanes,
        ZPixmap);
    if (!image)
        return std::nullopt;
    const auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    x11test::Rgb out;
    out.width = image->width;
    out.height = image->height;
    out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    std::uint8_t* o = out.bytes.data();
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            *o++ = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            *o++ = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            *o++ = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    }
    XDestroyImage(image);
    return out;
}

std::optional<int> Soak::frameShown(int* unidentified)
{
    const auto begin = Clock::now();
    const auto picture = grabPicture();
    if (!picture)
        return std::nullopt;
    const x11test::Match m = frames_.identify(*picture);
    sampleMs_ += msOf(Clock::now() - begin);
    ++samplesTaken_;
    if (!m.identified) {
        if (unidentified)
            ++*unidentified;
        return std::nullopt;
    }
    return m.best;
}

// Counts changes of the frame on screen until wanted of them were seen or
// the time is up. Samples that show no frame are skipped.
Watch Soak::watchChanges(int wanted, double timeoutMs)
{
    Watch w;
    const auto begin = Clock::now();
    std::optional<int> last;
    while (w.changes < wanted && msOf(Clock::now() - begin) < timeoutMs && program_->running()) {
        if (const auto k = frameShown(&w.unidentified)) {
            if (last && *k != *last) {
                if (w.changes++ == 0)
                    w.firstChangeMs = msOf(Clock::now() - begin);
            }
            last = k;
        }
        sleepMs(3);
    }
    return w;
}

// The known state: speed mode, the pointer over the picture (interval 1 ms)
// and "," (run forwards). The pointer moves before the key: a movement in
// scrub mode would stop the run, so a miscounted click cannot pass for
// stopped ticks here. One more movement afterwards tells the modes apart: in
// speed mode the run goes on, in scrub mode it stops after one step.
bool Soak::tickCheck()
{
    ++checks_;
    constexpr int wantedChanges = 3;
    constexpr double timeoutMs = 3000;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (scrub_)
            click();
        randomMove();
        sleepMs(2);
        typeKey(*comma_);
        note("tick check: key comma");
        const Watch ticks = watchChanges(wantedChanges, timeoutMs);
        if (!program_->running())
            return false;
        if (ticks.changes < wantedChanges) {
            progress("check %d, attempt %d: %d changes of the frame in %.0f ms (%d samples showed "
                     "no frame)",
                checks_, attempt, ticks.changes, timeoutMs, ticks.unidentified);
            continue;
        }
        changeMs_.push_back(ticks.firstChangeMs);
        randomMove();
        const Watch mode = watchChanges(wantedChanges, timeoutMs);
        if (mode.changes >= wantedChanges) {
            ++modeConfirmed_;
        } else {
            // A click went uncounted or counted twice; from here on the
            // count starts again from the mode the program is in.
            progress("check %d: the program was in scrub mode, not in speed mode as counted",
                checks_);
            scrub_ = true;
        }
        ++checksPassed_;
        if (attempt > 1)
            ++checksRetried_;
        return true;
    }
    return false;
}

void Soak::sampleMemory(double atS)
{
    const pid_t pid = program_->pid();
    samples_.push_back({ atS, procstat::statusKb(pid, "VmRSS"), procstat::statusKb(pid, "RssAnon") });
}

void Soak::takeEndFigures()
{
    endAt_ = Clock::now();
    endCpu_ = procstat::cpuSeconds(program_->pid());
    endXserverCpu_ = procstat::cpuSeconds(settings_.xserver);
}

void Soak::writeReport(bool alive, bool animating, const std::string& why)
{
    FILE* out = std::fopen(settings_.report.c_str(), "w");
    if (!out)
        setupFailure("cannot write " + settings_.report);
    if (endAt_ == Clock::time_point {})
        takeEndFigures();
    const double duration = secondsOf(endAt_ - start_);
    const pid_t pid = program_->pid();
    std::fprintf(out, "seed=%llu\n", static_cast<unsigned long long>(settings_.seed));
    std::fprintf(out, "duration_s=%.1f\n", duration);
    std::fprintf(out, "events=%ld\nevents_per_s=%.0f\n", events_, events_ / std::max(duration, 1e-3));
    std::fprintf(out, "keys=%ld\ncommand_keys=%ld\nclicks=%ld\nmoves=%ld\ndrags=%ld\n", keys_,
        commandKeysSent_, clicks_, moves_, drags_);
    std::fprintf(out, "checks=%d\nchecks_passed=%d\nchecks_retried=%d\nmode_confirmed=%d\n",
        checks_, checksPassed_, checksRetried_, modeConfirmed_);
    if (!changeMs_.empty()) {
        std::vector<double> sorted = changeMs_;
        std::sort(sorted.begin(), sorted.end());
        std::fprintf(out, "change_ms_median=%.0f\nchange_ms_max=%.0f\n", sorted[sorted.size() / 2],
            sorted.back());
        std::fprintf(out, "sample_ms=%.1f\n", sampleMs_ / std::max(1L, samplesTaken_));
    }
    if (warm_ && !samples_.empty() && alive) {
        const Sample& end = samples_.back();
        long lo = end.rssKb, hi = end.rssKb;
        // Least-squares slope over the samples after warm-up.
        double n = 0, st = 0, sr = 0, stt = 0, str = 0;
        for (const Sample& s : samples_) {
            if (s.atS < warm_->atS)
                continue;
            lo = std::min(lo, s.rssKb);
            hi = std::max(hi, s.rssKb);
            n += 1;
            st += s.atS;
            sr += static_cast<double>(s.rssKb);
            stt += s.atS * s.atS;
            str += s.atS * static_cast<double>(s.rssKb);
        }
        const double slope = n > 1 && n * stt - st * st > 0 ? (n * str - st * sr) / (n * stt - st * st) : 0;
        std::fprintf(out, "warm_up_s=%.1f\nrss_warm_kb=%ld\nrss_end_kb=%ld\nrss_growth_kb=%ld\n",
            warm_->atS, warm_->rssKb, end.rssKb, end.rssKb - warm_->rssKb);
        std::fprintf(out, "anon_warm_kb=%ld\nanon_end_kb=%ld\nanon_growth_kb=%ld\n", warm_->anonKb,
            end.anonKb, end.anonKb - warm_->anonKb);
        // Plus zero: a flat line is not printed as "-0.0".
        std::fprintf(out, "rss_min_kb=%ld\nrss_max_kb=%ld\nrss_slope_kb_per_min=%.1f\n", lo, hi,
            std::round(slope * 600) / 10 + 0.0);
        std::fprintf(out, "peak_rss_kb=%ld\n", procstat::statusKb(pid, "VmHWM"));
        const double wall = secondsOf(endAt_ - warmAt_);
        std::fprintf(out, "cpu_pct=%.1f\n", 100 * (endCpu_ - warmCpu_) / wall);
        if (settings_.xserver > 0)
            std::fprintf(out, "xserver_cpu_pct=%.1f\n", 100 * (endXserverCpu_ - warmXserverCpu_) / wall);
    }
    std::fprintf(out, "alive=%d\nanimating=%d\n", alive ? 1 : 0, animating ? 1 : 0);
    if (!why.empty())
        std::fprintf(out, "failure=%s\n", why.c_str());
    std::fclose(out);
}

int Soak::run()
{
    if (!frames_.ok())
        setupFailure(frames_.error());
    openDisplay();
    loadKeys();
    // Parked away from where the window will show, so that no movement
    // reaches it before the soak begins.
    moveTo({ 0, 0 });
    sync();
    // The program must meet this X server whatever the caller's settings.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    start_ = Clock::now();
    program_.emplace(settings_.command, settings_.programLog);
    if (!findWindow(20)) {
        if (!program_->running())
            setupFailure("the program ended before its window showed: "
                + describeStatus(*program_->status()));
        setupFailure("the program's window did not show");
    }
    // Activation fills the frame bank before the first tick shows a frame.
    const auto shown = Clock::now() + std::chrono::seconds(10);
    while (!frameShown() && Clock::now() < shown && program_->running())
        sleepMs(20);
    if (!frameShown())
        setupFailure("no frame showed in the program's window");
    progress("window at %d,%d, %dx%d on a %dx%d screen; %zu command keys and %zu others; seed %llu",
        clientRect_.x, clientRect_.y, clientRect_.width, clientRect_.height, screenWidth_,
        screenHeight_, commandStrokes_.size(), otherStrokes_.size(),
        static_cast<unsigned long long>(settings_.seed));
    start_ = Clock::now();
    events_ = keys_ = commandKeysSent_ = clicks_ = moves_ = drags_ = 0;

    std::string failure;
    bool animating = tickCheck();
    if (!animating)
        failure = "the frame did not change at the start";
    sampleMemory(elapsedS());
    const double warmUp = std::min(settings_.warmUp, settings_.seconds / 2);
    double nextCheck = settings_.checkEvery;
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_real_distribution<double> pause(0.5, 8);
    while (animating && program_->running() && elapsedS() < settings_.seconds) {
        const double t = elapsedS();
        if (!warm_ && t >= warmUp) {
            sampleMemory(t);
            warm_ = samples_.back();
            warmAt_ = Clock::now();
            warmCpu_ = procstat::cpuSeconds(program_->pid());
            warmXserverCpu_ = procstat::cpuSeconds(settings_.xserver);
            progress("warmed up: RSS %.1f MiB", warm_->rssKb / 1024.0);
        }
        if (t >= nextCheck) {
            nextCheck += settings_.checkEvery;
            animating = tickCheck();
            if (!program_->running())
                break;
            sampleMemory(elapsedS());
            if (!animating) {
                failure = "the frame stopped changing";
                break;
            }
            progress("check %d passed; %ld events; RSS %.1f MiB", checks_, events_,
                samples_.back().rssKb / 1024.0);
            continue;
        }
        const double r = u(random_);
        if (r < 0.006 && mayPress())
            click();
        else if (r < 0.008 && mayPress())
            drag();
        else if (r < 0.35)
            randomKey();
        else if (r < 0.65)
            randomMove();
        else
            randomStroke();
        sleepMs(pause(random_));
    }

    if (animating && program_->running()) {
        // The last figures are taken before the closing check so that its
        // own screen grabs do not count in them.
        sampleMemory(elapsedS());
        takeEndFigures();
        animating = tickCheck();
        if (!animating && program_->running())
            failure = "the frame stopped changing";
    }
    const bool alive = program_->running();
    if (!alive) {
        failure = "the program ended: " + describeStatus(*program_->status());
        std::fprintf(stderr, "xsoak: %s after %.1f s; the last input before:\n", failure.c_str(),
            elapsedS());
        for (const std::string& line : recent_)
            std::fprintf(stderr, "    %s\n", line.c_str());
    } else if (!animating) {
        std::fprintf(stderr, "xsoak: %s after %.1f s; the last input before:\n", failure.c_str(),
            elapsedS());
        for (const std::string& line : recent_)
            std::fprintf(stderr, "    %s\n", line.c_str());
    }
    writeReport(alive, animating, failure);
    program_->stop();
    XCloseDisplay(dpy_);
    return alive && animating ? 0 : 1;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: xsoak --report FILE [--seconds S] [--warm-up S] [--check-every S] [--seed N]\n"
        "             [--xserver-pid PID] [--program-log FILE] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    Settings s;
    s.seed = std::random_device {}();
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (option == "--seconds")
            s.seconds = std::atof(value);
        else if (option == "--warm-up")
            s.warmUp = std::atof(value);
        else if (option == "--check-every")
            s.checkEvery = std::atof(value);
        else if (option == "--seed")
            s.seed = std::strtoull(value, nullptr, 10);
        else if (option == "--xserver-pid")
            s.xserver = static_cast<pid_t>(std::atol(value));
        else if (option == "--report")
            s.report = value;
        else if (option == "--program-log")
            s.programLog = value;
        else
            usage();
    }
    if (i + 1 >= argc || s.report.empty() || s.seconds <= 0 || s.checkEvery <= 0)
        usage();
    s.command = argv + i + 1;
    return Soak(s).run();
}
