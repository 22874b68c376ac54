// libFuzzer entry: opens arbitrary bytes as a WAV file and reads all of it,
// aborting on any broken promise of the reader (the check the seeded test runs).

#include "tests/tools/WavBytesCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string fault = tvtest::checkWavBytes (data, size);
    if (! fault.empty())
    {
        std::fprintf (stderr, "WAV bytes: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
