#pragma once

#include "frames.h"
#include "process.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's names stay out of the tests' way: only the handles cross this header.
using Display = struct _XDisplay;
using XWindow = unsigned long;
using KeySymbol = unsigned long;
struct _XImage;

namespace x11test {

// Whether a window manager frames the program's window, and when it starts.
enum class WindowManager {
    none,
    // Before the program, as on a desktop.
    first,
    // Only once the program shows a frame, so after its first activation: the
    // window is framed late, as when a window manager is started or restarted
    // under a running program.
    late,
};

struct SessionOptions {
    // Large enough that a drag far left of and below the centred window reaches
    // places where the speed formula gives zero and negative intervals.
    int screenWidth = 4000;
    int screenHeight = 3000;
    WindowManager windowManager = WindowManager::none;
    // Where the pointer rests, in root coordinates, when the program starts.
    QPoint pointer { 0, 0 };
    // Given to the program after its name, and added to its environment.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

struct SizeHints {
    long flags = 0;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// The five 32-bit fields of _MOTIF_WM_HINTS.
struct MotifHints {
    unsigned long flags = 0, functions = 0, decorations = 0;
    long inputMode = 0;
    unsigned long status = 0;
    std::string describe() const;
};

// One change of the frame on screen while watching.
struct Seen {
    int frame;
    double atMs;
};

// A private X server with the real program in it, and the means to look at
// the program's window and to type and move the mouse as a user would (XTEST).
// Every wait is bounded; everything started is stopped when the session goes
// away. A call that fails says why in error().
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the server (and window manager), parks the pointer outside where
    // the window will be, starts the program and waits for its window; a late
    // window manager starts once the program shows a frame.
    bool start(const SessionOptions& options = {});
    const QString& error() const { return error_; }

    // Ends the window manager, which gives the window back unframed.
    void stopWindowManager();

    // The program.
    bool programRunning();
    std::optional<int> waitForProgramExit(milliseconds timeout);
    bool windowMapped();

    // The window as the X server holds it.
    std::string property(const char* name, const char* type);
    std::optional<SizeHints> normalHints();
    std::optional<MotifHints> motifHints();
    QRect clientGeometry(); // client area in root coordinates
    QRect frameGeometry(); // the outermost window holding the client (the decorated frame)
    // Both at one moment: the server holds every other client meanwhile, so
    // that a window manager busy framing the window is not seen half done.
    std::pair<QRect, QRect> clientAndFrame();
    QSize screenSize() const { return QSize(options_.screenWidth, options_.screenHeight); }

    // Pixels of the screen; rect in root coordinates.
    std::optional<Rgb> grab(const QRect& rect);
    // Client pixels (2, 2) to (799, 599): where a frame's columns and rows
    // 0 to 797 and 0 to 597 show; of a window larger than the screen, as
    // many of them as the screen shows.
    std::optional<Rgb> grabPicture();
    Match identify();
    const Frames& frames() const { return frames_; }
    bool saveScreenshot(const QRect& rect, const QString& path);

    // Watching the frames. Samples that show no frame (before the first tick)
    // are skipped.
    std::optional<int> frameShown();
    std::optional<int> waitForFrame(const std::function<bool(int)>& wanted, milliseconds timeout);
    std::optional<int> waitForFrame(int frame, milliseconds timeout);
    std::optional<int> waitForChangeFrom(int frame, milliseconds timeout);
    // True if frame is on screen throughout duration.
    bool stays(int frame, milliseconds duration);
    // The frame once the picture has held still for quiet.
    std::optional<int> settledFrame(milliseconds quiet, milliseconds timeout);
    // The frames seen in duration, the one on screen first, or until
    // maxChanges changes have been seen.
    std::vector<Seen> watch(milliseconds duration, std::size_t maxChanges = SIZE_MAX);
    // The frames seen until the picture has held still for quiet, the one on
    // screen first; nothing if it still moves at the deadline.
    std::optional<std::vector<Seen>> watchUntilStill(milliseconds quiet, milliseconds timeout);

    // Real input through XTEST. Keys by keysym, with Shift held for those that
    // sit on a key's shifted level.
    bool key(KeySymbol keysym);
    static KeySymbol keysym(const char* name);
    // Client pixel to root coordinates; inner(c, r) is client pixel (c + 2, r + 2).
    QPoint root(QPoint client);
    static QPoint inner(int c, int r) { return QPoint(c + 2, r + 2); }
    void moveTo(QPoint client);
    void moveToRoot(QPoint rootPoint);
    void press(int button = 1);
    void release(int button = 1);
    void click(int button = 1);
    void doubleClick();
    // Moves the pointer through places (client pixels) in turn, one movement
    // every `every`, on a thread and a connection of its own, until
    // stopMoving(): looks at the screen in between do not hold it up.
    void keepMoving(const std::vector<QPoint>& places, std::chrono::microseconds every);
    void stopMoving();

private:
    bool startServer();
    bool startWindowManager();
    bool startProgram();
    bool findWindow(milliseconds timeout);
    XWindow topLevelOf(XWindow w);
    std::string windowProperty(XWindow w, const char* name, const char* type);
    struct SharedImage;
    _XImage* sharedImage(const QSize& size);
    bool fail(const QString& why);
    void sync();

    SessionOptions options_;
    Frames frames_;
    Process server_, windowManager_, program_;
    std::string displayName_;
    Display* display_ = nullptr;
    XWindow root_ = 0, client_ = 0;
    std::unique_ptr<SharedImage> shared_;
    QString error_;
    struct Mover;
    std::unique_ptr<Mover> mover_;
};

} // namespace x11test
