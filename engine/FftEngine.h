#pragma once

// Which engine juce::dsp::FFT runs on, and keeping its fast engine resident.
//
// Built with JUCE_DSP_USE_SHARED_FFTW, JUCE opens libfftw3f at run time for
// every FFT object and closes it again with the object. Closing the last handle
// unloads the library together with its planner, which is then lost (about
// 120 KB each time an analyser goes away). Holding one handle for the life of
// the process keeps the library, and its planner, loaded once.

#include <string>

namespace tv::FftEngine
{

// Opens the FFT library once for the whole process (idempotent, thread-safe).
// Returns true when it is available, i.e. juce::dsp::FFT will use FFTW.
bool keepLoaded();

// "FFTW (libfftw3f)" or "JUCE built-in (FFTW not found)", decided by how a real
// juce::dsp::FFT behaves: FFTW's real transform writes only the non-negative
// frequencies when asked to, JUCE's built-in engine always writes them all.
std::string describe();

} // namespace tv::FftEngine
