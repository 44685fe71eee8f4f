#include "kordo_wuxel.h"
#include "runtime.h"

int main(int argc, char* argv[])
{
    platform::Runtime runtime(argc, argv);
    return runtime.run<Kordo_Wuxel>();
}
