#pragma once

#include "array.h"
#include "form.h"
#include "image.h"
#include "picturebox.h"
#include "timer.h"

#include <cstdint>

// The program's one window: a picture box that plays the twelve frames of the
// engine, the timer that drives them, and the hidden image controls that hold
// the frames. Keys and the mouse over the picture steer the animation.
class Kordo_Wuxel : public platform::Form {
public:
    Kordo_Wuxel();

    platform::PictureBox Picture1;
    platform::Timer Timer1;
    platform::ImageArray Image1;

    // Step state: frame position, step command, direction flags (backwards,
    // forwards after a forward command), loop constants.
    std::int16_t l = 0, n = 0, m = 0, mm = 0;
    std::int16_t hl = 0, v1 = 0, v2 = 0;
    // Mouse mode (0 speed, 1 scrub) and the motion saved while scrubbing.
    std::int16_t nm = 0, n1 = 0, mm1 = 0, m1 = 0;
    float XYold = 0;

    void Form_Activate();
    void Timer1_Timer();
    void Picture1_KeyPress(std::int16_t KeyAscii);
    void Picture1_DblClick();
    void Picture1_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Picture1_Click();

private:
    platform::Array<platform::Picture, 0, 12> frames;
};
