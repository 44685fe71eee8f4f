#include "form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

Form::Form(const QString& caption, QSize clientSize)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(caption);
    setFixedSize(clientSize);
}

QMargins Form::frame() const
{
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

// Centres the frame as far as it is known: before a window manager has
// framed the window that is the client area alone. A window larger than the
// screen keeps its top-left corner on it, so that the title bar stays within
// reach. The window manager is asked to put the frame's corner there, so the
// client's offset within the frame is its business.
void Form::place()
{
    QWindow* window = windowHandle();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!window || !s)
        return;
    const QMargins margins = frame();
    // A frame that is still being built can measure smaller than the client;
    // its real size follows.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return;
    const QRect area = s->geometry();
    const QSize outer = size().grownBy(margins);
    placedFor_ = margins;
    placedAt_ = area.topLeft()
        + QPoint(std::max(0, (area.width() - outer.width()) / 2),
            std::max(0, (area.height() - outer.height()) / 2));
    placementSeen_ = window->framePosition() == placedAt_;
    window->setFramePosition(placedAt_);
}

void Form::showCentred()
{
    // The native window is made first, so that every placement, before and
    // after showing, takes the same way to the window manager.
    create();
    // Other platforms than X (and the offscreen one, which answers for X
    // without a connection) have no window manager to follow.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        frameExtents_ = atom(connection, "_NET_FRAME_EXTENTS");
        managedState_ = atom(connection, "WM_STATE");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    place();
    show();
    // A bare X server without a window manager activates nothing by itself.
    activateWindow();
}

// Only the frame's size decides the placement; the viewer's moves and the
// window manager's own choices are left alone. A window manager that is still
// starting can drop a request that comes while it takes the window, so the
// last one is made again once it has taken it, unless it was carried out.
void Form::followFrame()
{
    const bool askAgain = std::exchange(askAgain_, false);
    if (movedByViewer_ || !isVisible())
        return;
    if (frame() != placedFor_ || (askAgain && !placementSeen_))
        place();
}

void Form::moved()
{
    if (movedByViewer_ || !isVisible())
        return;
    if (frame() != placedFor_) {
        place();
        return;
    }
    // Until the window manager has carried out the last placement, a move
    // may still be an earlier one of its own.
    if (windowHandle()->framePosition() == placedAt_)
        placementSeen_ = true;
    else if (placementSeen_)
        movedByViewer_ = true;
}

// The toolkit tells of no change of the frame: a window manager announces it
// in a property of the window, or by taking the window into a frame of its
// own and configuring it there. The toolkit reads the frame afresh after any
// of these, so the form looks once the toolkit has handled the event.
bool Form::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t self = static_cast<xcb_window_t>(internalWinId());
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == self && (change->atom == frameExtents_ || change->atom == managedState_))
            frameNotice(change->atom == managedState_);
        break;
    }
    case XCB_REPARENT_NOTIFY:
        if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == self)
            frameNotice(false);
        break;
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == self)
            frameNotice(false);
        break;
    default:
        break;
    }
    return false;
}

void Form::frameNotice(bool managed)
{
    askAgain_ = askAgain_ || managed;
    if (frameCheckPending_)
        return;
    frameCheckPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            frameCheckPending_ = false;
            followFrame();
        },
        Qt::QueuedConnection);
}

bool Form::event(QEvent* event)
{
    if (event->type() == QEvent::Move)
        moved();
    if (event->type() != QEvent::WindowActivate || activated_)
        return QWidget::event(event);
    activated_ = true;
    const bool handled = QWidget::event(event);
    if (activate_)
        activate_();
    return handled;
}

} // namespace platform
