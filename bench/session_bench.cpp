// Capture pipeline figures for a one-hour 48 kHz stereo selection fed in
// 1024-sample windows, as the host's analysis pass feeds it: total capture time
// against real time, the wait from the last window to the published snapshot,
// the statistics of a one-hour taught range, and peak memory against the
// capture's own size. Then the editor's actions on the captured session, each
// of which waits for the new segmentation on the message thread: a slider
// step, fixed ranges, LEARN, and the split request.
//
//   session_bench [minutes]      (default 60)

#include "bench/BenchArguments.h"
#include "engine/Calibration.h"
#include "engine/LabelExport.h"
#include "engine/Session.h"
#include "tools/synth/VocalSynth.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t)
{
    return std::chrono::duration<double> (Clock::now() - t).count();
}

// Resident set figures of this process in MiB (current and peak).
double statusMiB (const char* key)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return (double) status.fromFirstOccurrenceOf (key, false, false).trim().getLargeIntValue() / 1024.0;
}

// A minute of a vocal-like take (the second channel a little quieter), looped
// to make up the selection. Its length is a whole number of windows.
juce::AudioBuffer<float> makeLoop (double rate, int window)
{
    const int n = (int) (rate * 60.0) / window * window;
    juce::AudioBuffer<float> loop (2, n);
    tv::synth::VocalTake::Options options;
    options.sampleRate = rate;
    tv::synth::VocalTake take (options);
    take.render (loop.getWritePointer (0), n);
    loop.copyFrom (1, 0, loop, 0, 0, n);
    loop.applyGain (1, 0, n, 0.8f);
    return loop;
}
} // namespace

int main (int argc, char** argv)
{
    // The length in minutes, or the usage (atof would read "--help" or a typo
    // as 0 and run an empty capture).
    double minutes = 60.0;
    if (argc > 1 && (argc > 2 || bench::isHelp (argv[1]) || ! bench::readMinutes (argv[1], minutes)))
        return bench::usage ("usage: session_bench [minutes]      (default 60)\n", bench::isHelp (argv[1]));
    const double rate = 48000.0;
    const int window = 1024;
    const int channels = 2;
    const auto length = (int64_t) std::llround (minutes * 60.0 * rate);

    const auto loop = makeLoop (rate, window);
    const double baseMiB = statusMiB ("VmRSS:");

    tv::Session session;
    const auto start = Clock::now();
    session.beginCapture (rate, channels, length);

    const float* ptrs[2];
    for (int64_t pos = 0; pos < length; pos += window)
    {
        const int count = (int) std::min<int64_t> (window, length - pos);
        const int at = (int) (pos % loop.getNumSamples());
        ptrs[0] = loop.getReadPointer (0, at);
        ptrs[1] = loop.getReadPointer (1, at);
        session.appendCapture (ptrs, channels, count);
    }

    const auto lastWindow = Clock::now();
    session.finishCapture();
    const double finishSeconds = secondsSince (lastWindow);
    const double totalSeconds = secondsSince (start);

    const auto error = session.takeLastError();
    const auto analysis = session.analysis();
    if (analysis == nullptr || error.isNotEmpty())
    {
        std::printf ("capture refused: %s\n", error.toRawUTF8());
        return 1;
    }

    const auto statsStart = Clock::now();
    const auto stats = tv::Calibration::statsFor (*analysis, 0, analysis->numSamples);
    const double statsSeconds = secondsSince (statsStart);

    const double captureMiB = (double) length * channels * sizeof (float) / (1024.0 * 1024.0);
    const double peakMiB = statusMiB ("VmHWM:");
    const auto seg = session.segmentation();

    std::printf ("selection: %.1f min, %.0f Hz, %d channels, %d-sample windows (%lld samples per channel)\n",
                 minutes, rate, channels, window, (long long) length);
    std::printf ("capture total (begin + windows + finish): %.2f s = %.1f x real time\n",
                 totalSeconds, minutes * 60.0 / totalSeconds);
    std::printf ("  windows: %.2f s, %.2f us per window\n", totalSeconds - finishSeconds,
                 (totalSeconds - finishSeconds) * 1.0e6 / (double) ((length + window - 1) / window));
    std::printf ("wait from last window to published snapshot: %.3f s (target <= 1 s for 60 minutes) on %u processors\n",
                 finishSeconds, std::thread::hardware_concurrency());
    std::printf ("statsFor over the whole selection (%d frames used of %zu): %.3f s\n",
                 stats.frameCount, analysis->frames.size(), statsSeconds);
    std::printf ("segments: %zu (ESS %d, BREATH %d)\n", seg->segments.size(),
                 seg->count (tv::Label::ESS), seg->count (tv::Label::BREATH));
    std::printf ("memory: capture %.0f MiB; peak resident %.0f MiB (%.0f MiB before the pass) = %.2f x the capture\n",
                 captureMiB, peakMiB, baseMiB, (peakMiB - baseMiB) / captureMiB);

    // The editor's actions, in the order a user takes them.
    auto time = [] (const char* what, int count, const std::function<void (int)>& action)
    {
        const auto t = Clock::now();
        for (int i = 0; i < count; ++i)
            action (i);
        const double ms = secondsSince (t) * 1000.0;
        std::printf ("  %-60s %8.1f ms%s\n", what, ms / count, count > 1 ? " each" : "");
    };
    std::printf ("editor actions on the captured session (%zu segments now):\n", session.segmentation()->segments.size());
    time ("slider step (ESS sensitivity), no examples:", 10, [&] (int i)
          { session.updateSettings ([i] (tv::DetectionSettings& d) { d.essSensitivity = 0.3f + 0.04f * (float) i; }); });
    const int pins = 32;
    const auto spacing = length / pins;
    time ("fixed range set (teach without LEARN), 32 of them:", pins, [&] (int i)
          { session.teach (i % 2 == 0 ? tv::Label::ESS : tv::Label::BREATH, i * spacing, i * spacing + (int64_t) (0.25 * rate), false); });
    time ("LEARN (32 fixed ranges become examples):", 1, [&] (int) { session.learnFromPins(); });
    std::printf ("  similarities to the examples kept for the next segmentation: %s\n",
                 session.analysis()->memo.load (tv::AnalysisMemo::teaching) != nullptr ? "yes" : "no (worked out again each time)");
    time ("slider step (AMOUNT) with 32 examples and 32 fixed ranges:", 10, [&] (int i)
          { session.updateSettings ([i] (tv::DetectionSettings& d) { d.teachStrength = 0.4f + 0.05f * (float) i; }); });
    const auto folder = juce::File::createTempFile ("session-bench-split");
    folder.createDirectory();
    time ("split request (SPLIT):", 1, [&] (int) { tv::LabelExport::writeSplitRequest (session, folder); });
    folder.deleteRecursively();
    return 0;
}
