#pragma once

#include "kordo_wuxel.h"

#include <QString>
#include <QStringList>

// Drives a window through a compact script, one token per event, and checks the
// frame shown after every tick against the number written in the script:
//   7        a tick, after which frame 7 must be shown
//   [-1]     the step command -1 put straight into n; [-1,3] two in a row
//   k-       the key "-" typed (k, then the character; k#300 a raw code)
//   c        a click
//   m5,5     a mouse movement to X = 5, Y = 5
// Nothing here runs the event loop, so the window's own timer adds no ticks.
class Script {
public:
    explicit Script(Kordo_Wuxel& window);

    // Runs the tokens; returns an empty string or a description of the first
    // mismatch or broken invariant, with the frames shown up to that point.
    QString run(const QString& script);

    // The number (1 to 12) of the frame the picture box shows; 0 when empty.
    int shown() const;

private:
    QString step(const QString& token);
    QString checkInvariants() const;

    Kordo_Wuxel& w_;
    QStringList history_;
};

// Activates the window, then runs the script on it; returns the fault, if any.
QString runActivated(Kordo_Wuxel& window, const QString& script);

// (n, m, mm) and l, written as the tables write them.
QString motionOf(const Kordo_Wuxel& w);
