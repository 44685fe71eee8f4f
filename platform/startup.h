#pragma once

#include <QString>

namespace platform {

class Form;

// Where no session bus runs, keeps the toolkit from launching one. Call before
// any thread starts.
void startNoSessionBus();

// Holds what the toolkit says from here until endStartup(), so that its
// start-up chatter does not reach the viewer before the window does. A fatal
// message of the toolkit ends the program instead, as cannotStart() does.
void holdStartupMessages();

// Prints the held messages, once and in the order they came, and gives the
// toolkit's messages back to its own handler. Every way out of the program
// passes through here, so that nothing held is lost.
void endStartup();

// Ends the program with status 1: the held messages, then one line on stderr,
// "kordo-wuxel: " and what, last.
[[noreturn]] void endWithError(const QString& what);

// Ends the program with status 1 and, after the held messages, one line that
// says why it could not start.
[[noreturn]] void cannotStart(const QString& cause);

// Whether pictures can be drawn on the form's screen. Makes the form's native
// window.
bool screenTakesPictures(Form& form);

} // namespace platform
