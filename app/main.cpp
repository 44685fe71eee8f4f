/*
 * Hands control to a platform runtime, which runs Kordo_Wuxel and supplies the exit status.
 */
#include "kordo_wuxel.h"
#include "runtime.h"

int main()
{
    platform::Runtime runtime;
    return runtime.run<Kordo_Wuxel>();
}
