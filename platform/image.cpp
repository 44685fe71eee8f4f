/*
 * Keeps Image controls by index; each holds a stored picture, and looking up an unloaded index
 * ends the program.
 */
#include "image.h"

#include "runtime.h"

namespace platform {

void ImageArray::load(std::int16_t index, const std::string& storedPictureName)
{
    // A loaded index is replaced.
    controls_.insert_or_assign(index, Image(storedPicture(storedPictureName)));
}

const Image& ImageArray::operator()(std::int16_t index) const
{
    const auto it = controls_.find(index);
    if (it == controls_.end())
        runtimeError("control array element " + std::to_string(index) + " does not exist");
    return it->second;
}

} // namespace platform
