#pragma once

// Which engine juce::dsp::FFT runs on, and keeping its fast engine resident.
//
// Built with JUCE_DSP_USE_SHARED_FFTW, JUCE opens libfftw3f at run time for
// every FFT object and closes it again with the object. Closing the last handle
// unloads the library together with its planner, which is then lost (about
// 120 KB each time an analyser goes away). Holding one handle for the life of
// the process keeps the library, and its planner, loaded once.

#include <memory>
#include <string>
#include <vector>

namespace juce::dsp { class FFT; }

namespace tv::FftEngine
{

// Opens the FFT library once for the whole process (idempotent, thread-safe).
// Returns true when it is available, i.e. juce::dsp::FFT will use FFTW.
bool keepLoaded();

// "FFTW (libfftw3f)" or "JUCE built-in (FFTW not found)", decided by how a real juce::dsp::FFT
// behaves: FFTW's real transform writes only the non-negative frequencies when asked to, JUCE's
// built-in engine always writes them all; "none (transform failed)" when an impulse gives no 1 at bin 0.
std::string describe();

// Forward transform of a real signal of 2^order samples, giving the same values
// to the bit as juce::dsp::FFT::performRealOnlyForwardTransform (data, true).
//
// JUCE asks FFTW for an in-place plan that may not assume aligned arrays; for
// that FFTW copies the result through an aligned buffer of its own. Where the
// library shows that this plan runs exactly the out-of-place plan of an
// unaligned signal into an aligned result, that plan is run directly on arrays
// kept here, and the copies are saved. Otherwise (another FFTW, or no FFTW) the
// transform goes through juce::dsp::FFT as before.
class RealForward
{
public:
    explicit RealForward (int order);
    ~RealForward();

    RealForward (const RealForward&) = delete;
    RealForward& operator= (const RealForward&) = delete;

    int getSize() const noexcept   { return size; }

    // Where the caller writes the size samples to transform.
    float* input() noexcept   { return in; }

    // Transforms the samples in input() (which it may overwrite) and returns
    // the real and imaginary parts of bins 0 .. size / 2, interleaved. They
    // stay valid until the next call.
    const float* perform() noexcept;

    // True when the transform runs FFTW's plan directly.
    bool isDirect() const noexcept   { return plan != nullptr; }

private:
    int size;
    std::vector<float> storage;
    float* in = nullptr;
    float* out = nullptr;
    void* plan = nullptr;
    std::unique_ptr<juce::dsp::FFT> fallback;
};

} // namespace tv::FftEngine
