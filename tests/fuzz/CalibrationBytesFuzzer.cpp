// libFuzzer entry: reads arbitrary bytes as a saved calibration and aborts on
// any broken promise of the reader (the same check the seeded test runs).

#include "tests/engine/CalibrationBytesCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string fault = tv::testing::checkCalibrationBytes (data, size);
    if (! fault.empty())
    {
        std::fprintf (stderr, "calibration bytes: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
