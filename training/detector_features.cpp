// tv_detector_features: turns generated takes into the trainer's feature file.
//
//   tv_detector_features --list takes.txt --out features.bin [--threads 4] [--margin-hops 1]
//
// Every take is analysed by the engine's own analyser, and every frame that the
// detector scores (at or above -100 dB) is written with the 338 inputs built by
// the very function the run-time scorer uses, so training and use cannot drift
// apart. A frame is labelled by the label range holding its centre sample.
// Frames whose centre lies in an ignore range of a class, or within the margin
// of an edge of that class's labels, are marked as left out of its loss. A
// frame that counts in the ESS loss, holds no label and lies in a range of the
// take's hard-negative file is marked as a hard ESS negative.

#include "engine/Detector.h"
#include "training/FeatureFile.h"
#include "training/TakeIo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tv;
using namespace tv::training;

struct TakeResult
{
    std::vector<FeatureRecord> records;
    std::string error;
};

void featuresOfTake (const std::string& path, uint32_t index, int marginHops, TakeResult& out)
{
    Take take;
    if (! loadTake (path, take, out.error))
        return;
    const auto analysis = analyse (take);
    if (analysis == nullptr)
    {
        out.error = "no analysis for " + path;
        return;
    }
    const int64_t margin = static_cast<int64_t> (marginHops) * analysis->hop;
    const uint8_t family = familyOf (*analysis);
    for (size_t i = 0; i < analysis->frames.size(); ++i)
    {
        if (analysis->frames[i].energyDb < detector::minScoredEnergyDb)
            continue;
        FeatureRecord r;
        detector::buildInputs (*analysis, i, r.inputs);
        const int64_t centre = frameCentre (*analysis, i);
        r.take = index;
        r.label = classAt (take.labels, centre);
        r.essUse = ! inRangeOf (take.ignores, classEss, centre) && distanceToEdge (take.labels, classEss, centre) >= margin;
        if (r.essUse != 0 && r.label == classNone && inRangeOf (take.hard, classEss, centre))
            r.essUse = essHardNegative;
        r.breathUse = ! inRangeOf (take.ignores, classBreath, centre) && distanceToEdge (take.labels, classBreath, centre) >= margin;
        r.family = family;
        out.records.push_back (r);
    }
}

int usage()
{
    std::fprintf (stderr, "usage: tv_detector_features --list takes.txt --out features.bin [--threads N] [--margin-hops N]\n");
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::string listPath, outPath;
    int threads = 4, marginHops = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--list" && hasValue) listPath = argv[++i];
        else if (a == "--out" && hasValue) outPath = argv[++i];
        else if (a == "--threads" && hasValue) threads = std::max (1, std::atoi (argv[++i]));
        else if (a == "--margin-hops" && hasValue) marginHops = std::max (0, std::atoi (argv[++i]));
        else return usage();
    }
    if (listPath.empty() || outPath.empty())
        return usage();

    const auto takes = readList (listPath);
    if (takes.empty())
    {
        std::fprintf (stderr, "no takes listed in %s\n", listPath.c_str());
        return 1;
    }
    std::FILE* out = std::fopen (outPath.c_str(), "wb");
    if (out == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    FeatureHeader header {};
    std::copy (featureMagic, featureMagic + 8, header.magic);
    header.numInputs = DetectorWeights::numInputs;
    header.recordSize = sizeof (FeatureRecord);
    bool ok = std::fwrite (&header, sizeof header, 1, out) == 1;

    // Takes are analysed in parallel batches and written in list order.
    size_t counts[3] = {}, familyCounts[4] = {};
    const size_t batch = static_cast<size_t> (threads) * 4;
    for (size_t first = 0; ok && first < takes.size(); first += batch)
    {
        const size_t count = std::min (batch, takes.size() - first);
        std::vector<TakeResult> results (count);
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back ([&]
            {
                for (size_t i; (i = next++) < count;)
                    featuresOfTake (takes[first + i], static_cast<uint32_t> (first + i), marginHops, results[i]);
            });
        for (auto& th : pool)
            th.join();
        for (auto& r : results)
        {
            if (! r.error.empty())
            {
                std::fprintf (stderr, "%s\n", r.error.c_str());
                ok = false;
                break;
            }
            for (const auto& rec : r.records)
            {
                ++counts[rec.label];
                ++familyCounts[rec.family];
            }
            ok = r.records.empty() || std::fwrite (r.records.data(), sizeof (FeatureRecord), r.records.size(), out) == r.records.size();
        }
    }
    ok = std::fclose (out) == 0 && ok;
    if (! ok)
    {
        std::fprintf (stderr, "writing %s failed\n", outPath.c_str());
        std::remove (outPath.c_str());
        return 1;
    }
    std::printf ("%zu takes: %zu frames (%zu ESS, %zu BREATH); frame sizes 1024/2048/4096: %zu/%zu/%zu, "
                 "of the 1024 below 44.1 kHz: %zu\n",
                 takes.size(), counts[0] + counts[1] + counts[2], counts[1], counts[2],
                 familyCounts[0] + familyCounts[lowRateFamily], familyCounts[1], familyCounts[2], familyCounts[lowRateFamily]);
    return 0;
}
