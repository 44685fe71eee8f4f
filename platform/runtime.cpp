#include "runtime.h"

#include "form.h"
#include "picture.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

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

Runtime::Runtime(int& argc, char** argv)
{
    decodeStoredPictures();
    app_ = std::make_unique<QApplication>(argc, argv);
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
    form.showCentred();
    return QApplication::exec();
}

} // namespace platform
