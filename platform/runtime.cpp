#include "runtime.h"

#include "form.h"
#include "picture.h"
#include "startup.h"

#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

namespace platform {

void doEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void endProgram()
{
    std::fflush(nullptr);
    ::_exit(0);
}

void runtimeError(const std::string& what)
{
    std::fprintf(stderr, "kordo-wuxel: run-time error: %s\n", what.c_str());
    std::fflush(nullptr);
    ::_exit(1);
}

Runtime::Runtime()
{
    startNoSessionBus();
    decodeStoredPictures();
    holdStartupMessages();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

bool Runtime::make(const std::function<void()>& makeForm)
{
    try {
        makeForm();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kordo-wuxel: %s\n", e.what());
        return false;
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
