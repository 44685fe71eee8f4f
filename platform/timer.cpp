#include "timer.h"

#include "runtime.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

using std::chrono::nanoseconds;

nanoseconds refreshPeriodAt(double hz)
{
    if (!(hz >= 1 && hz <= 1e6))
        hz = 60;
    return nanoseconds(std::llround(1e9 / hz));
}

RefreshPeriod refreshPeriodOf(const QWidget* widget)
{
    return [widget] {
        const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
        return refreshPeriodAt(screen ? screen->refreshRate() : 0);
    };
}

Timer::Timer(const QWidget* owner, std::int32_t interval)
    : Timer(refreshPeriodOf(owner), interval)
{
}

Timer::Timer(RefreshPeriod refreshPeriod, std::int32_t interval)
    : refreshPeriod_(std::move(refreshPeriod))
    , fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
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
    // Intervals below one refresh all tick once a refresh. A drag can switch
    // between such intervals on every movement, and restarting the wait each
    // time would hold the ticks off for as long as the drag goes on.
    if (period() == armedPeriod_)
        return;
    arm();
}

nanoseconds Timer::period() const
{
    if (interval_ <= 0)
        return nanoseconds(0);
    return std::max<nanoseconds>(std::chrono::milliseconds(interval_), refreshPeriod_());
}

void Timer::arm()
{
    const nanoseconds every = period();
    armedPeriod_ = every;
    itimerspec timing {};
    timing.it_interval.tv_sec = static_cast<time_t>(every.count() / 1'000'000'000);
    timing.it_interval.tv_nsec = static_cast<long>(every.count() % 1'000'000'000);
    timing.it_value = timing.it_interval;
    timerfd_settime(fd_, 0, &timing, nullptr);
}

void Timer::expired()
{
    std::uint64_t due = 0;
    if (::read(fd_, &due, sizeof due) != static_cast<ssize_t>(sizeof due) || due == 0)
        return;
    if (tick_)
        tick_();
    // The window may have moved to a screen that refreshes at another rate.
    if (period() != armedPeriod_)
        arm();
}

} // namespace platform
