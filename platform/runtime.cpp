/*
 * Starts and ends the program: Runtime sets the bus variable and picture decoding going before the
 * toolkit starts, then checks the screen can draw, shows the form and runs the event loop.
 */
#include "runtime.h"

#include "form.h"
#include "picture.h"
#include "startup.h"

#include <QScreen>

#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

namespace platform {

void doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void endProgram()
{
    endStartup();
    // _exit skips stdio's own flush, so output is flushed here first.
    std::fflush(nullptr);
    ::_exit(0);
}

void runtimeError(const std::string& what)
{
    endWithError("run-time error: " + QString::fromStdString(what));
}

Runtime::Runtime()
{
    // Before decodeStoredPictures starts its thread, since setenv must come before any thread.
    startNoSessionBus();
    decodeStoredPictures();
    holdStartupMessages();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

void Runtime::make(const std::function<void()>& makeForm)
{
    try {
        makeForm();
    } catch (const std::exception& e) {
        endWithError(QString::fromLocal8Bit(e.what()));
    }
}

int Runtime::exec(Form& form)
{
    if (!screenTakesPictures(form)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        cannotStart(QString("cannot draw on this screen (%1 bits a pixel)")
                        .arg(screen ? screen->depth() : 0));
    }
    form.showCentred();
    endStartup();
    return QApplication::exec();
}

} // namespace platform
