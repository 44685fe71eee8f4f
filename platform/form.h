#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace platform {

// A top-level window with a fixed client area, a title and a thin border but no
// buttons or system menu. It opens centred on the screen and raises its
// activation once, the first time it becomes the active window.
class Form : public QWidget, private QAbstractNativeEventFilter {
public:
    Form(const QString& caption, QSize clientSize);

    void onActivate(std::function<void()> handler) { activate_ = std::move(handler); }

    // Shows the form centred and makes it the active window. A window manager
    // frames the window once it is shown, or later, when it starts after the
    // program; the form is centred again whenever its frame changes, until
    // the viewer moves it.
    void showCentred();

protected:
    bool event(QEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void frameNotice(bool managed);
    QMargins frame() const;
    void place();
    void followFrame();
    void moved();

    std::function<void()> activate_;
    bool activated_ = false;

    // The frame the last placement was worked out for, and where it put the
    // frame's top-left corner.
    QMargins placedFor_;
    QPoint placedAt_;
    // Whether the window has been seen where the last placement put it: only
    // a move after that is the viewer's own.
    bool placementSeen_ = false;
    bool movedByViewer_ = false;
    // The X atoms of the window manager's notices: the frame's extents, and
    // the state it sets once it has taken the window.
    std::uint32_t frameExtents_ = 0, managedState_ = 0;
    bool frameCheckPending_ = false;
    bool askAgain_ = false;
};

} // namespace platform
