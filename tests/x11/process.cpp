/*
 * Starts child processes with fork and execve, building their environment from the test's own with
 * given entries laid over it. The state shared by all methods is pid_ and status_. running reaps
 * the child without blocking and caches its wait status, waitForExit polls running, and stop
 * combines SIGTERM, a timed wait and SIGKILL. A move hands the pid to the new object, so exactly
 * one object stops and reaps each child.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace x11test {

milliseconds Deadline::left() const
{
    const auto rest = std::chrono::duration_cast<milliseconds>(end_ - Clock::now());
    // Clamps to zero, so a poll timeout computed from this is never negative.
    return rest.count() > 0 ? rest : milliseconds(0);
}

void sleepFor(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_)
    , status_(other.status_)
{
    // The moved-from object gives up the child, so its destructor does nothing.
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // Stops this object's own child before taking over the other's.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

Process::~Process()
{
    stop();
}

std::optional<Process> Process::start(const std::vector<std::string>& argv, const Options& options)
{
    const std::vector<std::string>& environment = options.environment;
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    // An inherited entry is kept unless some option entry names the same variable, where the name
    // is the text before the first '='. An option entry without '=' therefore removes the
    // inherited variable without adding anything.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& own : environment)
            overridden = overridden || own.substr(0, own.find('=')) == name;
        if (!overridden)
            envStrings.push_back(entry);
    }
    for (const std::string& own : environment) {
        // Only option entries that contain '=' are added. "NAME=" sets the variable to an empty
        // value.
        if (own.find('=') != std::string::npos)
            envStrings.push_back(own);
    }
    std::vector<char*> env;
    // These pointers point into envStrings, which is not changed again and outlives execve.
    for (std::string& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);

    // Opened before fork. O_CLOEXEC closes this descriptor at exec, while the dup2 copies on 1 and
    // 2 stay open.
    const int devNull = options.quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent closes its own copy once fork has run.
    if (pid > 0 && devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        std::perror("fork");
        return std::nullopt;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never arrive, so the
        // child exits at once.
        if (::getppid() != parent)
            ::_exit(127);
        if (options.keepFd >= 0) {
            // Clearing FD_CLOEXEC keeps this descriptor open across execve under the same number.
            const int flags = ::fcntl(options.keepFd, F_GETFD);
            ::fcntl(options.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execve(args[0], args.data(), env.data());
        // This is reached only when execve fails. write is used here because, unlike stdio, it is
        // async-signal-safe.
        const char message[] = "x11 harness: cannot start child process\n";
        [[maybe_unused]] const auto written = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    Process p;
    p.pid_ = pid;
    return p;
}

bool Process::running()
{
    // Once status_ is set, the pid has been reaped and is never waited on again.
    if (pid_ < 0 || status_)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        return false;
    }
    // Any waitpid error counts as not running.
    return r == 0;
}

std::optional<int> Process::waitForExit(milliseconds timeout)
{
    const Deadline deadline(timeout);
    while (running()) {
        if (deadline.passed())
            return std::nullopt;
        // Polls every 5 ms until the child ends or the deadline passes.
        sleepFor(milliseconds(5));
    }
    return status_;
}

void Process::stop()
{
    if (pid_ < 0)
        return;
    // A child that has already ended is reaped inside running(); here only the pid is cleared.
    if (running()) {
        ::kill(pid_, SIGTERM);
        // The child gets 2 seconds after SIGTERM before SIGKILL is sent.
        if (!waitForExit(milliseconds(2000))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            // A blocking wait reaps the child after SIGKILL.
            if (::waitpid(pid_, &status, 0) == pid_)
                status_ = status;
        }
    }
    pid_ = -1;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
    // Covers statuses that report neither a normal exit nor a signal.
    return "wait status " + std::to_string(status);
}

} // namespace x11test
