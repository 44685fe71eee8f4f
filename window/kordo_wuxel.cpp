#include "kordo_wuxel.h"

#include "runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const char* const caption = "       Kordo Wuxel     built-in synchronization     4 combustions per "
                            "rotation     the freeest 4-stroke breathing           Use: Mouse , . /  "
                            "   ESC to Quit";

struct KeyCommand {
    char key;
    std::int16_t n;
};
constexpr KeyCommand keyCommands[] = {
    { '-', -1 }, // run backwards
    { '+', 3 }, { ',', 3 }, // run forwards
    { '/', -2 }, // stop, or step one frame back
    { '*', 2 }, { '.', 2 }, // stop, or step one frame forward
};

constexpr std::int16_t keyEscape = 27;

} // namespace

Kordo_Wuxel::Kordo_Wuxel()
    : platform::Form(QString::fromLatin1(caption), QSize(800, 600))
    , Picture1(this, QRect(0, 0, 1001, 697))
    , Timer1(&Picture1, 500)
{
    Picture1.setScale(0, 0, 14.955f, 14.925009f);
    Picture1.setFocus();
    for (std::int16_t k = 12; k >= 1; --k) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/%02d.jpg", k);
        Image1.load(k, name);
    }

    onActivate([this] { Form_Activate(); });
    Timer1.onTick([this] { Timer1_Timer(); });
    Picture1.onKeyPress([this](std::int16_t keyAscii) { Picture1_KeyPress(keyAscii); });
    Picture1.onDblClick([this] { Picture1_DblClick(); });
    Picture1.onMouseMove([this](std::int16_t button, std::int16_t shift, float x, float y) {
        Picture1_MouseMove(button, shift, x, y);
    });
    Picture1.onClick([this] { Picture1_Click(); });
}

void Kordo_Wuxel::Form_Activate()
{
    for (std::int16_t i = 1; i <= 12; ++i) {
        frames(i) = Image1(i).Picture();
        // Keeps the window responsive while the bank fills.
        platform::doEvents();
    }
    n = 1;
    hl = 0;
    v1 = 11;
    v2 = 12;
}

void Kordo_Wuxel::Timer1_Timer()
{
    const auto mod = [this](int value) { return static_cast<std::int16_t>(value % v2); };
    // Until activation has set the loop constants there is no loop to step in:
    // the tick moves nothing and leaves a command in n as it is. Activation's
    // n = 1 then replaces it, unless a click has saved it in n1 first, to be
    // put back by the click that returns to speed mode.
    if (v2 != 0) {
        if (n == -1) {
            l = mod(l + v1);
            mm = 0;
            m = 1;
            n = 1;
        }
        if (n == 3) {
            l = mod(l + 1);
            m = 0;
            mm = 1;
            n = 1;
        }
        if (n == -2) {
            l = mod(l + v1 + m + mm);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (n == 2) {
            l = mod(l + 1 - m - mm);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (n != 0 && m == 0)
            l = mod(l + n);
        if (m == 1)
            l = mod(l + v1);
    }
    Picture1.setPicture(frames(1 + l + v2 * hl));
}

void Kordo_Wuxel::Picture1_KeyPress(std::int16_t KeyAscii)
{
    if (KeyAscii == keyEscape)
        platform::endProgram();
    for (const KeyCommand& command : keyCommands) {
        if (KeyAscii == command.key)
            n = command.n;
    }
}

void Kordo_Wuxel::Picture1_DblClick() { platform::endProgram(); }

void Kordo_Wuxel::Picture1_MouseMove(std::int16_t, std::int16_t, float X, float Y)
{
    const float sum = X + Y;
    if (nm == 0) {
        // The product of two floats is exact in double, and rint rounds halfway
        // values to even. Far outside the window the value can fall below zero,
        // which no timer takes: there the animation pauses as it does from -0.5.
        const double interval = std::rint(static_cast<double>(X) * Y / 500 + 1);
        Timer1.setInterval(static_cast<std::int32_t>(
            std::clamp(interval, 0.0, double(std::numeric_limits<std::int32_t>::max()))));
    } else {
        n = sum < XYold ? -2 : 2;
    }
    XYold = sum;
}

void Kordo_Wuxel::Picture1_Click()
{
    if (nm == 0) {
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = static_cast<std::int16_t>((nm + 1) % 2);
    if (nm == 0) {
        n = n1;
        mm = mm1;
        m = m1;
    }
}
