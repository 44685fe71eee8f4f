/*
 * Tests PictureBox inside a Form: drawing inside its border, repainting only changed tiles,
 * reporting mouse positions in its scale, and filtering clicks and keys. Fixture lays the box out
 * at 1001 × 697 on an 800 × 600 form. It hooks every callback to append a string to reports, shows
 * the form and waits for exposure, then clears reports so only each test's own events count.
 * gradient gives a picture whose pixels encode their position, so a shifted or mirrored draw
 * shows.
 */
#include "form.h"
#include "picturebox.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <vector>

namespace {

// A form with the box laid out as the program lays it out, recording what the
// box reports.
struct Fixture {
    platform::Form form { QStringLiteral("test"), QSize(800, 600) };
    platform::PictureBox box { &form, QRect(0, 0, 1001, 697) };
    QStringList reports;

    Fixture()
    {
        // The inner area is 1001 − 4 = 997 by 697 − 4 = 693 pixels, so one pixel is 14.955 / 997 =
        // 0.015 across and 14.925009 / 693 ≈ 0.021536808 down.
        box.setScale(0, 0, 14.955f, 14.925009f);
        box.onClick([this] { reports << QStringLiteral("click"); });
        box.onDblClick([this] { reports << QStringLiteral("dblclick"); });
        box.onKeyPress([this](std::int16_t code) { reports << QStringLiteral("key %1").arg(code); });
        box.onMouseMove([this](std::int16_t button, std::int16_t, float x, float y) {
            reports << QStringLiteral("move %1 %2,%3").arg(button).arg(x, 0, 'g', 8).arg(y, 0, 'g', 8);
        });
        form.showCentred();
        box.setFocus();
        if (!QTest::qWaitForWindowExposed(&form))
            qFatal("form not exposed");
        // Showing and focusing may already have produced reports; they are dropped here.
        reports.clear();
    }
};

// A picture whose every pixel tells where it is: red = column / 4, green = row / 4,
// blue 255 in the last column and row.
platform::Picture gradient()
{
    QImage image(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Blue marks the last column and row, so the test can see whether the picture's far
            // corner was drawn.
            const bool edge = x == image.width() - 1 || y == image.height() - 1;
            image.setPixel(x, y, qRgb(x / 4, y / 4, edge ? 255 : 0));
        }
    }
    return platform::Picture::fromImage(image);
}

} // namespace

class TestPictureBox : public QObject {
    Q_OBJECT
private slots:
    void drawsUnscaledInsideATwoPixelBorder();
    void differingTiles_data();
    void differingTiles();
    void aNewPictureRepaintsWhatChanged();
    void reportsPositionsInItsScale_data();
    void reportsPositionsInItsScale();
    void dragReportsOutsideOnlyFromInside();
    void clicks_data();
    void clicks();
    void keys_data();
    void keys();
};

void TestPictureBox::drawsUnscaledInsideATwoPixelBorder()
{
    Fixture f;
    const QImage empty = f.box.grab().toImage();
    const QRgb background = empty.pixel(500, 400);
    // Before any picture is set, the inner corner shows the same background as the middle.
    QCOMPARE(empty.pixel(2, 2), background);

    const platform::Picture picture = gradient();
    f.box.setPicture(picture);
    QCOMPARE(f.box.picture(), picture);
    const QImage shown = f.box.grab().toImage();
    const QImage& source = picture.image();
    // Source pixel (x, y) shows at (x + 2, y + 2), so the picture is neither scaled nor shifted
    // further.
    QCOMPARE(shown.pixel(2, 2), source.pixel(0, 0));
    QCOMPARE(shown.pixel(799, 599), source.pixel(797, 597));
    QCOMPARE(shown.pixel(801, 601), source.pixel(799, 599));
    // The box is larger than the picture, and the rest of it shows the background.
    QCOMPARE(shown.pixel(802, 300), background);
    QCOMPARE(shown.pixel(300, 602), background);
    // Pixels 0 and 1 on the left and top, 999 and 1000 on the right and 695 and 696 at the bottom
    // form the two-pixel border.
    for (const QPoint border : { QPoint(0, 0), QPoint(1, 1), QPoint(0, 300), QPoint(1, 300),
             QPoint(300, 0), QPoint(300, 1), QPoint(999, 300), QPoint(1000, 300), QPoint(300, 695),
             QPoint(300, 696) }) {
        QVERIFY2(shown.pixel(border) != source.pixel(0, 0) && shown.pixel(border) != background,
            qPrintable(QStringLiteral("(%1, %2) is no border").arg(border.x()).arg(border.y())));
    }
    // The border is drawn ring by ring: the left and top edges share a colour at each depth.
    QCOMPARE(shown.pixel(0, 300), shown.pixel(300, 0));
    QCOMPARE(shown.pixel(1, 300), shown.pixel(300, 1));

    // An empty picture brings the background back.
    f.box.setPicture({});
    QCOMPARE(f.box.grab().toImage().pixel(400, 300), background);
}

