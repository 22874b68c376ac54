#include "engine/FftEngine.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

juce::DynamicLibrary& library()
{
    // Deliberately never destroyed: closing it at exit would unload the library
    // before the last FFT object is gone.
    static juce::DynamicLibrary* const l = []
    {
        auto* lib = new juce::DynamicLibrary();
        lib->open (kLibraryName);
        return lib;
    }();
    return *l;
}

// FFTW's planner is not thread-safe: every plan made or destroyed here, and
// every juce::dsp::FFT made here (which plans too), holds this lock.
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}

// The library's entry points for planning and running a real forward
// transform; all null when it lacks one of them.
struct Fftw
{
    using PlanR2C = void* (*) (int, float*, float*, unsigned);
    using Execute = void (*) (void*);
    using Destroy = void (*) (void*);
    using Describe = char* (*) (const void*);

    PlanR2C planR2C = nullptr;
    Execute execute = nullptr;
    Destroy destroy = nullptr;
    Describe describe = nullptr;

    static const Fftw& get()
    {
        static const Fftw f = []
        {
            Fftw x;
            auto& lib = library();
            x.planR2C = (PlanR2C) lib.getFunction ("fftwf_plan_dft_r2c_1d");
            x.execute = (Execute) lib.getFunction ("fftwf_execute");
            x.destroy = (Destroy) lib.getFunction ("fftwf_destroy_plan");
            x.describe = (Describe) lib.getFunction ("fftwf_sprint_plan");
            if (x.planR2C == nullptr || x.execute == nullptr || x.destroy == nullptr || x.describe == nullptr)
                x = {};
            return x;
        }();
        return f;
    }
};

constexpr unsigned kEstimate = 1u << 6, kUnaligned = 1u << 1;   // FFTW's planner flags

// A plan's description with every run of spaces and line breaks made one space.
std::string describePlan (const Fftw& fftw, void* plan)
{
    std::string text;
    if (char* raw = fftw.describe (plan))
    {
        bool space = false;
        for (const char* c = raw; *c != 0; ++c)
        {
            const bool isSpace = *c == ' ' || *c == '\n' || *c == '\t';
            if (! (isSpace && space))
                text += isSpace ? ' ' : *c;
            space = isSpace;
        }
        std::free (raw);
    }
    return text;
}

float* alignedIn (std::vector<float>& storage, size_t offset, size_t floatsBefore)
{
    // 64-byte boundary within the storage, then floatsBefore floats on.
    auto address = (uintptr_t) (storage.data() + offset);
    address = (address + 63) / 64 * 64;
    return reinterpret_cast<float*> (address) + floatsBefore;
}
} // namespace

bool keepLoaded()
{
    return library().getFunction ("fftwf_plan_dft_r2c_1d") != nullptr;
}

std::string describe()
{
    keepLoaded();

    constexpr int order = 6, size = 1 << order;
    std::unique_lock<std::mutex> lock (plannerLock());
    const juce::dsp::FFT fft (order);
    lock.unlock();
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

//==============================================================================
RealForward::RealForward (int order)
    : size (1 << order)
{
    keepLoaded();
    const auto n = (size_t) size;

    // The signal starts one float past a 64-byte boundary and the result at
    // one: the alignment FFTW sees inside JUCE's plan.
    // The signal may start up to 16 floats into the storage, so the result is
    // placed past that slack.
    storage.assign (2 * n + 2 + 3 * 16, 0.0f);
    in = alignedIn (storage, 0, 1);
    out = alignedIn (storage, n + 1 + 16, 0);

    const auto& fftw = Fftw::get();
    const std::lock_guard<std::mutex> lock (plannerLock());
    if (fftw.planR2C != nullptr && order > 0)
    {
        // JUCE's plan, made on a scratch array, and the direct one.
        std::vector<float> scratch (2 * n + 2, 0.0f);
        void* juces = fftw.planR2C (size, scratch.data(), scratch.data(), kUnaligned | kEstimate);
        void* direct = fftw.planR2C (size, in, out, kEstimate);
        if (juces != nullptr && direct != nullptr)
        {
            const auto n2 = std::to_string (size + 2);
            const auto expected = "(rdft2-buffered-" + std::to_string (size) + "/1-2 " + describePlan (fftw, direct)
                                + " (dft-r2hc-1 (rdft-rank0-iter-ci/" + n2 + ")) (rdft2-nop))";
            if (describePlan (fftw, juces) == expected)
                std::swap (plan, direct);
        }
        if (juces != nullptr)
            fftw.destroy (juces);
        if (direct != nullptr)
            fftw.destroy (direct);
    }

    if (plan == nullptr)
    {
        in = storage.data();
        fallback = std::make_unique<juce::dsp::FFT> (order);
    }
}

RealForward::~RealForward()
{
    if (plan != nullptr)
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        Fftw::get().destroy (plan);
    }
    else if (fallback != nullptr)
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        fallback.reset();
    }
}

const float* RealForward::perform() noexcept
{
    if (plan != nullptr)
    {
        Fftw::get().execute (plan);
        return out;
    }
    fallback->performRealOnlyForwardTransform (in, true);
    return in;
}

} // namespace tv::FftEngine
