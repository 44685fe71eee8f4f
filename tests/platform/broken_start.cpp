// A program whose start-up window cannot be made.
//   broken_start picture   the window asks for a picture it does not carry
//   broken_start element   the window looks up an image control it does not have
#include "form.h"
#include "image.h"
#include "runtime.h"

#include <cstring>

namespace {
bool missingElement = false;

struct BrokenForm : platform::Form {
    platform::ImageArray images;
    BrokenForm()
        : platform::Form(QStringLiteral("broken"), QSize(100, 100))
    {
        if (missingElement)
            images(1);
        else
            images.load(1, "no/such/picture.jpg");
    }
};
}

int main(int argc, char** argv)
{
    missingElement = argc > 1 && std::strcmp(argv[1], "element") == 0;
    platform::Runtime runtime;
    return runtime.run<BrokenForm>();
}
