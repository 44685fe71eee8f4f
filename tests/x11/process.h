#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace x11test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A point in time that every wait of the harness gives up at, so that no test
// can hang however the program or the X server misbehaves.
class Deadline {
public:
    explicit Deadline(milliseconds budget)
        : end_(Clock::now() + budget)
    {
    }
    bool passed() const { return Clock::now() >= end_; }
    milliseconds left() const;

private:
    Clock::time_point end_;
};

void sleepFor(milliseconds duration);

// A child process that dies with the test: it is killed when this object goes
// away and, through the parent-death signal, when the test process itself is
// killed (a CTest timeout), so no X server outlives its test.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    struct Options {
        // Extra environment, "NAME=value", over the test's own.
        std::vector<std::string> environment;
        // Stays open in the child under the same number, for servers that
        // report readiness through it.
        int keepFd = -1;
        // Output of helpers whose chatter hides the test's own.
        bool quiet = false;
    };
    static std::optional<Process> start(
        const std::vector<std::string>& argv, const Options& options);

    pid_t pid() const { return pid_; }
    bool running();

    // The raw wait status once the process has ended, or nothing if it is still
    // running at the deadline.
    std::optional<int> waitForExit(milliseconds timeout);

    // Asks politely, then insists; always reaps.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string describeStatus(int status);

} // namespace x11test
