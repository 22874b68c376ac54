// Benchmark of the main job as a whole process: writes a 10-minute 48 kHz
// stereo 24-bit take, runs `talvero-host split` on it in a child process, and
// prints how many times faster than real time it ran and its peak memory.
//
//   bench_main_job [minutes] [--rate HZ] [--float] [--keep]
//       --rate    the take's sample rate (8000 to 192000, default 48000)
//       --float   a 32-bit float take instead of 24-bit integer
//       --keep    leave the take and the stems in the temporary folder (for
//                 timing other programs on the same take)

#include "bench/BenchArguments.h"
#include "bench/TakeFile.h"
#include "bench/WholeProcess.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    // A length in minutes, a rate, --float and --keep; anything else gets the
    // usage rather than a 10-minute take written for an argument the bench did
    // not understand.
    const char* const usageText = "usage: bench_main_job [minutes] [--rate HZ] [--float] [--keep]      (default 10 minutes, 48000 Hz, 24-bit)\n";
    double minutes = 10.0, rate = 48000.0;
    int bits = 24;
    bool keep = false, haveLength = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--keep") == 0)
        {
            keep = true;
            continue;
        }
        if (std::strcmp (argv[i], "--float") == 0)
        {
            bits = 32;
            continue;
        }
        if (std::strcmp (argv[i], "--rate") == 0 && i + 1 < argc)
        {
            if (! bench::readRate (argv[++i], rate))
                return bench::usage (usageText, false);
            continue;
        }
        if (bench::isHelp (argv[i]) || haveLength || ! bench::readMinutes (argv[i], minutes))
            return bench::usage (usageText, bench::isHelp (argv[i]));
        haveLength = true;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tv-bench-main-job-", "", false);
    folder.createDirectory();
    const auto take = folder.getChildFile ("take.wav");
    bench::writeTake (take, minutes, rate, bits, 2);

    const auto run = bench::runWholeProcess (TV_HOST_PROGRAM, { "split", take.getFullPathName().toStdString(), "--quiet", "-o",
                                                                folder.getChildFile ("out").getFullPathName().toStdString() });
    const double wall = run.wallSeconds;
    const auto& usage = run.usage;

    if (keep)
        std::printf ("kept: %s\n", folder.getFullPathName().toRawUTF8());
    else
        folder.deleteRecursively();
    if (! run.succeeded())
    {
        std::fprintf (stderr, "talvero-host failed (status %d)\n", run.status);
        return 1;
    }

    const double audioSeconds = minutes * 60.0;
    std::printf ("main job (talvero-host split, whole process) on a %.1f-minute %.0f Hz stereo %s take:\n", minutes, rate,
                 bits == 32 ? "32-bit float" : "24-bit");
    std::printf ("  wall time     %.3f s\n", wall);
    std::printf ("  real time     %.1fx (target at least 100x)\n", audioSeconds / wall);
    std::printf ("  peak memory   %.1f MB (maximum resident set)\n", run.peakMegabytes());
    std::printf ("  cpu time      %.3f s user, %.3f s system\n", (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6,
                 (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6);
    return 0;
}
