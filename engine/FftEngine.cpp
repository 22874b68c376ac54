#include "engine/FftEngine.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace tv::FftEngine
{

namespace
{
#if JUCE_MAC
constexpr const char* kLibraryName = "libfftw3f.dylib";
#elif JUCE_WINDOWS
constexpr const char* kLibraryName = "libfftw3f.dll";
#else
constexpr const char* kLibraryName = "libfftw3f.so";
#endif
} // namespace

bool keepLoaded()
{
    // Deliberately never destroyed: closing it at exit would unload the library
    // before the last FFT object is gone.
    static juce::DynamicLibrary* const library = []
    {
        auto* l = new juce::DynamicLibrary();
        l->open (kLibraryName);
        return l;
    }();
    return library->getFunction ("fftwf_plan_dft_r2c_1d") != nullptr;
}

std::string describe()
{
    keepLoaded();

    constexpr int order = 6, size = 1 << order;
    const juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    data[1] = 1.0f;
    const float sentinel = -12345.0f;
    data[2 * size - 1] = sentinel;
    fft.performRealOnlyForwardTransform (data.data(), true);

    const bool halfOnly = data[2 * size - 1] == sentinel;
    const bool transformed = std::abs (data[0] - 1.0f) < 1.0e-6f;   // bin 0 of a unit impulse
    if (halfOnly && transformed)
        return "FFTW (libfftw3f)";
    return transformed ? "JUCE built-in (FFTW not found)" : "none (transform failed)";
}

} // namespace tv::FftEngine
