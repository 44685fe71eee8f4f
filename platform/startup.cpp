#include "startup.h"

#include "form.h"

#include <QBackingStore>
#include <QPaintDevice>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};

void pass(QtMessageHandler handler, const HeldMessage& m)
{
    const auto orNull = [](const QByteArray& s) { return s.isNull() ? nullptr : s.constData(); };
    const QMessageLogContext context(
        orNull(m.file), m.line, orNull(m.function), orNull(m.category));
    handler(m.type, context, m.text);
}

bool isWarning(const HeldMessage& m)
{
    return m.type == QtWarningMsg || m.type == QtCriticalMsg;
}

// Any thread of the toolkit may speak while start-up ends; one lock keeps the
// hand-over whole, so that each message is either held and printed with the
// others or, once they are out, passed straight on.
std::mutex heldMutex;
bool holding = false;
QtMessageHandler toolkitHandler = nullptr;
std::vector<HeldMessage> held;

// Qt gives up on a platform plugin with a note in category qt.qpa.plugin and,
// right after it on the same thread, a fatal page of advice on reinstalling.
// The note is kept while it is the last thing its thread said.
thread_local std::optional<HeldMessage> pluginNote;

// Set on the thread that checks the screen: on a screen that takes no
// pictures the check's own trial paint fails with a warning or two, which
// tell of the check, not of anything the viewer could mend.
thread_local bool checkingScreen = false;

// With XDG_RUNTIME_DIR unset Qt says on every start that it falls back on a
// runtime folder of its own in $TMPDIR, which it makes to look there for a
// sign of a Flatpak sandbox. The program keeps nothing there, and no setting
// of Qt skips that look, so the notice tells the viewer nothing.
bool isRuntimeFolderNotice(const QString& message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

// Qt reads these as asked for when set to anything but a number of 0 or less;
// a number N makes the Nth such message fatal.
bool askedFor(const char* variable)
{
    const QByteArray value = qgetenv(variable);
    bool isNumber = false;
    const int n = value.toInt(&isNumber, 0);
    return !value.isEmpty() && (!isNumber || n > 0);
}

// Where the user asks the toolkit to make warnings fatal it aborts as soon as
// the handler returns from one, with no way back to the program.
bool mayBeFatal(QtMsgType type)
{
    static const bool warnings = askedFor("QT_FATAL_WARNINGS");
    static const bool criticals = askedFor("QT_FATAL_CRITICALS");
    return (type == QtWarningMsg && warnings) || (type == QtCriticalMsg && (warnings || criticals));
}

// Called with heldMutex locked.
void printHeld()
{
    for (const HeldMessage& m : held)
        pass(toolkitHandler, m);
    held.clear();
}

// Called with heldMutex locked, which stays locked: no message of another
// thread comes after the last line.
[[noreturn]] void printHeldAndEnd(const QString& what)
{
    printHeld();
    std::fprintf(stderr, "kordo-wuxel: %s\n", qPrintable(what));
    std::fflush(nullptr);
    ::_exit(1);
}

// A fatal message says itself what went wrong, except Qt's page of advice on
// platform plugins. There the note before it names a plugin that is missing,
// or, where the plugin was found but could not start, the plugin's own reason
// is the last warning before the note, such as "could not connect to display".
// Called with heldMutex locked; takes the cause out of the held messages.
QString causeOf(const QString& fatal)
{
    QString cause = fatal;
    if (pluginNote) {
        cause = pluginNote->text;
        const auto reason = std::find_if(held.rbegin(), held.rend(), isWarning);
        if (pluginNote->type == QtInfoMsg && reason != held.rend()) {
            cause = reason->text;
            held.erase(std::next(reason).base());
        }
    }
    return cause.section('\n', 0, 0).trimmed();
}

void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::unique_lock lock(heldMutex);
    if (!holding) {
        // Came in while start-up ended, after the held messages were printed.
        const QtMessageHandler handler = toolkitHandler;
        lock.unlock();
        handler(type, context, message);
        return;
    }
    if (type == QtFatalMsg)
        printHeldAndEnd("cannot start: " + causeOf(message));
    HeldMessage m { type, context.category, context.file, context.function, context.line, message };
    const bool isPluginNote
        = m.category == "qt.qpa.plugin" && (type == QtInfoMsg || type == QtWarningMsg);
    pluginNote = isPluginNote ? std::optional(m) : std::nullopt;
    if (mayBeFatal(type)) {
        // Even a message that would be dropped: it may be why the program ends.
        printHeld();
        toolkitHandler(type, context, message);
        return;
    }
    if (m.category == "qt.qpa.plugin" || isRuntimeFolderNotice(message) || checkingScreen)
        return;
    held.push_back(std::move(m));
}

} // namespace

void holdStartupMessages()
{
    std::lock_guard lock(heldMutex);
    if (holding)
        return;
    holding = true;
    toolkitHandler = qInstallMessageHandler(onStartupMessage);
}

void endStartup()
{
    std::lock_guard lock(heldMutex);
    if (!holding)
        return;
    printHeld();
    holding = false;
    qInstallMessageHandler(toolkitHandler);
}

void endWithError(const QString& what)
{
    heldMutex.lock();
    printHeldAndEnd(what);
}

void cannotStart(const QString& cause)
{
    endWithError("cannot start: " + cause.trimmed());
}

// Qt 6 has no image format for a screen of 256 colours: there the window's
// backing store has no paint engine, every repaint fails with a handful of
// warnings and the window stays black. The form's own backing store, made
// with its native window before it is shown, tells before anything is drawn.
bool screenTakesPictures(Form& form)
{
    form.winId(); // makes the native window, and with it the backing store
    QBackingStore* store = form.backingStore();
    if (!store)
        return false;
    store->resize(form.size());
    checkingScreen = true;
    store->beginPaint(QRegion(0, 0, 1, 1));
    const QPaintDevice* device = store->paintDevice();
    const bool drawable = device && device->paintEngine();
    store->endPaint();
    checkingScreen = false;
    return drawable;
}

// Where no session bus is named, libdbus looks for the user's bus in the
// runtime folder and, finding none, has dbus-launch start one for Qt's
// accessibility bridge: a bus daemon is left running and a file is written
// under the home folder. A bus the program alone is on serves nobody, so where
// there is none the toolkit is given an address of no known transport, which
// fails at once. Set before any thread runs, as setenv must be.
void startNoSessionBus()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string userBus = std::string(runtimeDir) + "/bus";
        struct stat bus;
        if (::stat(userBus.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid())
            return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace platform
