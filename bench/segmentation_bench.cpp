// Re-segmentation time of a long take (it runs on the message thread after
// every slider step) and throughput of the stem gain envelope against memcpy.
//
//   segmentation_bench [--minutes M] [--repeat R] [--only WHAT]
//       M: length of the take (default 60)
//       R: runs of each figure (default 7); the median and the best are shown,
//          since other work on the machine only ever makes a run slower
//       WHAT: plain, learn, slider, unshared or envelope: that figure alone
//          (for a profiler)
//
// Everything runs on the calling thread, i.e. on one core.

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "tests/support/SyntheticTake.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

struct Timing
{
    double median, best;   // milliseconds
};

Timing timeRuns (int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        times.push_back (secondsSince (start) * 1000.0);
    }
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.front() };
}

// Keeps the optimiser from dropping work whose result is not otherwise used.
volatile float sink = 0.0f;

std::string only;   // the one figure wanted, or empty for all

bool wanted (const char* figure)
{
    return only.empty() || only == figure;
}

void benchSegmentation (const tvtest::SyntheticTake& take, int runs)
{
    // Shared like every published analysis, so that the similarities to the
    // taught examples are reused from one segmentation to the next.
    tv::Calibration calibration;
    calibration.examples = tvtest::examplesFromTake (take, 32, 7);
    const auto analysis = std::make_shared<const tv::AnalysisResult> (take.analysis);
    const tv::AnalysisResult unshared = take.analysis;

    std::printf ("Re-segmentation of a %.0f-minute take at %.0f Hz (%zu frames), %d runs, one thread:\n",
                 (double) analysis->numSamples / analysis->sampleRate / 60.0, analysis->sampleRate,
                 analysis->frames.size(), runs);

    std::shared_ptr<const tv::Segmentation> result;
    const auto print = [&] (const char* what, Timing t, const char* target)
    {
        std::printf ("  %-46s median %7.1f ms  best %7.1f ms  %s(%zu segments)\n", what, t.median, t.best, target,
                     result->segments.size());
    };

    tv::DetectionSettings settings;
    if (wanted ("plain"))
        print ("without taught examples:", timeRuns (runs, [&] { result = tv::segmentAnalysis (*analysis, settings, nullptr); }),
               "target <= 25 ms  ");

    // The first segmentation with a new example set works out the similarities.
    std::vector<tv::Calibration> freshSets (runs, calibration);
    for (auto& c : freshSets)
        c.examples.back().stats.embedding[0] += 1.0e-3f * (float) (&c - freshSets.data() + 1);
    size_t next = 0;
    if (wanted ("learn"))
        print ("with 32 examples, first after LEARN:", timeRuns (runs, [&] { result = tv::segmentAnalysis (*analysis, settings, &freshSets[next++]); }),
               "target <= 100 ms ");

    // Slider steps: sensitivities, extends and AMOUNT move between runs.
    result = tv::segmentAnalysis (*analysis, settings, &calibration);
    int step = 0;
    if (wanted ("slider"))
        print ("with 32 examples, slider steps:", timeRuns (runs, [&]
    {
        ++step;
        settings.essSensitivity = 0.3f + 0.05f * (float) (step % 8);
        settings.breathPadMs = (float) (step % 5) * 10.0f;
        settings.teachStrength = 0.4f + 0.1f * (float) (step % 6);
        result = tv::segmentAnalysis (*analysis, settings, &calibration);
    }), "target <= 30 ms  ");

    if (wanted ("unshared"))
        print ("same, analysis not shared (nothing reused):", timeRuns (runs, [&] { result = tv::segmentAnalysis (unshared, settings, &calibration); }),
               "");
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

        const double computeMs = timeRuns (runs, [&]
        {
            for (int64_t pos = 0; pos < total; pos += blockSize)
                envelope.compute (tv::Label::ESS, pos, blockSize, out.data());
            sink = sink + out[0];
        }).median;

        const double copyMs = timeRuns (runs, [&]
        {
            for (int64_t pos = 0; pos < total; pos += blockSize)
            {
                std::memcpy (out.data(), source.data(), (size_t) blockSize * sizeof (float));
                source[(size_t) (pos / blockSize) % (size_t) blockSize] = out[0];   // a dependency per call
            }
            sink = sink + out[0];
        }).median;

        const double computeRate = (double) total / (computeMs / 1000.0);
        const double copyRate = (double) total / (copyMs / 1000.0);
        std::printf ("  %5d-sample calls: compute %8.2f G/s   memcpy %8.2f G/s   ratio %.2f%s\n",
                     blockSize, computeRate * 1e-9, copyRate * 1e-9, computeRate / copyRate,
                     blockSize == 512 ? " (target >= 0.6)" : "");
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
    double minutes = 60.0;
    int runs = 7;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc)
            minutes = std::atof (argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            runs = std::atoi (argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: segmentation_bench [--minutes M] [--repeat R] [--only plain|learn|slider|unshared|envelope]\n");
            return 2;
        }
    }
    if (! (minutes > 0.0) || runs < 1)
    {
        std::fprintf (stderr, "segmentation_bench: the length and the runs must be above 0\n");
        return 2;
    }

    const auto start = Clock::now();
    const auto take = tvtest::makeSyntheticTake (minutes * 60.0, 1);
    std::printf ("Synthetic take built in %.1f s\n\n", secondsSince (start));

    benchSegmentation (take, runs);
    std::printf ("\n");
    if (! wanted ("envelope"))
        return 0;

    const auto detected = tv::segmentAnalysis (take.analysis, tv::DetectionSettings(), nullptr);
    benchEnvelope (evenSegmentation (take.analysis.numSamples, take.analysis.sampleRate, 10.0), "long segments", runs);
    benchEnvelope (detected, "detected segments of the take", runs);
    return 0;
}
