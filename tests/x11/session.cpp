/*
 * Runs an Xvfb server, optionally openbox, and the program under test, and talks to them through
 * Xlib. start brings these up in order and finds the program's window. After that, display_, root_
 * and client_ are set, and every query and input method relies on them. Screen grabs of the
 * window's picture area are matched against the frame set to tell which frame is showing; the
 * waiting and watching helpers poll that result against deadlines. Keys and pointer input are
 * faked through XTEST, and a background thread can keep the pointer moving over its own
 * connection.
 */
#include "session.h"

#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#ifndef KW_X11_PROGRAM
#error "KW_X11_PROGRAM must name the program under test"
#endif
#ifndef KW_X11_FRAMES
#error "KW_X11_FRAMES must name the folder of the frame pictures"
#endif

namespace x11test {

namespace {

// The program's title holds this; the client leader window Qt makes is
// named after the binary instead.
const char* const titleMark = "Kordo Wuxel";

// Windows can vanish between a query and the next request (the program
// ends, Qt replaces a helper window); such errors are expected, not fatal.
int ignoreXError(Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib carry on instead of ending the test.
    return 0;
}

std::string findExecutable(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // Falls back to a default search path when PATH is unset.
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= also tries the entry after the last ':'. An empty entry yields "/name".
    while (start <= dirs.size()) {
        // find returns npos when no colon is left, and min turns that into the end of the string.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

struct XFreeDeleter {
    void operator()(void* p) const
    {
        if (p)
            XFree(p);
    }
};

// Counts trailing zero bits. For example, mask 0xff0000 gives 16; a zero mask gives 0.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

std::string MotifHints::describe() const
{
    // Bit i selects name[i], and the names are joined with '|'. The result is "none" when no
    // listed bit is set.
    const auto names = [](unsigned long bits, const char* const* name, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (bits & (1ul << i))
                text += std::string(text.empty() ? "" : "|") + name[i];
        }
        return text.empty() ? std::string("none") : text;
    };
    const char* const flagNames[] = { "functions", "decorations", "input mode", "status" };
    const char* const functionNames[]
        = { "all-but", "resize", "move", "minimize", "maximize", "close" };
    const char* const decorationNames[]
        = { "all-but", "border", "resize handle", "title", "menu", "minimize", "maximize" };
    // Flag bit 0 says functions are given and bit 1 says decorations are. For example, flags 2
    // with decorations 0 gives "fields given: decorations; functions: not given; decorations:
    // none".
    return "fields given: " + names(flags, flagNames, 4)
        + "; functions: " + (flags & 1 ? names(functions, functionNames, 6) : "not given")
        + "; decorations: " + (flags & 2 ? names(decorations, decorationNames, 7) : "not given");
}

Session::Session()
    : frames_(KW_X11_FRAMES)
{
}

Session::~Session()
{
    // The mover thread stops first, and the shared image detaches while the display is still open.
    // The program and openbox are stopped before the server.
    stopMoving();
    shared_.reset();
    if (display_)
        XCloseDisplay(display_);
    program_.stop();
    windowManager_.stop();
    server_.stop();
}

bool Session::fail(const QString& why)
{
    // Returns false, so callers can write return fail(...).
    error_ = why;
    return false;
}

void Session::sync()
{
    if (display_)
        XSync(display_, False);
}

bool Session::start(const SessionOptions& options)
{
    options_ = options;
    if (!frames_.ok())
        return fail(QString::fromStdString(frames_.error()));
    if (!startServer())
        return false;
    // With first, openbox starts before the program. With late, it starts after the first frame
    // shows. With any other value, no window manager is started.
    if (options_.windowManager == WindowManager::first && !startWindowManager())
        return false;
    // The pointer is placed before the program starts.
    moveToRoot(options_.pointer);
    if (!startProgram() || !findWindow(milliseconds(15000)))
        return false;
    if (options_.windowManager != WindowManager::late)
        return true;
    // Activation fills the frame bank before any frame can show.
    if (!waitForFrame([](int) { return true; }, milliseconds(15000)))
        return fail("no frame shown before the window manager was to start");
    return startWindowManager();
}

bool Session::startServer()
{
    // The handler is global to Xlib and is set before any connection is opened.
    XSetErrorHandler(ignoreXError);
    const std::string xvfb = findExecutable("Xvfb");
    if (xvfb.empty())
        return fail("Xvfb is not installed");
    int fds[2];
    // Both ends are close-on-exec. keepFd reopens only the write end for Xvfb.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail("pipe failed");
    const std::string screen = std::to_string(options_.screenWidth) + "x"
        + std::to_string(options_.screenHeight) + "x24";
    Process::Options how;
    how.keepFd = fds[1];
    how.quiet = true;
    // -displayfd makes Xvfb pick a free display and write its number to that descriptor. -noreset
    // keeps the server state when the last client disconnects.
    auto server = Process::start({ xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp", "-noreset" },
        how);
    ::close(fds[1]);
    if (!server) {
        ::close(fds[0]);
        return fail("cannot start Xvfb");
    }
    server_ = std::move(*server);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const Deadline deadline(milliseconds(15000));
    while (number.find('\n') == std::string::npos && !deadline.passed()) {
        pollfd p { fds[0], POLLIN, 0 };
        // Waits at most the time left. A timeout returns 0, and the loop then ends on the
        // deadline.
        if (::poll(&p, 1, static_cast<int>(deadline.left().count())) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // End of file or a read error stops the loop.
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return fail("Xvfb did not report a display number");
    // Keeps the text before the newline, so "5\n" becomes ":5".
    number.erase(number.find('\n'));
    displayName_ = ":" + number;
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_)
        return fail(QString("cannot connect to Xvfb on %1").arg(displayName_.c_str()));
    root_ = DefaultRootWindow(display_);
    int event = 0, error = 0, major = 0, minor = 0;
    // All faked key and pointer input depends on XTEST.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        return fail("the X server has no XTEST extension");
    return true;
}

bool Session::startWindowManager()
{
    const std::string openbox = findExecutable("openbox");
    if (openbox.empty())
        return fail("openbox is not installed");
    Process::Options how;
    how.environment = { "DISPLAY=" + displayName_ };
    how.quiet = true;
    auto wm = Process::start({ openbox, "--sm-disable" }, how);
    if (!wm)
        return fail("cannot start openbox");
    windowManager_ = std::move(*wm);
    // A window manager announces itself through a check window on the root.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const Deadline deadline(milliseconds(15000));
    while (!deadline.passed()) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most one window id from the root.
        if (XGetWindowProperty(display_, root_, check, 0, 1, False, XA_WINDOW, &type, &format,
                &count, &after, &data)
                == Success
            && data) {
            XFree(data);
            // One item means openbox has published its check window.
            if (count == 1)
                return true;
        }
        // An openbox that ended fails at once instead of waiting out the deadline.
        if (!windowManager_.running())
            return fail("openbox ended at start");
        sleepFor(milliseconds(20));
    }
    return fail("openbox did not come up");
}

void Session::stopWindowManager()
{
    windowManager_.stop();
}

bool Session::startProgram()
{
    // The program must meet a real X server whatever the test's own settings.
    Process::Options how;
    // WAYLAND_DISPLAY is given an empty value. The caller's entries are appended after these.
    how.environment = { "DISPLAY=" + displayName_, "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=" };
    how.environment.insert(
        how.environment.end(), options_.environment.begin(), options_.environment.end());
    std::vector<std::string> argv { KW_X11_PROGRAM };
    argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
    auto program = Process::start(argv, how);
    if (!program)
        return fail("cannot start " KW_X11_PROGRAM);
    program_ = std::move(*program);
    return true;
}

bool Session::findWindow(milliseconds timeout)
{
    const Deadline deadline(timeout);
    while (!deadline.passed()) {
        // Each round walks the whole window tree from the root again, depth first.
        std::vector<XWindow> pending { root_ };
        while (!pending.empty()) {
            const XWindow w = pending.back();
            pending.pop_back();
            XWindowAttributes attributes;
            // The root is skipped. A match must be viewable and carry the mark in either name
            // property.
            if (w != root_ && XGetWindowAttributes(display_, w, &attributes)
                && attributes.map_state == IsViewable) {
                // Both name properties are joined, so the mark matches in either one.
                const std::string name = windowProperty(w, "_NET_WM_NAME", "UTF8_STRING")
                    + windowProperty(w, "WM_NAME", "STRING");
                if (name.find(titleMark) != std::string::npos) {
                    client_ = w;
                    return true;
                }
            }
            XWindow rootReturn = 0, parent = 0;
            XWindow* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) {
                pending.insert(pending.end(), children, children + count);
                if (children)
                    XFree(children);
            }
        }
        // Checked after each full walk, so an ended program fails at once.
        if (!programRunning()) {
            // A zero timeout only reads the status already stored.
            const auto status = program_.waitForExit(milliseconds(0));
            return fail(QString("the program ended before its window showed (%1)")
                            .arg(status ? describeStatus(*status).c_str() : "?"));
        }
        sleepFor(milliseconds(20));
    }
    return fail("the program's window did not appear");
}

bool Session::programRunning()
{
    return program_.running();
}

std::optional<int> Session::waitForProgramExit(milliseconds timeout)
{
    return program_.waitForExit(timeout);
}

bool Session::windowMapped()
{
    XWindowAttributes attributes;
    // False until findWindow has set client_.
    return client_ && XGetWindowAttributes(display_, client_, &attributes)
        && attributes.map_state == IsViewable;
}

std::string Session::windowProperty(XWindow w, const char* name, const char* type)
{
    const Atom property = XInternAtom(display_, name, False);
    const Atom wanted = XInternAtom(display_, type, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 32-bit units, which is 16384 bytes.
    if (XGetWindowProperty(
            display_, w, property, 0, 4096, False, wanted, &actual, &format, &count, &after, &data)
            != Success
        || !data)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    // A type other than the one asked for, or a format other than 8-bit, gives an empty string;
    // owned still frees the data.
    if (actual != wanted || format != 8)
        return {};
    return std::string(reinterpret_cast<const char*>(data), count);
}

std::string Session::property(const char* name, const char* type)
{
    return windowProperty(client_, name, type);
}

std::optional<SizeHints> Session::normalHints()
{
    XSizeHints hints {};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, client_, &hints, &supplied))
        return std::nullopt;
    return SizeHints { hints.flags, hints.min_width, hints.min_height, hints.max_width,
        hints.max_height };
}

std::optional<MotifHints> Session::motifHints()
{
    const Atom property = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for five 32-bit fields: flags, functions, decorations, input mode and status.
    if (XGetWindowProperty(display_, client_, property, 0, 5, False, AnyPropertyType, &actual,
            &format, &count, &after, &data)
            != Success
        || !data)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (format != 32 || count < 5)
        return std::nullopt;
    // Xlib hands 32-bit properties over as longs.
    const auto* fields = reinterpret_cast<const long*>(data);
    return MotifHints { static_cast<unsigned long>(fields[0]),
        static_cast<unsigned long>(fields[1]), static_cast<unsigned long>(fields[2]), fields[3],
        static_cast<unsigned long>(fields[4]) };
}

QRect Session::clientGeometry()
{
    XWindowAttributes attributes;
    int x = 0, y = 0;
    XWindow child = 0;
    // XTranslateCoordinates gives the client's origin on the root, through any frame windows the
    // window manager has added.
    if (!XGetWindowAttributes(display_, client_, &attributes)
        || !XTranslateCoordinates(display_, client_, root_, 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

XWindow Session::topLevelOf(XWindow w)
{
    for (;;) {
        XWindow rootReturn = 0, parent = 0;
        XWindow* children = nullptr;
        unsigned int count = 0;
        // Climbs parents until the next one is the root. The result is the manager's frame, or the
        // client itself when it is unmanaged.
        if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count))
            return w;
        if (children)
            XFree(children);
        if (parent == rootReturn || parent == 0)
            return w;
        w = parent;
    }
}

QRect Session::frameGeometry()
{
    const XWindow frame = topLevelOf(client_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, frame, &attributes))
        return {};
    // X reports width and height without the border, so the border is added on both sides.
    const int border = attributes.border_width;
    return QRect(
        attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}

std::pair<QRect, QRect> Session::clientAndFrame()
{
    // Grabbing the server stops other clients from moving the window between the two queries. The
    // sync afterwards sends the ungrab out.
    XGrabServer(display_);
    std::pair<QRect, QRect> both { clientGeometry(), frameGeometry() };
    XUngrabServer(display_);
    sync();
    return both;
}

// Screen images go through shared memory where the server allows it: a
// copy over the socket takes several times longer, too slow to follow the
// animation at its fastest.
struct Session::SharedImage {
    Display* display = nullptr;
    XShmSegmentInfo segment {};
    XImage* image = nullptr;
    bool attached = false;

    ~SharedImage()
    {
        if (attached)
            XShmDetach(display, &segment);
        if (image)
            XDestroyImage(image);
        // shmat signals failure with (char*)-1, so neither that value nor null is detached.
        if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(segment.shmaddr);
    }
};

XImage* Session::sharedImage(const QSize& size)
{
    // A cached image of the same size is reused; any other size builds a new one.
    if (shared_ && shared_->image && shared_->image->width == size.width()
        && shared_->image->height == size.height())
        return shared_->image;
    shared_.reset();
    // A nullptr result makes grab fall back to XGetImage.
    if (!XShmQueryExtension(display_))
        return nullptr;
    auto shared = std::make_unique<SharedImage>();
    shared->display = display_;
    const int screen = DefaultScreen(display_);
    shared->image = XShmCreateImage(display_, DefaultVisual(display_, screen),
        static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, &shared->segment,
        static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
    if (!shared->image)
        return nullptr;
    // The segment holds bytes_per_line times height bytes.
    shared->segment.shmid = shmget(IPC_PRIVATE,
        static_cast<std::size_t>(shared->image->bytes_per_line) * size.height(), IPC_CREAT | 0600);
    if (shared->segment.shmid < 0)
        return nullptr;
    shared->segment.shmaddr = shared->image->data
        = static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
    // Marked for removal at once, so that no segment outlives the test.
    shmctl(shared->segment.shmid, IPC_RMID, nullptr);
    if (shared->segment.shmaddr == reinterpret_cast<char*>(-1))
        return nullptr;
    shared->segment.readOnly = False;
    // The sync makes the server handle the attach before the first XShmGetImage.
    shared->attached = XShmAttach(display_, &shared->segment);
    sync();
    if (!shared->attached)
        return nullptr;
    shared_ = std::move(shared);
    return shared_->image;
}

std::optional<Rgb> Session::grab(const QRect& rect)
{
    // A rectangle that is empty or reaches outside the screen gives nothing.
    const QRect onScreen = rect.intersected(QRect(QPoint(0, 0), screenSize()));
    if (onScreen != rect || rect.isEmpty())
        return std::nullopt;
    XImage* image = sharedImage(rect.size());
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    // Owns only a fallback image; the shared one belongs to shared_.
    std::unique_ptr<XImage, decltype(destroy)> copied(nullptr, destroy);
    if (!image || !XShmGetImage(display_, root_, image, rect.x(), rect.y(), AllPlanes)) {
        copied.reset(
            XGetImage(display_, root_, rect.x(), rect.y(), static_cast<unsigned>(rect.width()),
                static_cast<unsigned>(rect.height()), AllPlanes, ZPixmap));
        image = copied.get();
    }
    if (!image)
        return std::nullopt;
    Rgb out;
    out.width = rect.width();
    out.height = rect.height();
    out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    // Reads 32-bit little-endian pixels straight from the row; any other layout goes through
    // XGetPixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    std::uint8_t* o = out.bytes.data();
    for (int y = 0; y < out.height; ++y) {
        const auto* row
            = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < out.width; ++x) {
            // Each channel is masked and shifted. For example, red mask 0xff0000 and pixel
            // 0x336699 give red 0x33.
            const unsigned long p = direct ? row[x] : XGetPixel(image, x, y);
            *o++ = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            *o++ = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            *o++ = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    }
    return out;
}

std::optional<Rgb> Session::grabPicture()
{
    const QRect client = clientGeometry();
    if (client.isEmpty())
        return std::nullopt;
    // Of a window larger than the screen, the part on it.
    const QRect area = client.adjusted(2, 2, 0, 0);
    const QRect shown = area.intersected(QRect(QPoint(0, 0), screenSize()));
    if (shown.topLeft() != area.topLeft())
        return std::nullopt;
    return grab(shown);
}

Match Session::identify()
{
    const auto picture = grabPicture();
    // A default Match counts as not identified.
    if (!picture)
        return Match {};
    return frames_.identify(*picture);
}

bool Session::saveScreenshot(const QRect& rect, const QString& path)
{
    const auto pixels = grab(rect);
    if (!pixels)
        return false;
    // QImage wraps pixels without copying, with a stride of three bytes per pixel, and is saved
    // while pixels still lives.
    const QImage image(pixels->bytes.data(), pixels->width, pixels->height, pixels->width * 3,
        QImage::Format_RGB888);
    return image.save(path, "PNG");
}

std::optional<int> Session::frameShown()
{
    const Match m = identify();
    if (!m.identified)
        return std::nullopt;
    return m.best;
}

std::optional<int> Session::waitForFrame(
    const std::function<bool(int)>& wanted, milliseconds timeout)
{
    const Deadline deadline(timeout);
    // The do-while checks once even when the timeout is zero.
    do {
        if (const auto k = frameShown(); k && wanted(*k))
            return k;
        sleepFor(milliseconds(2));
    } while (!deadline.passed());
    return std::nullopt;
}

std::optional<int> Session::waitForFrame(int frame, milliseconds timeout)
{
    return waitForFrame([frame](int k) { return k == frame; }, timeout);
}

std::optional<int> Session::waitForChangeFrom(int frame, milliseconds timeout)
{
    return waitForFrame([frame](int k) { return k != frame; }, timeout);
}

bool Session::stays(int frame, milliseconds duration)
{
    const Deadline deadline(duration);
    do {
        const auto k = frameShown();
        // A screen that cannot be identified counts as a change.
        if (!k || *k != frame)
            return false;
        sleepFor(milliseconds(5));
    } while (!deadline.passed());
    return true;
}

std::optional<int> Session::settledFrame(milliseconds quiet, milliseconds timeout)
{
    const Deadline deadline(timeout);
    while (!deadline.passed()) {
        const auto k = frameShown();
        // A frame that does not hold is looked at again. Each stays call can run up to quiet past
        // the deadline.
        if (k && stays(*k, quiet))
            return k;
    }
    return std::nullopt;
}

std::vector<Seen> Session::watch(milliseconds duration, std::size_t maxChanges)
{
    std::vector<Seen> seen;
    const auto begin = Clock::now();
    const Deadline deadline(duration);
    // The first entry is the starting frame, so up to maxChanges changes after it are recorded.
    while (!deadline.passed() && seen.size() <= maxChanges) {
        if (const auto k = frameShown(); k && (seen.empty() || seen.back().frame != *k)) {
            const std::chrono::duration<double, std::milli> at = Clock::now() - begin;
            // Times are milliseconds since watching began.
            seen.push_back({ *k, at.count() });
        }
        sleepFor(milliseconds(2));
    }
    return seen;
}

std::optional<std::vector<Seen>> Session::watchUntilStill(milliseconds quiet, milliseconds timeout)
{
    std::vector<Seen> seen;
    const auto begin = Clock::now();
    auto lastChange = begin;
    const Deadline deadline(timeout);
    while (!deadline.passed()) {
        const auto now = Clock::now();
        if (const auto k = frameShown(); k && (seen.empty() || seen.back().frame != *k)) {
            const std::chrono::duration<double, std::milli> at = now - begin;
            seen.push_back({ *k, at.count() });
            lastChange = now;
        } else if (!seen.empty() && now - lastChange >= quiet) {
            return seen;
        }
        sleepFor(milliseconds(2));
    }
    return std::nullopt;
}

KeySymbol Session::keysym(const char* name)
{
    return XStringToKeysym(name);
}

bool Session::key(KeySymbol sym)
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    // The map holds perCode symbols for each keycode from minCode to maxCode.
    std::unique_ptr<KeySym, XFreeDeleter> map(XGetKeyboardMapping(
        display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode));
    if (!map)
        return fail("cannot read the keyboard map");
    // A key that gives the symbol unshifted is preferred: '+' must come from
    // the shifted '=' key, not from the keypad, unless the keypad is asked for.
    for (int level = 0; level < std::min(perCode, 2); ++level) {
        for (int code = minCode; code <= maxCode; ++code) {
            if (map.get()[(code - minCode) * perCode + level] != sym)
                continue;
            const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
            // Shift is held down around the press and release for a level-1 symbol.
            if (level == 1)
                XTestFakeKeyEvent(display_, shift, True, CurrentTime);
            XTestFakeKeyEvent(display_, static_cast<unsigned>(code), True, CurrentTime);
            XTestFakeKeyEvent(display_, static_cast<unsigned>(code), False, CurrentTime);
            if (level == 1)
                XTestFakeKeyEvent(display_, shift, False, CurrentTime);
            sync();
            return true;
        }
    }
    return fail(QString("no key types %1").arg(XKeysymToString(sym)));
}

QPoint Session::root(QPoint client)
{
    // The client's root origin is read again on every call, so it follows the window when it
    // moves.
    return clientGeometry().topLeft() + client;
}

void Session::moveTo(QPoint client)
{
    moveToRoot(root(client));
}

void Session::moveToRoot(QPoint rootPoint)
{
    XTestFakeMotionEvent(
        display_, DefaultScreen(display_), rootPoint.x(), rootPoint.y(), CurrentTime);
    sync();
}

void Session::press(int button)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
    sync();
}

void Session::release(int button)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
    sync();
}

void Session::click(int button)
{
    press(button);
    release(button);
}

void Session::doubleClick()
{
    click();
    // The two clicks are 40 ms apart.
    sleepFor(milliseconds(40));
    click();
}

struct Session::Mover {
    std::atomic<bool> stop { false };
    std::thread thread;
};

void Session::keepMoving(const std::vector<QPoint>& places, std::chrono::microseconds every)
{
    stopMoving();
    std::vector<QPoint> roots;
    for (const QPoint& place : places)
        roots.push_back(root(place));
    mover_ = std::make_unique<Mover>();
    // Xlib wants a connection to itself on each thread.
    mover_->thread = std::thread([display = displayName_, roots, every, &stop = mover_->stop] {
        Display* own = XOpenDisplay(display.c_str());
        if (!own)
            return;
        // Cycles through the points in order until stop is set.
        for (std::size_t next = 0; !stop; next = (next + 1) % roots.size()) {
            XTestFakeMotionEvent(
                own, DefaultScreen(own), roots[next].x(), roots[next].y(), CurrentTime);
            // Uses a flush, not a sync, so each step costs no round trip.
            XFlush(own);
            std::this_thread::sleep_for(every);
        }
        XSync(own, False);
        XCloseDisplay(own);
    });
}

void Session::stopMoving()
{
    if (!mover_)
        return;
    // The flag is checked once per step, so join can wait up to one interval.
    mover_->stop = true;
    mover_->thread.join();
    mover_.reset();
}

} // namespace x11test
