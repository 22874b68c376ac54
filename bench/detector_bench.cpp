// Speed of the ESS and BREATH detector and of the whole analysis around it.
//
// Prints, for one minute of a synthetic vocal-like capture at 48 kHz (every
// frame loud enough to be scored):
//   - microseconds per frame for building the inputs and evaluating all six
//     networks (detector::scoreFrames on a finished analysis), best of 5 runs;
//   - the whole analysis (prepare, push in blocks of 512, finish with the
//     detector) as a multiple of real time, best of 5 runs.

#include "bench/BenchArguments.h"
#include "engine/Analysis.h"
#include "engine/Detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double seconds (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double> (b - a).count();
}

// A sung-like line: a harmonic tone with vibrato that comes and goes, with
// noise bursts (sibilants) between the notes and a quiet noise floor.
std::vector<float> makeCapture (double rate, double lengthSeconds)
{
    const auto n = static_cast<size_t> (rate * lengthSeconds);
    std::vector<float> x (n);
    uint32_t noiseState = 12345;
    auto noise = [&noiseState]
    {
        noiseState = noiseState * 1664525u + 1013904223u;
        return static_cast<float> (noiseState >> 8) / 8388608.0f - 1.0f;
    };
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double note = std::fmod (t, 0.8);
        const double f0 = 180.0 + 40.0 * std::floor (std::fmod (t * 1.25, 4.0)) + 3.0 * std::sin (2 * 3.14159 * 5.5 * t);
        phase += 2 * 3.141592653589793 * f0 / rate;
        float v = 0.0f;
        if (note < 0.6)
            for (int h = 1; h <= 12; ++h)
                v += static_cast<float> (std::sin (h * phase) / h) * 0.2f;
        else if (note < 0.7)
            v = 0.08f * noise();
        x[i] = v + 0.0005f * noise();
    }
    return x;
}

std::shared_ptr<tv::AnalysisResult> analyse (const std::vector<float>& x, double rate)
{
    tv::Analyzer analyzer;
    analyzer.prepare (rate, 1, static_cast<int64_t> (x.size()));
    for (size_t pos = 0; pos < x.size(); pos += 512)
    {
        const float* channel = x.data() + pos;
        analyzer.push (&channel, 1, static_cast<int> (std::min<size_t> (512, x.size() - pos)));
    }
    return analyzer.finish();
}
} // namespace

int main (int argc, char** argv)
{
    // No options: a fixed one-minute capture, so that figures compare.
    if (argc > 1)
        return bench::usage ("usage: detector_bench      (no arguments: scores a one-minute 48 kHz capture)\n", bench::isHelp (argv[1]));

    const double rate = 48000.0, length = 60.0;
    const auto capture = makeCapture (rate, length);

    auto analysis = analyse (capture, rate);
    size_t scored = 0;
    for (const auto& f : analysis->frames)
        scored += f.energyDb >= tv::detector::minScoredEnergyDb ? 1 : 0;

    double bestDetector = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = Clock::now();
        tv::detector::scoreFrames (*analysis);
        bestDetector = std::min (bestDetector, seconds (start, Clock::now()));
    }

    double bestWhole = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = Clock::now();
        auto again = analyse (capture, rate);
        bestWhole = std::min (bestWhole, seconds (start, Clock::now()));
    }

    std::printf ("capture: %.0f s at %.0f Hz, %zu frames, %zu scored\n", length, rate, analysis->frames.size(), scored);
    std::printf ("detector (inputs + six networks): %.2f us per scored frame (%.1f ms for the capture)\n",
                 1e6 * bestDetector / static_cast<double> (std::max<size_t> (scored, 1)), 1e3 * bestDetector);
    std::printf ("whole analysis incl. detector: %.1f ms, %.0fx real time (detector %.0f%% of it)\n",
                 1e3 * bestWhole, length / bestWhole, 100.0 * bestDetector / bestWhole);
    return 0;
}
