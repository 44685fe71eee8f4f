#pragma once

#include <cstdint>
#include <optional>

// A model of the animation window made from its tables: a kind of motion plus
// an optional command waiting for the next tick, rather than the window's own
// arithmetic on n, m and mm. The window is checked against it event by event,
// so the two must stay independent: nothing here may be copied from the
// window's code.
namespace oracle {

enum class Kind { StartUp, Forward, Backward, Stopped };
enum class Command { Backward, Forward, StopBack, StopForward };

struct Motion {
    Kind kind = Kind::Stopped;
    std::optional<Command> pending;
};

// The step state as the window stores it, for comparing field by field.
struct Fields {
    int n, m, mm;
};
Fields fieldsOf(const Motion& motion);

// The command a typed character code gives, if any.
std::optional<Command> commandOfKey(std::int16_t code);

// The timer interval that a speed-mode movement to (x, y) asks for.
std::int32_t intervalFor(float x, float y);

class Model {
public:
    // Inputs, in the order the window gets them.
    void tick();
    void key(std::int16_t code);
    void click();
    void move(float x, float y);
    void pictureStored() { ++slotsFilled_; }
    void activationEnds();

    // 1 to 12, or 0 while the picture box shows nothing.
    int frameShown() const { return shown_; }
    int position() const { return position_; }
    Fields motion() const { return fieldsOf(motion_); }
    Fields saved() const { return fieldsOf(saved_); }
    bool scrubbing() const { return scrubbing_; }
    bool loopSet() const { return loopSet_; }
    std::int32_t interval() const { return interval_; }
    float lastSum() const { return lastSum_; }

private:
    bool loopSet_ = false;
    int slotsFilled_ = 0;
    int position_ = 0;
    int shown_ = 0;
    Motion motion_;
    bool scrubbing_ = false;
    Motion saved_;
    std::int32_t interval_ = 500;
    float lastSum_ = 0;
};

} // namespace oracle
