#pragma once

#include "runtime.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// A fixed array with bounds lo to hi that checks every index: an index outside
// them is a run-time error, never a stray read or write.
template <typename T, int lo, int hi> class Array {
public:
    T& operator()(std::int32_t index) { return items_[checked(index)]; }
    const T& operator()(std::int32_t index) const { return items_[checked(index)]; }

private:
    static std::size_t checked(std::int32_t index)
    {
        if (index < lo || index > hi)
            runtimeError("subscript " + std::to_string(index) + " out of range");
        return static_cast<std::size_t>(index - lo);
    }
    std::array<T, hi - lo + 1> items_ {};
};

} // namespace platform
