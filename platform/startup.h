#pragma once

#include <QString>

namespace platform {

class Form;

// Where no session bus runs, keeps the toolkit from launching one. Call before
// any thread starts.
void startNoSessionBus();

// Holds what the toolkit says from here until endStartup(), so that the
// toolkit's start-up chatter does not reach the viewer before the window.
void holdStartupMessages();

// Prints the held messages and gives the toolkit's messages back to its own
// handler.
void endStartup();

// Ends the program with status 1 and one line on stderr that says why it
// could not start.
[[noreturn]] void cannotStart(const QString& cause);

// Whether pictures can be drawn on the form's screen. Makes the form's native
// window.
bool screenTakesPictures(Form& form);

} // namespace platform
