#pragma once

#include <QImage>

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace platform {

struct PictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decoded picture that controls share by reference. Copying a Picture copies
// the reference, never the pixels, so handing one to a picture box costs nothing.
class Picture {
public:
    Picture() = default;

    bool isEmpty() const { return !image_; }
    const QImage& image() const;

    // Pictures compare by identity: two references to one decoded picture.
    bool operator==(const Picture&) const = default;

    long useCount() const { return image_.use_count(); }

    static Picture fromImage(QImage image);

private:
    explicit Picture(std::shared_ptr<const QImage> image)
        : image_(std::move(image))
    {
    }
    std::shared_ptr<const QImage> image_;
};

// Decodes a complete JPEG stream into a 32-bit picture ready to be drawn.
Picture decodeJpeg(std::span<const std::byte> data);

// The pictures that travel inside the program are decoded on worker threads as
// soon as decodeStoredPictures() is called, so the work overlaps toolkit start-up.
// storedPicture() waits for one of them; it throws PictureError when the picture
// is missing or cannot be decoded.
void decodeStoredPictures();
Picture storedPicture(const std::string& name);

} // namespace platform
