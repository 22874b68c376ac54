// Benchmark of the main job as a whole process: writes a 10-minute 48 kHz
// stereo 24-bit take, runs `talvero-host split` on it in a child process, and
// prints how many times faster than real time it ran and its peak memory.
//
//   bench_main_job [minutes] [--keep]

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A sung-and-spoken-like take: vowels of varying pitch and length, sibilant hiss
// bursts, breaths and pauses, on a quiet noise floor; the right channel is a
// slightly quieter and delayed copy.
void writeTake (const juce::File& file, double minutes)
{
    const double rate = 48000.0;
    const auto total = (int64_t) std::llround (minutes * 60.0 * rate);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
    stream.release();

    juce::Random random (2024);
    const int block = 48000;
    juce::AudioBuffer<float> audio (2, block);
    int64_t pos = 0;
    int kind = 0;
    int64_t kindEnd = 0;
    double f0 = 150.0, phase = 0.0, hissPrev = 0.0, low = 0.0;
    float delayLine[64] = {};
    int delayAt = 0;
    while (pos < total)
    {
        const int n = (int) std::min<int64_t> (block, total - pos);
        for (int i = 0; i < n; ++i, ++pos)
        {
            if (pos >= kindEnd)
            {
                const int r = random.nextInt (10);
                kind = r < 6 ? 0 : r < 8 ? 1 : r < 9 ? 2 : 3;   // vowel, hiss, breath, pause
                const double seconds = kind == 0 ? 0.15 + random.nextDouble() * 0.6
                                     : kind == 1 ? 0.06 + random.nextDouble() * 0.15
                                     : kind == 2 ? 0.2 + random.nextDouble() * 0.3
                                                 : 0.1 + random.nextDouble() * 0.4;
                kindEnd = pos + (int64_t) (seconds * rate);
                f0 = 110.0 + random.nextDouble() * 160.0;
            }
            const double white = random.nextDouble() * 2.0 - 1.0;
            double v = 0.0002 * white;
            if (kind == 0)
            {
                phase += 2.0 * M_PI * f0 * (1.0 + 0.01 * std::sin (pos * 2.0 * M_PI * 5.0 / rate)) / rate;
                for (int h = 1; h <= 10; ++h)
                    v += 0.2 / h * std::sin (h * phase);
            }
            else if (kind == 1)
            {
                v += 0.25 * (white - hissPrev);
            }
            else if (kind == 2)
            {
                low += 0.04 * (white - low);
                v += 0.5 * low;
            }
            hissPrev = white;
            audio.setSample (0, i, (float) v);
            audio.setSample (1, i, 0.8f * delayLine[delayAt]);
            delayLine[delayAt] = (float) v;
            delayAt = (delayAt + 1) % 64;
        }
        writer->writeFromAudioSampleBuffer (audio, 0, n);
    }
}
} // namespace

int main (int argc, char** argv)
{
    double minutes = 10.0;
    bool keep = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--keep")
            keep = true;
        else if (a.getDoubleValue() > 0.0)
            minutes = a.getDoubleValue();
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tv-bench-main-job-", "", false);
    folder.createDirectory();
    const auto take = folder.getChildFile ("take.wav");
    writeTake (take, minutes);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        const juce::String out = folder.getChildFile ("out").getFullPathName();
        execl (TV_HOST_PROGRAM, TV_HOST_PROGRAM, "split", take.getFullPathName().toRawUTF8(), "--quiet", "-o", out.toRawUTF8(),
               (char*) nullptr);
        _exit (127);
    }
    int status = 0;
    struct rusage usage {};
    wait4 (child, &status, 0, &usage);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (! keep)
        folder.deleteRecursively();
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "talvero-host failed (status %d)\n", status);
        return 1;
    }

    const double audioSeconds = minutes * 60.0;
    std::printf ("main job (talvero-host split, whole process) on a %.1f-minute 48 kHz stereo 24-bit take:\n", minutes);
    std::printf ("  wall time     %.3f s\n", wall);
    std::printf ("  real time     %.1fx (target at least 100x)\n", audioSeconds / wall);
    std::printf ("  peak memory   %.1f MB (maximum resident set)\n", (double) usage.ru_maxrss / 1024.0);
    std::printf ("  cpu time      %.3f s user, %.3f s system\n", (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6,
                 (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6);
    return 0;
}
