#include "form.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace platform {

Form::Form(const QString& caption, QSize clientSize)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(caption);
    setFixedSize(clientSize);
}

void Form::centre()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // Before the window manager has framed the window the frame is unknown and
    // this centres the client area; once framed, it centres the whole frame.
    // A window larger than the screen keeps its top-left corner on it, so
    // that the title bar stays within reach.
    const QRect area = s->geometry();
    const QSize frame = frameGeometry().size();
    move(area.topLeft()
        + QPoint(std::max(0, (area.width() - frame.width()) / 2),
            std::max(0, (area.height() - frame.height()) / 2)));
}

void Form::showCentred()
{
    centre();
    show();
    // A bare X server without a window manager activates nothing by itself.
    activateWindow();
}

bool Form::event(QEvent* event)
{
    if (event->type() != QEvent::WindowActivate || activated_)
        return QWidget::event(event);
    activated_ = true;
    const bool handled = QWidget::event(event);
    if (frameGeometry().size() != size())
        centre();
    if (activate_)
        activate_();
    return handled;
}

} // namespace platform
