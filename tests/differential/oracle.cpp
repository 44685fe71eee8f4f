#include "oracle.h"

#include <cmath>

namespace oracle {

namespace {

    constexpr int frameCount = 12;

    // What a tick does: frames moved and the kind afterwards, by the command
    // waiting at the tick (or none) and the kind of motion it finds.
    struct Effect {
        int frames;
        std::optional<Kind> next; // empty: the kind stays
    };
    constexpr int kinds = 4; // columns: start-up, forward, backward, stopped

    constexpr Effect noCommand[kinds] = { { 1, {} }, { 1, {} }, { -1, {} }, { 0, {} } };
    constexpr Effect backwardCommand[kinds] = { { -2, Kind::Backward }, { -2, Kind::Backward },
        { -2, Kind::Backward }, { -2, Kind::Backward } };
    constexpr Effect forwardCommand[kinds] = { { 2, Kind::Forward }, { 2, Kind::Forward },
        { 2, Kind::Forward }, { 2, Kind::Forward } };
    constexpr Effect stopBackCommand[kinds] = { { -1, Kind::Stopped }, { 0, Kind::Stopped },
        { 0, Kind::Stopped }, { -1, Kind::Stopped } };
    constexpr Effect stopForwardCommand[kinds] = { { 1, Kind::Stopped }, { 0, Kind::Stopped },
        { 0, Kind::Stopped }, { 1, Kind::Stopped } };

    const Effect* rowFor(const std::optional<Command>& command)
    {
        if (!command)
            return noCommand;
        switch (*command) {
        case Command::Backward:
            return backwardCommand;
        case Command::Forward:
            return forwardCommand;
        case Command::StopBack:
            return stopBackCommand;
        case Command::StopForward:
            return stopForwardCommand;
        }
        return noCommand;
    }

    int column(Kind kind)
    {
        switch (kind) {
        case Kind::StartUp:
            return 0;
        case Kind::Forward:
            return 1;
        case Kind::Backward:
            return 2;
        case Kind::Stopped:
            return 3;
        }
        return 3;
    }

    int commandValue(Command command)
    {
        switch (command) {
        case Command::Backward:
            return -1;
        case Command::Forward:
            return 3;
        case Command::StopBack:
            return -2;
        case Command::StopForward:
            return 2;
        }
        return 0;
    }

} // namespace

Fields fieldsOf(const Motion& motion)
{
    Fields fields {};
    fields.n = motion.pending ? commandValue(*motion.pending) : (motion.kind == Kind::Stopped ? 0 : 1);
    fields.m = motion.kind == Kind::Backward ? 1 : 0;
    fields.mm = motion.kind == Kind::Forward ? 1 : 0;
    return fields;
}

std::optional<Command> commandOfKey(std::int16_t code)
{
    switch (code) {
    case '-':
        return Command::Backward;
    case '+':
    case ',':
        return Command::Forward;
    case '/':
        return Command::StopBack;
    case '*':
    case '.':
        return Command::StopForward;
    default:
        return {};
    }
}

// Interval k covers X x Y from 500k - 750 to 500k - 250; an end shared by two
// ranges goes to the even k. Every comparison is exact: the product of two
// floats and 500k - 750 are both exact doubles, so no rounding of a quotient
// can move a value across an end.
std::int32_t intervalFor(float x, float y)
{
    const double product = static_cast<double>(x) * static_cast<double>(y);
    const auto low = [](long long k) { return 500.0 * static_cast<double>(k) - 750; };
    const auto high = [](long long k) { return 500.0 * static_cast<double>(k) - 250; };
    auto k = static_cast<long long>(std::floor(product / 500)) + 2;
    while (product < low(k))
        --k;
    while (product > high(k))
        ++k;
    const bool odd = k % 2 != 0;
    if (odd && product == low(k))
        --k;
    else if (odd && product == high(k))
        ++k;
    // Below zero the timer would refuse it; the program pauses instead.
    return k < 0 ? 0 : static_cast<std::int32_t>(k);
}

void Model::tick()
{
    if (!loopSet_) {
        // No loop to step in yet: nothing moves and a command keeps waiting;
        // slot 1 is shown, empty until activation has stored it.
        shown_ = slotsFilled_ >= 1 ? 1 : 0;
        return;
    }
    const Effect effect = rowFor(motion_.pending)[column(motion_.kind)];
    position_ = ((position_ + effect.frames) % frameCount + frameCount) % frameCount;
    if (effect.next)
        motion_.kind = *effect.next;
    motion_.pending.reset();
    shown_ = position_ + 1;
}

void Model::key(std::int16_t code)
{
    if (const auto command = commandOfKey(code))
        motion_.pending = command;
}

void Model::click()
{
    if (!scrubbing_) {
        saved_ = motion_;
        scrubbing_ = true;
    } else {
        scrubbing_ = false;
        motion_ = saved_;
    }
}

void Model::move(float x, float y)
{
    // The single-precision sum, formed as a correctly rounded double sum
    // narrowed once: for two floats that is the same as a float addition.
    const auto sum = static_cast<float>(static_cast<double>(x) + static_cast<double>(y));
    if (scrubbing_)
        motion_.pending = sum >= lastSum_ ? Command::StopForward : Command::StopBack;
    else
        interval_ = intervalFor(x, y);
    lastSum_ = sum;
}

void Model::activationEnds()
{
    // The run replaces any waiting command and keeps the direction: only a
    // stopped state becomes the start-up run.
    loopSet_ = true;
    motion_.pending.reset();
    if (motion_.kind == Kind::Stopped)
        motion_.kind = Kind::StartUp;
}

} // namespace oracle
