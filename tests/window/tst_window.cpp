/*
 * Checks a Kordo_Wuxel window right after construction: its title, fixed size, missing window
 * buttons, picture geometry, timer interval and twelve loaded images. It then shows the window and
 * checks that activation runs only once, even after the window loses activation and gets it back.
 * Finally it sends keys, mouse moves and clicks to Picture1 and checks the state each one leaves
 * behind.
 */
#include "script.h"

#include <QTest>

// The window as it is made, and each event of its controls reaching its handler.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void asMade();
    void activatesOnceWhenFirstShown();
    void eventsReachTheirHandlers();
};

void TestWindow::asMade()
{
    Kordo_Wuxel w;
    const QString title = w.windowTitle();
    // Only the length and the two ends of the title are compared, not the whole text.
    QCOMPARE(title.size(), 156);
    QVERIFY(title.startsWith(QStringLiteral("       Kordo Wuxel     built-in")));
    QVERIFY(title.endsWith(QStringLiteral("Use: Mouse , . /     ESC to Quit")));
    // Equal size, minimum and maximum mean the window cannot be resized.
    QCOMPARE(w.size(), QSize(800, 600));
    QCOMPARE(w.minimumSize(), QSize(800, 600));
    QCOMPARE(w.maximumSize(), QSize(800, 600));
    const Qt::WindowFlags flags = w.windowFlags();
    // None of the minimize, maximize, close or system menu hints may be set.
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
    // The picture control is larger than the 800 by 600 window that holds it.
    QCOMPARE(w.Picture1.geometry(), QRect(0, 0, 1001, 697));
    QVERIFY(w.Picture1.picture().isEmpty());
    QCOMPARE(w.Timer1.interval(), 500);
    // Each of the twelve images is loaded at window size.
    for (std::int16_t k = 1; k <= 12; ++k)
        QCOMPARE(w.Image1(k).Picture().image().size(), QSize(800, 600));
}

void TestWindow::activatesOnceWhenFirstShown()
{
    Kordo_Wuxel w;
    w.showCentred();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // QTRY_COMPARE keeps running the event loop until the value matches or the wait times out,
    // because activation work only happens after the window is shown.
    QTRY_COMPARE(w.v2, 12);
    QCOMPARE(QApplication::focusWidget(), &w.Picture1);

    // Leaving and coming back must not start the animation over.
    w.Picture1_KeyPress('/');
    // The timer handler is called directly, with no real tick needed.
    w.Timer1_Timer();
    QCOMPARE(w.n, 0);
    // A second window takes activation, so w is deactivated and then activated again.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.n, 0);
}

void TestWindow::eventsReachTheirHandlers()
{
    Kordo_Wuxel w;
    w.showCentred();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_COMPARE(w.v2, 12);

    QTest::keyClick(&w.Picture1, Qt::Key_Minus);
    QCOMPARE(w.n, -1);
    QTest::keyClick(&w.Picture1, Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(w.n, 2);

    // Client pixel (2, 2) is the picture's top-left corner, one pixel right
    // adds 0.015 to X.
    QTest::mouseMove(&w.Picture1, QPoint(3, 2));
    QCOMPARE(w.XYold, 0.015f);
    QCOMPARE(w.Timer1.interval(), 1);

    QTest::mouseClick(&w.Picture1, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(w.nm, 1);
    QTest::mouseMove(&w.Picture1, QPoint(200, 200));
    QCOMPARE(w.n, 2);
    QTest::mouseMove(&w.Picture1, QPoint(50, 50));
    QCOMPARE(w.n, -2);

    w.Timer1.setInterval(500);
    w.Timer1.setInterval(1);
    QTRY_COMPARE(w.n, 0); // a real tick settled the scrub command
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
