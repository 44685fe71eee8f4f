#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace platform {

// How long a screen takes to show one picture.
using RefreshPeriod = std::function<std::chrono::nanoseconds()>;

// The refresh period of a screen that refreshes hz times a second, or of a
// 60 Hz screen where hz is not a rate (a screen that does not say gives 0).
std::chrono::nanoseconds refreshPeriodAt(double hz);

// The refresh period of the screen that widget is on, at the time of asking.
RefreshPeriod refreshPeriodOf(const QWidget* widget);

// A timer that ticks every Interval milliseconds from the moment it is made.
// Interval 0 means no ticks at all. It never ticks faster than the screen
// refreshes: a picture shown on a tick that the screen never gets to show
// would only make the animation jump. Ticks keep their phase, so a late tick
// does not push the later ones back; ticks that fall due while the program is
// busy lapse, since several in one go would skip pictures on screen.
class Timer : public QObject {
public:
    // Paced by the screen that owner is on.
    Timer(const QWidget* owner, std::int32_t interval);
    Timer(RefreshPeriod refreshPeriod, std::int32_t interval);
    ~Timer() override;

    // A new interval restarts the wait from now, unless it ticks at the period
    // the timer already keeps; setting the interval the timer already has
    // changes nothing. So frequent settings cannot starve the ticks.
    // A negative interval is refused and treated as 0.
    void setInterval(std::int32_t milliseconds);
    std::int32_t interval() const { return interval_; }

    // The time from one tick to the next: the interval, or one refresh of the
    // screen where that is longer. Zero when the timer does not tick.
    std::chrono::nanoseconds period() const;

    void onTick(std::function<void()> handler) { tick_ = std::move(handler); }

private:
    void arm();
    void expired();

    RefreshPeriod refreshPeriod_;
    std::int32_t interval_ = -1;
    std::chrono::nanoseconds armedPeriod_ {};
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> tick_;
};

} // namespace platform
