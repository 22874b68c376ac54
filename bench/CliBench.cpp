// Benchmark of talvero-cli's segment and render as whole processes on long
// mono takes: for each length it writes a 48 kHz (or the given rate) mono
// 24-bit take, runs `talvero-cli segment` and `talvero-cli render --stem ess`
// on it in child processes, and prints each one's wall time, multiple of real
// time and peak memory. Given two or more lengths it also prints how much the
// peak memory grows per sample of take between the shortest and the longest.
//
//   bench_cli [minutes ...] [--rate HZ] [--keep]
//       (default 60 minutes; e.g. `bench_cli 15 30 60` for the growth)
//       --rate    the takes' sample rate (8000 to 192000, default 48000)
//       --keep    leave the takes and the rendered stems in the temporary folder

#include "bench/BenchArguments.h"
#include "bench/TakeFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Run
{
    double wallSeconds = 0.0;
    double peakMegabytes = 0.0;
    bool ok = false;
};

// Runs talvero-cli with the arguments, its standard output thrown away.
Run runCli (const std::vector<juce::String>& args)
{
    std::vector<const char*> argv { TV_CLI_PROGRAM };
    for (const auto& a : args)
        argv.push_back (a.toRawUTF8());
    argv.push_back (nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        const int devNull = ::open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2 (devNull, 1);
        execv (TV_CLI_PROGRAM, const_cast<char* const*> (argv.data()));
        _exit (127);
    }
    int status = 0;
    struct rusage usage {};
    wait4 (child, &status, 0, &usage);

    Run run;
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    run.peakMegabytes = (double) usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usageText = "usage: bench_cli [minutes ...] [--rate HZ] [--keep]      (default 60 minutes, 48000 Hz)\n";
    std::vector<double> lengths;
    double rate = 48000.0;
    bool keep = false;
    for (int i = 1; i < argc; ++i)
    {
        double minutes = 0.0;
        if (std::strcmp (argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp (argv[i], "--rate") == 0 && i + 1 < argc)
        {
            if (! bench::readRate (argv[++i], rate))
                return bench::usage (usageText, false);
        }
        else if (! bench::isHelp (argv[i]) && bench::readMinutes (argv[i], minutes))
            lengths.push_back (minutes);
        else
            return bench::usage (usageText, bench::isHelp (argv[i]));
    }
    if (lengths.empty())
        lengths.push_back (60.0);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tv-bench-cli-", "", false);
    folder.createDirectory();

    struct Row { double minutes; Run segment, render; };
    std::vector<Row> rows;
    bool ok = true;
    std::printf ("talvero-cli (whole process) on mono %.0f Hz 24-bit takes:\n", rate);
    std::printf ("  %8s  %-8s  %9s  %9s  %12s\n", "minutes", "command", "wall s", "x real", "peak MB");
    for (const double minutes : lengths)
    {
        const auto take = folder.getChildFile ("take-" + juce::String (minutes) + ".wav");
        bench::writeTake (take, minutes, rate, 24, 1);
        const auto path = take.getFullPathName();
        Row row { minutes, runCli ({ "segment", path }),
                  runCli ({ "render", path, "--stem", "ess", "-o", folder.getChildFile ("ess-" + juce::String (minutes) + ".wav").getFullPathName() }) };
        for (const auto& [name, run] : { std::pair<const char*, const Run&> { "segment", row.segment }, { "render", row.render } })
        {
            std::printf ("  %8.1f  %-8s  %9.3f  %9.1f  %12.1f%s\n", minutes, name, run.wallSeconds, minutes * 60.0 / run.wallSeconds,
                         run.peakMegabytes, run.ok ? "" : "  (failed)");
            ok = ok && run.ok;
        }
        std::fflush (stdout);
        rows.push_back (row);
        if (! keep)
            take.deleteFile();
    }

    if (rows.size() >= 2)
    {
        const auto& a = rows.front();
        const auto& b = rows.back();
        const double samples = (b.minutes - a.minutes) * 60.0 * rate;
        const auto perSample = [samples] (double from, double to) { return (to - from) * 1024.0 * 1024.0 / samples; };
        std::printf ("  peak memory growth from %.1f to %.1f minutes: segment %.2f, render %.2f bytes per sample of take\n",
                     a.minutes, b.minutes, perSample (a.segment.peakMegabytes, b.segment.peakMegabytes),
                     perSample (a.render.peakMegabytes, b.render.peakMegabytes));
    }

    if (keep)
        std::printf ("kept: %s\n", folder.getFullPathName().toRawUTF8());
    else
        folder.deleteRecursively();
    if (! ok)
    {
        std::fprintf (stderr, "talvero-cli failed\n");
        return 1;
    }
    return 0;
}
