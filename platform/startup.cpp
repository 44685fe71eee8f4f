#include "startup.h"

#include "form.h"

#include <QBackingStore>
#include <QPaintDevice>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void cannotStart(const QString& cause)
{
    std::fprintf(stderr, "kordo-wuxel: cannot start: %s\n", qPrintable(cause.trimmed()));
    std::fflush(nullptr);
    ::_exit(1);
}

namespace {

// What the toolkit says while the program starts is held back until the
// window is shown. Where it gives up instead (no display, no frame buffer)
// it aborts after a page of advice on plugins; the program gives its first
// warning, which names what went wrong, in one line and leaves with status 1.
struct HeldMessage {
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};
QtMessageHandler toolkitHandler = nullptr;
std::mutex heldMutex;
std::vector<HeldMessage> held;

// With XDG_RUNTIME_DIR unset Qt says on every start that it falls back on a
// runtime folder of its own in $TMPDIR, which it makes to look there for a
// sign of a Flatpak sandbox. The program keeps nothing there, and no setting
// of Qt skips that look, so the notice tells the viewer nothing.
bool isRuntimeFolderNotice(const QString& message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::unique_lock lock(heldMutex);
    if (type == QtFatalMsg) {
        const auto warning = std::find_if(held.begin(), held.end(),
            [](const HeldMessage& m) { return m.type == QtWarningMsg || m.type == QtCriticalMsg; });
        cannotStart((warning != held.end() ? warning->text : message).section('\n', 0, 0));
    }
    const QByteArray category(context.category ? context.category : "");
    if (category == "qt.qpa.plugin" || isRuntimeFolderNotice(message))
        return;
    held.push_back({ type, category, context.file, context.function, context.line, message });
}

} // namespace

void holdStartupMessages()
{
    toolkitHandler = qInstallMessageHandler(onStartupMessage);
}

void endStartup()
{
    qInstallMessageHandler(toolkitHandler);
    std::unique_lock lock(heldMutex);
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(
            m.file.constData(), m.line, m.function.constData(), m.category.constData());
        if (toolkitHandler)
            toolkitHandler(m.type, context, m.text);
    }
    held.clear();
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
    store->beginPaint(QRegion(0, 0, 1, 1));
    const QPaintDevice* device = store->paintDevice();
    const bool drawable = device && device->paintEngine();
    store->endPaint();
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
