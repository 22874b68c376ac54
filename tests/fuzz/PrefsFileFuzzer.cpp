// libFuzzer entry: puts arbitrary bytes in the preferences file of a home
// folder of its own and aborts on any broken promise of the preferences (the
// check the seeded test runs). Run it with -timeout=5: JUCE's XML reader has
// been seen to loop forever on damaged files.

#include "tests/editor/PrefsFileCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool home = []
    {
        const auto folder = juce::File::createTempFile ("tvfuzzhome");
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    (void) home;

    static int round = 0;
    const std::string fault = tvtest::checkPrefsBytes (data, size, 1000 + (round++ % 500));
    if (! fault.empty())
    {
        std::fprintf (stderr, "preferences file: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
