#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// A timer that ticks every Interval milliseconds from the moment it is made.
// Interval 0 means no ticks at all. Ticks keep their phase: a late tick does not
// push the later ones back, so 1 ms really gives a thousand ticks a second.
class Timer : public QObject {
public:
    explicit Timer(std::int32_t interval);
    ~Timer() override;

    // A new interval restarts the wait from now; setting the interval the timer
    // already has changes nothing, so frequent settings cannot starve the ticks.
    // A negative interval is refused and treated as 0.
    void setInterval(std::int32_t milliseconds);
    std::int32_t interval() const { return interval_; }

    void onTick(std::function<void()> handler) { tick_ = std::move(handler); }

private:
    void arm();
    void expired();

    std::int32_t interval_ = -1;
    std::uint64_t generation_ = 0;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> tick_;
};

} // namespace platform
