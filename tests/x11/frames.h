#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

// An RGB picture, 8 bits a channel, rows top to bottom.
struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* at(int x, int y) const
    {
        return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// How well a screen region matches each frame; frame numbers count from 1.
struct Match {
    int best = 0, second = 0;
    double bestError = 0, secondError = 0;
    bool identified = false;
    std::string describe() const;
};

// The twelve pictures, decoded the way the program decodes them, and the rule
// that tells which of them a screen region shows. A region is frame k when its
// mean difference from picture k is small next to the distance between the
// two closest pictures; by the triangle inequality every other picture is then
// clearly further away.
class Frames {
public:
    // Reads dir/01.jpg .. dir/12.jpg; on failure error() says why.
    explicit Frames(const std::string& dir);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const Rgb& frame(int k) const { return frames_.at(static_cast<std::size_t>(k - 1)); }
    double closestPairDistance() const { return closestPair_; }

    // region shows a frame's columns and rows from (0, 0) onward.
    Match identify(const Rgb& region) const;

    // Mean absolute channel difference over a sampling grid of the area both
    // pictures cover.
    static double distance(const Rgb& region, const Rgb& picture);

private:
    std::vector<Rgb> frames_;
    std::string error_;
    double closestPair_ = 0;
    double threshold_ = 0;
};

// The frame that many steps forward (negative: back) in the loop of twelve.
inline int frameAfter(int frame, int steps)
{
    return ((frame - 1 + steps) % 12 + 12) % 12 + 1;
}

std::optional<Rgb> decodeJpegFile(const std::string& path, std::string& error);

} // namespace x11test
