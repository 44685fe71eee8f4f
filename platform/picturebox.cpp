#include "picturebox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace platform {

namespace {
    const QColor background(240, 240, 240);
    // The classic sunken edge: a grey and a black line on the top and left,
    // white and light grey on the bottom and right.
    const QColor edgeShadow(160, 160, 160), edgeDark(105, 105, 105), edgeLight(255, 255, 255),
        edgeMidlight(227, 227, 227);

    std::int16_t buttonsOf(Qt::MouseButtons buttons)
    {
        std::int16_t b = 0;
        if (buttons & Qt::LeftButton)
            b |= button::left;
        if (buttons & Qt::RightButton)
            b |= button::right;
        if (buttons & Qt::MiddleButton)
            b |= button::middle;
        return b;
    }

    std::int16_t shiftOf(Qt::KeyboardModifiers modifiers)
    {
        std::int16_t s = 0;
        if (modifiers & Qt::ShiftModifier)
            s |= shift::shift;
        if (modifiers & Qt::ControlModifier)
            s |= shift::ctrl;
        if (modifiers & Qt::AltModifier)
            s |= shift::alt;
        return s;
    }
}

QRegion differingTiles(const QImage& a, const QImage& b)
{
    constexpr int tile = 16;
    QRegion region;
    for (int top = 0; top < a.height(); top += tile) {
        const int bottom = std::min(top + tile, a.height());
        for (int left = 0; left < a.width(); left += tile) {
            const int width = std::min(tile, a.width() - left);
            bool differs = false;
            for (int y = top; y < bottom && !differs; ++y) {
                const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y)) + left;
                const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y)) + left;
                differs = std::memcmp(rowA, rowB, static_cast<std::size_t>(width) * sizeof(QRgb)) != 0;
            }
            if (differs)
                region += QRect(left, top, width, bottom - top);
        }
    }
    return region;
}

PictureBox::PictureBox(QWidget* parent, QRect outer)
    : QWidget(parent)
{
    setGeometry(outer);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Every pixel is painted here; nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setScale(float left, float top, float width, float height)
{
    scaleLeft_ = left;
    scaleTop_ = top;
    scaleWidth_ = width;
    scaleHeight_ = height;
}

QRect PictureBox::innerRect() const
{
    return rect().adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
}

float PictureBox::scaleX(int column) const
{
    return static_cast<float>(scaleLeft_ + column * static_cast<double>(scaleWidth_) / innerRect().width());
}

float PictureBox::scaleY(int row) const
{
    return static_cast<float>(scaleTop_ + row * static_cast<double>(scaleHeight_) / innerRect().height());
}

void PictureBox::setPicture(Picture picture)
{
    // A stopped animation sets the same picture on every tick; drawing it again
    // would change nothing on screen.
    if (picture == picture_)
        return;
    const QRect inner = innerRect();
    const QRegion changed = changedArea(picture_, picture);
    picture_ = std::move(picture);
    update(changed.translated(inner.topLeft()).intersected(inner));
}

// Successive frames of an animation share most of their pixels; drawing only
// the tiles that differ spares this program and the X server most of the
// copying at every tick. The pairs of pictures that follow each other are few,
// and pictures never change, so each pair is compared once for all boxes.
QRegion PictureBox::changedArea(const Picture& from, const Picture& to) const
{
    const QRegion everything(QRect(QPoint(0, 0), innerRect().size()));
    if (from.isEmpty() || to.isEmpty())
        return everything;
    const QImage& a = from.image();
    const QImage& b = to.image();
    if (a.size() != b.size() || a.format() != b.format() || a.depth() != 32)
        return everything;
    constexpr std::size_t mostPairsKept = 256;
    static std::map<std::pair<qint64, qint64>, QRegion> known;
    const auto key = std::make_pair(a.cacheKey(), b.cacheKey());
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    if (known.size() >= mostPairsKept)
        known.clear();
    return known[key] = differingTiles(a, b);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    const QRect outer = rect();
    p.setPen(Qt::NoPen);
    // Top and left edges, then bottom and right, each two lines deep.
    p.fillRect(QRect(outer.left(), outer.top(), outer.width() - 1, 1), edgeShadow);
    p.fillRect(QRect(outer.left(), outer.top(), 1, outer.height() - 1), edgeShadow);
    p.fillRect(QRect(outer.left() + 1, outer.top() + 1, outer.width() - 3, 1), edgeDark);
    p.fillRect(QRect(outer.left() + 1, outer.top() + 1, 1, outer.height() - 3), edgeDark);
    p.fillRect(QRect(outer.left(), outer.bottom(), outer.width(), 1), edgeLight);
    p.fillRect(QRect(outer.right(), outer.top(), 1, outer.height()), edgeLight);
    p.fillRect(QRect(outer.left() + 1, outer.bottom() - 1, outer.width() - 2, 1), edgeMidlight);
    p.fillRect(QRect(outer.right() - 1, outer.top() + 1, 1, outer.height() - 2), edgeMidlight);

    // Drawn rectangle by rectangle: a clip of many rectangles would send the
    // painter down a far slower path than plain copies.
    p.setClipping(false);
    const QRect inner = innerRect();
    const QImage& image = picture_.image();
    const QRect covered(inner.topLeft(), image.size());
    for (const QRect& r : event->region().intersected(inner)) {
        const QRect shown = r.intersected(covered);
        if (!shown.isEmpty())
            p.drawImage(shown.topLeft(), image, shown.translated(-inner.topLeft()));
        for (const QRect& bare : QRegion(r).subtracted(covered))
            p.fillRect(bare, background);
    }
}

void PictureBox::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (keyPress_) {
        if (!text.isEmpty()) {
            for (const QChar c : text)
                keyPress_(static_cast<std::int16_t>(c.unicode()));
        } else if (event->key() == Qt::Key_Escape) {
            keyPress_(27);
        }
    }
    event->accept();
}

QPoint PictureBox::pixelAt(const QMouseEvent* event)
{
    const QPointF p = event->position();
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    const bool inside = overInner(pixelAt(event));
    if (event->buttons() == event->button())
        pressedInside_ = inside;
    clickArmed_ = inside && event->button() == Qt::LeftButton;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = clickArmed_ && event->button() == Qt::LeftButton && overInner(pixelAt(event));
    if (event->button() == Qt::LeftButton)
        clickArmed_ = false;
    if (event->buttons() == Qt::NoButton)
        pressedInside_ = false;
    if (click && click_)
        click_();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click arrives here instead of as a press;
    // its release must not count as another click.
    const bool inside = overInner(pixelAt(event));
    if (event->buttons() == event->button())
        pressedInside_ = inside;
    clickArmed_ = false;
    if (inside && event->button() == Qt::LeftButton && dblClick_)
        dblClick_();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = pixelAt(event);
    const bool held = pressedInside_ && event->buttons() != Qt::NoButton;
    if (!held && !overInner(at))
        return;
    if (!mouseMove_)
        return;
    const QPoint inner = innerRect().topLeft();
    mouseMove_(buttonsOf(event->buttons()), shiftOf(event->modifiers()),
        scaleX(at.x() - inner.x()), scaleY(at.y() - inner.y()));
}

} // namespace platform
