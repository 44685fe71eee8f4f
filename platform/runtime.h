#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace platform {

class Form;

// Lets every event that is already waiting be handled, then returns.
void doEvents();

// Ends the program at once: no handler of the program runs after this call.
[[noreturn]] void endProgram();

// Reports a fault the program cannot go on from, and ends it with status 1.
// Before the window shows, what the toolkit has said so far comes first.
[[noreturn]] void runtimeError(const std::string& what);

// Starts the toolkit, having first set the stored pictures decoding so that
// both proceed together. The program takes no command line: the toolkit is
// given the program's name alone, so that none of its own options (window
// title, geometry, platform, display) can be passed to it.
class Runtime {
public:
    Runtime();

    // Makes the start-up window, shows it and runs the event loop until the
    // program ends. A window that cannot be made (a picture that does not
    // decode) is reported on stderr, after what the toolkit said while the
    // program started, and ends the program with status 1.
    template <typename StartupForm> int run()
    {
        std::unique_ptr<Form> form;
        make([&form] { form = std::make_unique<StartupForm>(); });
        return exec(*form);
    }

private:
    void make(const std::function<void()>& makeForm);
    int exec(Form& form);

    // The toolkit keeps these for as long as it runs.
    int argc_ = 1;
    char name_[12] = "kordo-wuxel";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QApplication> app_;
};

} // namespace platform
