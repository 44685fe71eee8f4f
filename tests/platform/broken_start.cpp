// A program whose start-up window asks for a picture it does not carry.
#include "form.h"
#include "image.h"
#include "runtime.h"

namespace {
struct BrokenForm : platform::Form {
    platform::ImageArray images;
    BrokenForm()
        : platform::Form(QStringLiteral("broken"), QSize(100, 100))
    {
        images.load(1, "no/such/picture.jpg");
    }
};
}

int main()
{
    platform::Runtime runtime;
    return runtime.run<BrokenForm>();
}
