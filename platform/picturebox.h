#pragma once

#include "picture.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace platform {

// The 16-pixel tiles, in pixels of the pictures, where two pictures of one
// size and 32-bit format differ.
QRegion differingTiles(const QImage& a, const QImage& b);

// Mouse button and shift-key bits as the program's handlers receive them.
namespace button {
    constexpr std::int16_t left = 1, right = 2, middle = 4;
}
namespace shift {
    constexpr std::int16_t shift = 1, ctrl = 2, alt = 4;
}

// A box with a sunken 2-pixel border that shows one picture unscaled from the
// top-left of its inner area and reports input in a user-defined scale over that
// inner area.
class PictureBox : public QWidget {
public:
    static constexpr int borderWidth = 2;

    // Geometry in pixels of the parent: the outer box, border included.
    PictureBox(QWidget* parent, QRect outer);

    // User scale: the inner area's top-left is (left, top), and it spans
    // width by height units.
    void setScale(float left, float top, float width, float height);

    void setPicture(Picture picture);
    const Picture& picture() const { return picture_; }

    // Where inner pixel (column, row) lies in the user scale.
    float scaleX(int column) const;
    float scaleY(int row) const;
    QRect innerRect() const;

    void onClick(std::function<void()> handler) { click_ = std::move(handler); }
    void onDblClick(std::function<void()> handler) { dblClick_ = std::move(handler); }
    void onKeyPress(std::function<void(std::int16_t keyAscii)> handler)
    {
        keyPress_ = std::move(handler);
    }
    void onMouseMove(std::function<void(std::int16_t button, std::int16_t shift, float x, float y)> handler)
    {
        mouseMove_ = std::move(handler);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRegion changedArea(const Picture& from, const Picture& to) const;
    bool overInner(QPoint p) const { return innerRect().contains(p); }
    static QPoint pixelAt(const QMouseEvent* event);

    Picture picture_;
    float scaleLeft_ = 0, scaleTop_ = 0, scaleWidth_ = 1, scaleHeight_ = 1;

    bool pressedInside_ = false;
    bool clickArmed_ = false;

    std::function<void()> click_;
    std::function<void()> dblClick_;
    std::function<void(std::int16_t)> keyPress_;
    std::function<void(std::int16_t, std::int16_t, float, float)> mouseMove_;
};

} // namespace platform
