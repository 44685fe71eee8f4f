#pragma once

#include <QWidget>

#include <functional>

namespace platform {

// A top-level window with a fixed client area, a title and a thin border but no
// buttons or system menu. It opens centred on the screen and raises its
// activation once, the first time it becomes the active window.
class Form : public QWidget {
public:
    Form(const QString& caption, QSize clientSize);

    void onActivate(std::function<void()> handler) { activate_ = std::move(handler); }

    // Shows the form centred and makes it the active window.
    void showCentred();

protected:
    bool event(QEvent* event) override;

private:
    void centre();

    std::function<void()> activate_;
    bool activated_ = false;
};

} // namespace platform