void TestPictureBox::differingTiles_data()
{
    QTest::addColumn<QList<QPoint>>("changed");
    QTest::addColumn<QRegion>("tiles");
    // The fixture is 40 x 24: the last column and row of tiles are partial.
    QTest::newRow("nothing") << QList<QPoint> {} << QRegion();
    QTest::newRow("top-left pixel") << QList<QPoint> { { 0, 0 } } << QRegion(0, 0, 16, 16);
    QTest::newRow("last pixel, in a partial tile")
        << QList<QPoint> { { 39, 23 } } << QRegion(32, 16, 8, 8);
    QTest::newRow("two pixels in one tile")
        << QList<QPoint> { { 16, 0 }, { 31, 15 } } << QRegion(16, 0, 16, 16);
    QTest::newRow("pixels in two tiles")
        << QList<QPoint> { { 15, 15 }, { 16, 16 } }
        << (QRegion(0, 0, 16, 16) + QRegion(16, 16, 16, 8));
}

void TestPictureBox::differingTiles()
{
    QFETCH(QList<QPoint>, changed);
    QFETCH(QRegion, tiles);
    QImage a(40, 24, QImage::Format_RGB32);
    a.fill(qRgb(10, 20, 30));
    QImage b = a;
    for (const QPoint p : changed)
        b.setPixel(p, qRgb(10, 20, 31));
    QCOMPARE(platform::differingTiles(a, b), tiles);
}

// Only the tiles that differ from the picture before are drawn again, and the
// window then shows the new picture, pixel for pixel.
void TestPictureBox::aNewPictureRepaintsWhatChanged()
{
    Fixture f;
    const platform::Picture before = gradient();
    f.box.setPicture(before);
    // Lets the first picture's paint finish, so the filter installed below counts only the
    // repaint.
    QTest::qWait(50);

    QImage changed = before.image();
    for (int y = 50; y < 53; ++y) {
        for (int x = 100; x < 104; ++x)
            changed.setPixel(x, y, qRgb(255, 255, 255));
    }
    changed.setPixel(797, 597, qRgb(255, 0, 255));
    const platform::Picture after = platform::Picture::fromImage(changed);

    struct PaintRegions : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            // Returning false lets the box still paint.
            return false;
        }
    } paints;
    f.box.installEventFilter(&paints);
    f.box.setPicture(after);
    // After the first paint event, qWait gives any later ones time to add to the region.
    QTRY_VERIFY(!paints.painted.isEmpty());
    QTest::qWait(20);
    // Tiles in box pixels, the last one cut off where the window ends.
    QCOMPARE(paints.painted, QRegion(98, 50, 16, 16) + QRegion(786, 594, 14, 6));

    // The offscreen platform grabs what the window's backing store holds,
    // without painting anything again.
    const QImage shown = f.form.screen()->grabWindow(f.form.winId()).toImage();
    QCOMPARE(shown.size(), QSize(800, 600));
    for (int y = 2; y < 600; ++y) {
        for (int x = 2; x < 800; ++x) {
            // Client pixel (x, y) must show picture pixel (x − 2, y − 2); the loops start at 2 to
            // skip the border.
            if (shown.pixel(x, y) != changed.pixel(x - 2, y - 2)) {
                QFAIL(qPrintable(QStringLiteral("client pixel (%1, %2) is not the new picture's")
                                     .arg(x)
                                     .arg(y)));
            }
        }
    }
}

void TestPictureBox::reportsPositionsInItsScale_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("report");

    QTest::newRow("inner top-left") << QPoint(2, 2) << "move 0 0,0";
    QTest::newRow("one pixel right") << QPoint(3, 2) << "move 0 0.015,0";
    // 1 × 0.021536808; positions count from the inner top-left pixel.
    QTest::newRow("one pixel down") << QPoint(2, 3) << "move 0 0,0.021536808";
    // (797 × 0.015, 597 × 0.021536808) = (11.955, 12.857475).
    QTest::newRow("last visible pixel") << QPoint(799, 599) << "move 0 11.955,12.857475";
    // The border reports no position at all.
    QTest::newRow("left border") << QPoint(1, 300) << "";
    QTest::newRow("top border") << QPoint(300, 0) << "";
}

void TestPictureBox::reportsPositionsInItsScale()
{
    QFETCH(QPoint, pixel);
    QFETCH(QString, report);
    Fixture f;
    QTest::mouseMove(&f.box, pixel);
    QCOMPARE(f.reports.join('|'), report);
}

