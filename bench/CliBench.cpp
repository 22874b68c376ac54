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
#include "bench/WholeProcess.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs talvero-cli with the arguments, its standard output thrown away.
bench::WholeProcess runCli (const std::vector<std::string>& args)
{
    return bench::runWholeProcess (TV_CLI_PROGRAM, args, true);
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

    struct Row { double minutes; bench::WholeProcess segment, render; };
    std::vector<Row> rows;
    bool ok = true;
    std::printf ("talvero-cli (whole process) on mono %.0f Hz 24-bit takes:\n", rate);
    std::printf ("  %8s  %-8s  %9s  %9s  %12s\n", "minutes", "command", "wall s", "x real", "peak MB");
    for (const double minutes : lengths)
    {
        const auto take = folder.getChildFile ("take-" + juce::String (minutes) + ".wav");
        bench::writeTake (take, minutes, rate, 24, 1);
        const auto path = take.getFullPathName().toStdString();
        Row row { minutes, runCli ({ "segment", path }),
                  runCli ({ "render", path, "--stem", "ess", "-o", folder.getChildFile ("ess-" + juce::String (minutes) + ".wav").getFullPathName().toStdString() }) };
        for (const auto& [name, run] : { std::pair<const char*, const bench::WholeProcess&> { "segment", row.segment }, { "render", row.render } })
        {
            std::printf ("  %8.1f  %-8s  %9.3f  %9.1f  %12.1f%s\n", minutes, name, run.wallSeconds, minutes * 60.0 / run.wallSeconds,
                         run.peakMegabytes(), run.succeeded() ? "" : "  (failed)");
            ok = ok && run.succeeded();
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
                     a.minutes, b.minutes, perSample (a.segment.peakMegabytes(), b.segment.peakMegabytes()),
                     perSample (a.render.peakMegabytes(), b.render.peakMegabytes()));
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
