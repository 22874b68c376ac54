// Re-segmentation time of a one-hour take (it runs on the message thread after
// every slider step) and throughput of the stem gain envelope against memcpy.
//   segmentation_bench [runs]

#include "engine/Segmentation.h"
#include "tests/support/SyntheticTake.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Median time of the given number of runs, in milliseconds.
double medianMs (int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        times.push_back (secondsSince (start) * 1000.0);
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps the optimiser from dropping work whose result is not otherwise used.
volatile float sink = 0.0f;

void benchSegmentation (const tvtest::SyntheticTake& take, int runs)
{
    const auto& analysis = take.analysis;
    tv::DetectionSettings settings;
    std::printf ("Re-segmentation of a %.0f-minute take at %.0f Hz (%zu frames), median of %d runs, one thread:\n",
                 (double) analysis.numSamples / analysis.sampleRate / 60.0, analysis.sampleRate, analysis.frames.size(), runs);

    std::shared_ptr<const tv::Segmentation> result;
    const double plain = medianMs (runs, [&] { result = tv::segmentAnalysis (analysis, settings, nullptr); });
    std::printf ("  without taught examples:  %8.1f ms  (target <= 50 ms; %zu segments)\n", plain, result->segments.size());

    tv::Calibration calibration;
    calibration.examples = tvtest::examplesFromTake (take, 32, 7);
    const double taught = medianMs (runs, [&] { result = tv::segmentAnalysis (analysis, settings, &calibration); });
    std::printf ("  with %zu taught examples:   %8.1f ms  (target <= 100 ms; %zu segments)\n",
                 calibration.examples.size(), taught, result->segments.size());

    settings.teachStrength = 1.0f;
    settings.essSensitivity = 0.8f;
    const double moved = medianMs (runs, [&] { result = tv::segmentAnalysis (analysis, settings, &calibration); });
    std::printf ("  same, after AMOUNT and ESS sensitivity moved: %8.1f ms\n", moved);
}

// Gains of one stem over the whole capture in calls of blockSize samples,
// against copying the same number of samples with memcpy.
void benchEnvelope (const std::shared_ptr<const tv::Segmentation>& segmentation, const char* name, int runs)
{
    const tv::GainEnvelope envelope (segmentation);
    const int64_t total = segmentation->numSamples;
    std::printf ("Gain envelope, %s (%zu segments, %.1f s mean length), samples per second, median of %d runs:\n",
                 name, segmentation->segments.size(),
                 (double) total / segmentation->sampleRate / (double) segmentation->segments.size(), runs);

    for (int blockSize = 512; blockSize <= 8192; blockSize *= 2)
    {
        std::vector<float> out ((size_t) blockSize), source ((size_t) blockSize, 0.5f);

        const double computeMs = medianMs (runs, [&]
        {
            for (int64_t pos = 0; pos < total; pos += blockSize)
                envelope.compute (tv::Label::ESS, pos, blockSize, out.data());
            sink = sink + out[0];
        });

        const double copyMs = medianMs (runs, [&]
        {
            for (int64_t pos = 0; pos < total; pos += blockSize)
            {
                std::memcpy (out.data(), source.data(), (size_t) blockSize * sizeof (float));
                source[(size_t) (pos / blockSize) % (size_t) blockSize] = out[0];   // a dependency per call
            }
            sink = sink + out[0];
        });

        const double computeRate = (double) total / (computeMs / 1000.0);
        const double copyRate = (double) total / (copyMs / 1000.0);
        std::printf ("  %5d-sample calls: compute %8.2f G/s   memcpy %8.2f G/s   ratio %.2f (target >= 0.5)\n",
                     blockSize, computeRate * 1e-9, copyRate * 1e-9, computeRate / copyRate);
    }
}

// A segmentation of the given length with segments of about segmentSeconds,
// labels cycling VOICE, ESS, VOICE, BREATH.
std::shared_ptr<const tv::Segmentation> evenSegmentation (int64_t total, double rate, double segmentSeconds)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->sampleRate = rate;
    s->numSamples = total;
    s->essFadeSamples = (float) (rate * 0.005);
    s->breathFadeSamples = (float) (rate * 0.015);
    const tv::Label cycle[] = { tv::Label::VOICE, tv::Label::ESS, tv::Label::VOICE, tv::Label::BREATH };
    const auto step = (int64_t) (segmentSeconds * rate);
    for (int64_t start = 0, i = 0; start < total; start += step, ++i)
        s->segments.push_back ({ cycle[i % 4], start, std::min (total, start + step) });
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;

    const auto start = Clock::now();
    const auto take = tvtest::makeSyntheticTake (3600.0, 1);
    std::printf ("Synthetic one-hour take built in %.1f s\n\n", secondsSince (start));

    benchSegmentation (take, runs);
    std::printf ("\n");

    const auto detected = tv::segmentAnalysis (take.analysis, tv::DetectionSettings(), nullptr);
    benchEnvelope (evenSegmentation (take.analysis.numSamples, take.analysis.sampleRate, 10.0), "long segments", runs);
    benchEnvelope (detected, "detected segments of the take", runs);
    return 0;
}
