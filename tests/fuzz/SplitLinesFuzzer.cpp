// libFuzzer entry: reads arbitrary bytes as one line of the split helper's
// output, both as split progress and as an origin answer, and aborts on any
// broken promise of the readers (the checks the seeded test runs).

#include "tests/editor/SplitLinesCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string line (reinterpret_cast<const char*> (data), size);
    for (const auto& fault : { tvtest::checkProgressLine (line), tvtest::checkOriginLine (line) })
    {
        if (! fault.empty())
        {
            std::fprintf (stderr, "split lines: %s\n", fault.c_str());
            std::abort();
        }
    }
    return 0;
}
