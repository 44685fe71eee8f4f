#pragma once

#include "picture.h"

#include <cstdint>
#include <map>
#include <string>

namespace platform {

// A hidden control that only holds a picture.
class Image {
public:
    explicit Image(platform::Picture picture)
        : picture_(std::move(picture))
    {
    }
    const platform::Picture& Picture() const { return picture_; }

private:
    platform::Picture picture_;
};

// Image controls that share a name and are told apart by index.
class ImageArray {
public:
    // Adds the control with this index, holding one of the program's stored pictures.
    void load(std::int16_t index, const std::string& storedPictureName);

    // Looks an element up; an index with no control is a run-time error.
    const Image& operator()(std::int16_t index) const;

private:
    std::map<std::int16_t, Image> controls_;
};

} // namespace platform
