#include "timer.h"

#include "runtime.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {
    // Ticks that fell due while the program was busy are caught up, but only
    // those of the last few milliseconds: after a long stall the animation
    // carries on rather than racing through the frames it missed.
    constexpr long catchUpWindowMs = 20;
}

Timer::Timer(std::int32_t interval)
    : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (fd_ < 0) {
        runtimeError(std::string("cannot make a timer: ") + std::strerror(errno));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { expired(); });
    setInterval(interval);
}

Timer::~Timer()
{
    notifier_.reset();
    ::close(fd_);
}

void Timer::setInterval(std::int32_t milliseconds)
{
    milliseconds = std::max<std::int32_t>(milliseconds, 0);
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    arm();
}

void Timer::arm()
{
    ++generation_;
    itimerspec timing {};
    if (interval_ > 0) {
        timing.it_interval.tv_sec = interval_ / 1000;
        timing.it_interval.tv_nsec = static_cast<long>(interval_ % 1000) * 1'000'000L;
        timing.it_value = timing.it_interval;
    }
    timerfd_settime(fd_, 0, &timing, nullptr);
}

void Timer::expired()
{
    std::uint64_t due = 0;
    if (::read(fd_, &due, sizeof due) != static_cast<ssize_t>(sizeof due))
        return;
    const std::uint64_t generation = generation_;
    const auto limit = static_cast<std::uint64_t>(std::max(1L, catchUpWindowMs / std::max(1, interval_)));
    due = std::min(due, limit);
    // A handler may set a new interval; ticks owed under the old one lapse.
    for (std::uint64_t i = 0; i < due && generation_ == generation && tick_; ++i)
        tick_();
}

} // namespace platform
