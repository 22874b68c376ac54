// Analyser benchmark: analyses long generated vocal-like captures the way the
// host delivers them (stereo, pushes of 1024 samples) and prints how fast and
// how big that is. Run it pinned to one core (taskset -c N): the analyser then
// scores the frames on the calling thread alone.
//
//   analyser_bench [--seconds S] [--repeat R] [--only 48|96|silent]
//       S: length of each capture (default 600: ten minutes)
//       R: runs of each capture (default 5); the best and the median are shown,
//          since other work on the machine only ever makes a run slower
//       --only: runs that one capture alone (for profiling one rate)
//
// Captures: 48 kHz stereo speech; 96 kHz stereo speech; 48 kHz stereo that is
// 90% digital silence (1 s of speech in every 10 s). Only the analyser's calls
// are timed; making the signal is not.

#include "engine/Analysis.h"
#include "engine/FftEngine.h"
#include "tools/synth/VocalSynth.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr int kPush = 1024;

struct Figures
{
    double audioSeconds = 0, pushSeconds = 0, finishSeconds = 0, cpuSeconds = 0;
    size_t frames = 0;
};

double peakMemoryMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;   // kilobytes on Linux
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

Figures run (double rate, double seconds, bool mostlySilent)
{
    using Clock = std::chrono::steady_clock;

    tv::synth::VocalTake::Options options;
    options.sampleRate = rate;
    options.seed = 7;
    tv::synth::VocalTake take (options);

    const auto total = (int64_t) (rate * seconds);
    const auto cycle = (int64_t) (10.0 * rate), spoken = (int64_t) rate;   // 1 s of speech per 10 s

    std::vector<float> left (kPush), right (kPush);
    float previous = 0.0f;

    Figures f;
    f.audioSeconds = (double) total / rate;
    tv::Analyzer analyzer;
    double cpu = 0.0;

    auto timed = [&] (auto&& call)
    {
        const double c0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        call();
        cpu += threadCpuSeconds() - c0;
        return std::chrono::duration<double> (Clock::now() - t0).count();
    };

    f.pushSeconds += timed ([&] { analyzer.prepare (rate, 2, total); });
    for (int64_t pos = 0; pos < total; pos += kPush)
    {
        const int n = (int) std::min<int64_t> (kPush, total - pos);
        take.render (left.data(), n);
        for (int i = 0; i < n; ++i)
        {
            if (mostlySilent && (pos + i) % cycle >= spoken)
                left[(size_t) i] = 0.0f;
            // The second channel: the same voice a little further off.
            right[(size_t) i] = 0.6f * left[(size_t) i] + 0.2f * previous;
            previous = left[(size_t) i];
        }
        const float* channels[] = { left.data(), right.data() };
        f.pushSeconds += timed ([&] { analyzer.push (channels, 2, n); });
    }

    std::shared_ptr<tv::AnalysisResult> result;
    f.finishSeconds = timed ([&] { result = analyzer.finish(); });
    f.frames = result->frames.size();
    f.cpuSeconds = cpu;
    return f;
}

void report (const char* name, double rate, double seconds, bool mostlySilent, int repeats, const char* target)
{
    std::vector<Figures> runs;
    for (int i = 0; i < repeats; ++i)
        runs.push_back (run (rate, seconds, mostlySilent));
    auto wall = [] (const Figures& f) { return f.pushSeconds + f.finishSeconds; };
    std::sort (runs.begin(), runs.end(), [&] (const Figures& a, const Figures& b) { return wall (a) < wall (b); });

    const Figures& best = runs.front();
    const Figures& median = runs[runs.size() / 2];
    std::printf ("%s: %.0f s of audio, %zu frames, %d runs\n", name, best.audioSeconds, best.frames, repeats);
    std::printf ("    best run:   push %.3f s + finish %.3f s = %.3f s (CPU %.3f s)\n",
                 best.pushSeconds, best.finishSeconds, wall (best), best.cpuSeconds);
    std::printf ("                %.0f x real time on one core, %.2f us per frame%s\n",
                 best.audioSeconds / wall (best), 1.0e6 * wall (best) / (double) best.frames, target);
    std::printf ("    median run: %.0f x real time, %.2f us per frame\n",
                 median.audioSeconds / wall (median), 1.0e6 * wall (median) / (double) median.frames);
    std::printf ("    peak memory of the process so far (ru_maxrss): %.1f MB\n", peakMemoryMb());
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 600.0;
    int repeats = 5;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--repeat") == 0 && i + 1 < argc)
            repeats = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: analyser_bench [--seconds S] [--repeat R] [--only 48|96|silent]\n");
            return 2;
        }
    }
    if (! (seconds > 0.0) || repeats < 1)
    {
        std::fprintf (stderr, "analyser_bench: --seconds must be above 0 and --repeat at least 1\n");
        return 2;
    }
    if (! (only.empty() || only == "48" || only == "96" || only == "silent"))
    {
        std::fprintf (stderr, "analyser_bench: --only takes 48, 96 or silent\n");
        return 2;
    }
    auto wanted = [&only] (const char* name) { return only.empty() || only == name; };

    std::printf ("Analyser benchmark: stereo captures pushed in blocks of %d samples, one thread\n", kPush);
    std::printf ("FFT engine: %s; analyser transforms %s\n", tv::FftEngine::describe().c_str(),
                 tv::FftEngine::RealForward (10).isDirect() ? "run FFTW's plan directly" : "go through juce::dsp::FFT");
    std::printf ("finish = last frame, capture levels, context features and the detector (computeScores)\n");
    std::printf ("peak memory before analysing: %.1f MB\n\n", peakMemoryMb());

    if (wanted ("48"))
        report ("48 kHz stereo speech", 48000.0, seconds, false, repeats, "   (target >= 450 x)");
    if (wanted ("96"))
        report ("96 kHz stereo speech", 96000.0, seconds, false, repeats, "   (target >= 300 x)");
    if (wanted ("silent"))
        report ("48 kHz stereo, 90% digital silence", 48000.0, seconds, true, repeats, "");
    return 0;
}
