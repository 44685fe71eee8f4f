/*
 * Drives a Kordo_Wuxel window through space-separated tokens, each either a tick, checked against
 * the frame it names, or an input event handed to one of the window's handlers. run splits the
 * script and passes each token to step, which adds it to history_, so a fault lists every token
 * and frame up to that point. After each tick, shown finds the frame by comparing the picture
 * box's picture with each Image1 control's, and checkInvariants tests l, m and mm. The history
 * keeps growing across run calls on the same Script.
 */
#include "script.h"

Script::Script(Kordo_Wuxel& window)
    : w_(window)
{
}

int Script::shown() const
{
    // Checks Image1(1) to Image1(12) in order and returns the first match, so an empty picture
    // box, matching none, gives 0.
    for (std::int16_t k = 1; k <= 12; ++k) {
        if (w_.Picture1.picture() == w_.Image1(k).Picture())
            return k;
    }
    return 0;
}

QString Script::checkInvariants() const
{
    if (w_.l < 0 || w_.l > 11)
        return QStringLiteral("l out of range: %1").arg(w_.l);
    // m and mm must each be 0 or 1, and never both 1.
    if (w_.m < 0 || w_.m > 1 || w_.mm < 0 || w_.mm > 1 || (w_.m == 1 && w_.mm == 1))
        return QStringLiteral("direction flags broken: m=%1 mm=%2").arg(w_.m).arg(w_.mm);
    return {};
}

QString Script::step(const QString& token)
{
    bool isTick = false;
    // Only a bare integer parses, so bracketed commands and key tokens fall through to the event
    // branches.
    const int expected = token.toInt(&isTick);
    if (isTick) {
        w_.Timer1_Timer();
        const int frame = shown();
        // The frame actually shown is recorded, not the expected one, so a fault message shows
        // what really appeared.
        history_ << QString::number(frame);
        if (frame != expected)
            return QStringLiteral("expected frame %1, shown %2").arg(expected).arg(frame);
        return checkInvariants();
    }
    if (token.startsWith('[') && token.endsWith(']')) {
        // Each command overwrites n, so "[-1,3]" leaves only 3 for the next tick; "[]" splits to
        // one empty part and puts 0 into n.
        for (const QString& command : token.mid(1, token.size() - 2).split(','))
            w_.n = static_cast<std::int16_t>(command.toInt());
    } else if (token.startsWith(QStringLiteral("k#"))) {
        // Tested before the two-character form, which would otherwise take the token "k#" as the
        // key '#'.
        w_.Picture1_KeyPress(static_cast<std::int16_t>(token.mid(2).toInt()));
    } else if (token.size() == 2 && token.startsWith('k')) {
        w_.Picture1_KeyPress(static_cast<std::int16_t>(token.at(1).unicode()));
    } else if (token == QStringLiteral("c")) {
        w_.Picture1_Click();
    } else if (token.startsWith('m')) {
        const QStringList xy = token.mid(1).split(',');
        // A missing coordinate reads as 0, so "m5" moves to X = 5, Y = 0.
        w_.Picture1_MouseMove(0, 0, xy.value(0).toFloat(), xy.value(1).toFloat());
    } else {
        // The bad token is not added to the history.
        return QStringLiteral("bad script token '%1'").arg(token);
    }
    history_ << token;
    return {};
}

QString Script::run(const QString& script)
{
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        const QString fault = step(token);
        if (!fault.isEmpty())
            return fault + QStringLiteral(" after: ") + history_.join(' ');
    }
    return {};
}

QString motionOf(const Kordo_Wuxel& w)
{
    return QStringLiteral("(%1, %2, %3) l=%4").arg(w.n).arg(w.m).arg(w.mm).arg(w.l);
}

QString runActivated(Kordo_Wuxel& window, const QString& script)
{
    Script s(window);
    // The Script exists before activation, but its first tick comes only after Form_Activate
    // returns.
    window.Form_Activate();
    return s.run(script);
}
