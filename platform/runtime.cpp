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

namespace {

    QtMessageHandler toolkitHandler = nullptr;
    QString startupCause;

    // Without a display the toolkit gives up with an abort and a page of advice
    // on plugins. Say in one line what is wrong and leave with status 1 instead.
    void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QByteArray category(context.category ? context.category : "");
        if (type == QtFatalMsg) {
            const QString cause = startupCause.isEmpty() ? message.section('\n', 0, 0) : startupCause;
            std::fprintf(stderr, "kordo-wuxel: cannot start: %s\n", qPrintable(cause.trimmed()));
            std::fflush(nullptr);
            ::_exit(1);
        }
        if (category == "qt.qpa.xcb" && startupCause.isEmpty()) {
            startupCause = message;
            return;
        }
        if (category == "qt.qpa.plugin")
            return;
        if (toolkitHandler)
            toolkitHandler(type, context, message);
    }

} // namespace

Runtime::Runtime()
{
    decodeStoredPictures();
    toolkitHandler = qInstallMessageHandler(onStartupMessage);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    qInstallMessageHandler(toolkitHandler);
    if (!startupCause.isEmpty())
        qWarning("%s", qPrintable(startupCause));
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