void TestPictureBox::dragReportsOutsideOnlyFromInside()
{
    Fixture f;
    QTest::mousePress(&f.box, Qt::LeftButton, {}, QPoint(102, 102));
    // A drag begun inside keeps reporting outside the box, with button 1: (−50 × 0.015, 898 ×
    // 0.021536808) = (−0.75, 19.340055).
    QTest::mouseMove(&f.box, QPoint(-48, 900));
    QTest::mouseRelease(&f.box, Qt::LeftButton, {}, QPoint(-48, 900));
    QVERIFY2(f.reports.contains(QStringLiteral("move 1 -0.75,19.340055")), qPrintable(f.reports.join('|')));

    f.reports.clear();
    // A drag begun on the border reports no moves, even once it leaves the box.
    QTest::mousePress(&f.box, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(&f.box, QPoint(0, 1)); // (0, 0) would mean the centre to QTest
    QTest::mouseMove(&f.box, QPoint(-40, 700));
    QTest::mouseRelease(&f.box, Qt::LeftButton, {}, QPoint(-40, 700));
    QCOMPARE(f.reports.filter(QStringLiteral("move")).join(QLatin1Char('|')), QString());
}

void TestPictureBox::clicks_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("reports");

    QTest::newRow("left click") << "click left 100" << "click";
    // Only a left button counts as a click, and press and release must both fall inside the
    // border.
    QTest::newRow("right click") << "click right 100" << "";
    QTest::newRow("middle click") << "click middle 100" << "";
    QTest::newRow("left click on the border") << "click left 1" << "";
    QTest::newRow("pressed inside, released on the border") << "drag left 100 1" << "";
    QTest::newRow("pressed on the border, released inside") << "drag left 1 100" << "";
    // A double click reports a click first, then dblclick.
    QTest::newRow("double click") << "dclick left 100" << "click|dblclick";
    QTest::newRow("right double click") << "dclick right 100" << "";
}

void TestPictureBox::clicks()
{
    QFETCH(QString, gesture);
    QFETCH(QString, reports);
    Fixture f;
    const QStringList g = gesture.split(' ');
    // The gesture reads: kind, button, start, and for drags an end; each number is used as both x
    // and y.
    const Qt::MouseButton button = g[1] == QLatin1String("left") ? Qt::LeftButton
        : g[1] == QLatin1String("right")                        ? Qt::RightButton
                                                                : Qt::MiddleButton;
    const QPoint at(g[2].toInt(), g[2].toInt());
    if (g[0] == QLatin1String("click")) {
        QTest::mouseClick(&f.box, button, {}, at);
    } else if (g[0] == QLatin1String("dclick")) {
        QTest::mouseClick(&f.box, button, {}, at);
        QTest::mouseDClick(&f.box, button, {}, at);
    } else {
        const QPoint to(g[3].toInt(), g[3].toInt());
        QTest::mousePress(&f.box, button, {}, at);
        QTest::mouseMove(&f.box, to);
        QTest::mouseRelease(&f.box, button, {}, to);
    }
    // The filter drops move reports, which presses and releases also produce; it still keeps
    // dblclick.
    QCOMPARE(f.reports.filter(QRegularExpression("click")).join('|'), reports);
}

void TestPictureBox::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reports");

    QTest::newRow("minus") << int(Qt::Key_Minus) << 0 << "-" << "key 45";
    QTest::newRow("shifted plus") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << "+" << "key 43";
    QTest::newRow("keypad slash") << int(Qt::Key_Slash) << int(Qt::KeypadModifier) << "/" << "key 47";
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << "\x1b" << "key 27";
    QTest::newRow("escape without text") << int(Qt::Key_Escape) << 0 << "" << "key 27";
    QTest::newRow("euro sign") << int(Qt::Key_unknown) << 0 << "\u20ac" << "key 8364";
    // Each character of the text is reported as its code point: 97 and 98 here, 8364 for the euro
    // sign.
    QTest::newRow("two characters at once") << int(Qt::Key_unknown) << 0 << "ab" << "key 97|key 98";
    // Keys with no text are not reported, except Escape, which gives 27 either way.
    QTest::newRow("arrow") << int(Qt::Key_Left) << 0 << "" << "";
    QTest::newRow("shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "" << "";
    QTest::newRow("function key") << int(Qt::Key_F5) << 0 << "" << "";
}

void TestPictureBox::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, reports);
    Fixture f;
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    // The event goes straight to the box, so the result does not depend on where focus is.
    QApplication::sendEvent(&f.box, &press);
    QCOMPARE(f.reports.join('|'), reports);
}

QTEST_MAIN(TestPictureBox)
#include "tst_picturebox.moc"
