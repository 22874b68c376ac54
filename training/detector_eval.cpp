// tv_detector_eval: measures the compiled-in detector on held-out takes and
// checks it on real recorded voice. Prints figures; passes no judgement.
//
//   tv_detector_eval --list work/test/takes.txt [--real /usr/share/sounds/alsa] [--threads 4]
//   tv_detector_eval --source flite=work/test/flite/takes.txt --source ... [--threads 4]
//
// With --list it prints every figure below for one set of takes; with one
// --source per left-out source it prints, per source, what matters most for
// voices the detector never heard: frame and event precision and recall
// through the segmentation at default settings, the median start and end
// error of ESS regions, and false BREATH regions per minute in takes without
// breaths.
//
// Frame level: every scored frame is a detection when its score lies above the
// threshold of the sensitivity (0.8022 at the default 0.5); a frame counts for a
// class unless it lies where that class's loss ignores it (f and theta for ESS,
// breath tails for BREATH, one hop around every label edge).
// Event level: a labelled range is found when a detected run overlaps it; a
// detected run is right when it overlaps a labelled range of its class (runs
// lying wholly in ignored ranges are not counted).
// Segmentation: the full segmentation at default settings (and at other
// sensitivities), read at the frame centres and as regions.
// Baseline: simple rules on the same analysis frames, their thresholds tuned on
// the held-out takes themselves for the best F1 (so the comparison favours them).

#include "engine/Analysis.h"
#include "engine/Detector.h"
#include "engine/Segmentation.h"
#include "training/EvalCounts.h"
#include "training/FeatureFile.h"
#include "training/Metrics.h"
#include "training/TakeIo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tv;
using namespace tv::training;

const uint8_t classes[2] = { classEss, classBreath };
const char* className (int c) { return c == 0 ? "ESS" : "BREATH"; }

// One held-out take after analysis.
struct Evaluated
{
    Take take;
    std::shared_ptr<AnalysisResult> analysis;
    std::shared_ptr<const Segmentation> segmentation;   // default settings
    std::string error;
};

// Thin wrappers that take the class by its index (0 ESS, 1 BREATH) and the take.
Counts frameCounts (const Evaluated& e, int c, const std::function<bool (size_t)>& detected, bool aboveGateOnly = false)
{
    return training::frameCounts (e.take, *e.analysis, classes[c], detected, aboveGateOnly);
}

EventCounts eventCounts (const Evaluated& e, int c, const std::vector<SampleRange>& runs)
{
    return training::eventCounts (e.take.labels, e.take.ignores, classes[c], runs);
}

std::vector<SampleRange> segmentRuns (const Segmentation& s, int c) { return training::segmentRuns (s, classes[c]); }

// Frame-level counts from a segmentation: the label of the segment holding
// each frame's centre.
Counts segmentCounts (const Evaluated& e, const Segmentation& s, int c)
{
    return segmentationCounts (e.take, *e.analysis, s, classes[c]);
}

bool scored (const AnalysisResult& a, size_t i) { return a.frames[i].energyDb >= detector::minScoredEnergyDb; }

// 0: rates below 44.1 kHz (frame size 1024 over a longer time), then the three
// frame-size families, in the order they are printed.
int rateGroup (const AnalysisResult& a)
{
    const uint8_t family = familyOf (a);
    return family == lowRateFamily ? 0 : family + 1;
}

// ----------------------------------------------------------------------------- the simple rules

struct EssRule
{
    float hfRatioDb = 0.0f;
    bool operator() (const AnalysisResult& a, size_t i) const
    {
        const auto& f = a.frames[i];
        return scored (a, i) && f.energyDb > a.noiseFloorDb + 6.0f && f.hfRatioDb > hfRatioDb;
    }
};

struct BreathRule
{
    float belowVoiceDb = 12.0f;   // at least this far below the local voice level
    float awayMs = 40.0f;         // at least this far from voiced frames on both sides
    float maxHfRatioDb = 0.0f;    // not sibilant
    bool operator() (const AnalysisResult& a, size_t i) const
    {
        const auto& f = a.frames[i];
        return scored (a, i) && f.energyDb > a.noiseFloorDb + 6.0f && f.energyDb < f.localVoiceLevelDb - belowVoiceDb
            && f.periodicity < 0.6f && f.msSinceVoiced > awayMs && f.msUntilVoiced > awayMs && f.hfRatioDb < maxHfRatioDb;
    }
};

// ----------------------------------------------------------------------------- printing

void printCounts (const char* what, const Counts& c)
{
    std::printf ("  %-44s precision %.4f  recall %.4f  F1 %.4f\n", what, c.precision(), c.recall(), c.f1());
}

void printEvents (const char* what, const EventCounts& c)
{
    std::printf ("  %-44s precision %.4f  recall %.4f  (%0.f of %.0f labelled found, %.0f of %.0f detected right)\n",
                 what, c.precision(), c.recall(), c.found, c.labelled, c.right, c.detected);
}

// The input statistics behind the compiled tables, next to the reference rows
// of the original model and to the held-out frames at frame size 1024 alone
// (band levels read about 6 and 12 dB higher at 2048 and 4096, so the mixed
// families widen our deviations).
void printInputStatistics (const std::vector<Evaluated>& takes)
{
    struct Row { int k; float mean, sd; };
    const Row rows[] = { { 0, -15.35f, 17.26f }, { 1, -13.39f, 16.60f }, { 2, 39.83f, 17.81f }, { 3, 47.16f, 7.69f },
                         { 10, 2.872f, 0.390f }, { 11, 0.051f, 0.094f }, { 12, 0.782f, 0.290f }, { 14, 0.634f, 0.317f },
                         { 18, -20.37f, 12.61f }, { 19, 5.059f, 2.126f } };
    std::vector<double> sum (DetectorWeights::numInputs, 0.0), sumSq (DetectorWeights::numInputs, 0.0);
    double n = 0;
    float x[DetectorWeights::numInputs];
    for (const auto& e : takes)
    {
        if (rateGroup (*e.analysis) != 1)
            continue;
        for (size_t i = 0; i < e.analysis->frames.size(); ++i)
        {
            if (! scored (*e.analysis, i))
                continue;
            detector::buildInputs (*e.analysis, i, x);
            for (int k = 0; k < DetectorWeights::numInputs; ++k)
            {
                sum[static_cast<size_t> (k)] += x[k];
                sumSq[static_cast<size_t> (k)] += static_cast<double> (x[k]) * x[k];
            }
            n += 1;
        }
    }
    std::printf ("\nInput statistics: reference rows of the original model, the compiled tables (all training\n"
                 "frames), and the held-out frames at frame size 1024\n");
    std::printf ("  input   reference mean / sd     tables mean / sd      held-out 1024 mean / sd\n");
    for (const Row& r : rows)
    {
        const double mean = n > 0 ? sum[static_cast<size_t> (r.k)] / n : 0.0;
        const double sd = n > 0 ? std::sqrt (std::max (0.0, sumSq[static_cast<size_t> (r.k)] / n - mean * mean)) : 0.0;
        std::printf ("  %5d   %9.3f / %7.3f     %9.3f / %7.3f     %9.3f / %7.3f\n", r.k, static_cast<double> (r.mean),
                     static_cast<double> (r.sd), static_cast<double> (DetectorWeights::mu[r.k]),
                     static_cast<double> (DetectorWeights::sd[r.k]), mean, sd);
    }
}

// ----------------------------------------------------------------------------- per source

void printSourceSummary (const std::string& name, const std::vector<Evaluated>& takes)
{
    double seconds = 0;
    FalseRegions falseBreaths;
    for (const auto& e : takes)
    {
        const double s = static_cast<double> (e.analysis->numSamples) / e.analysis->sampleRate;
        seconds += s;
        falseBreaths.add (e.take.labels, classBreath, segmentRuns (*e.segmentation, 1).size(), s);
    }
    std::printf ("\nSource %s: %zu takes, %.0f s\n", name.c_str(), takes.size(), seconds);
    for (int c = 0; c < 2; ++c)
    {
        Counts seg;
        EventCounts events;
        for (const auto& e : takes)
        {
            seg += segmentCounts (e, *e.segmentation, c);
            events += eventCounts (e, c, segmentRuns (*e.segmentation, c));
        }
        if (events.labelled == 0)
        {
            std::printf ("  %-6s no labelled %s in these takes\n", className (c), className (c));
            continue;
        }
        std::printf ("  %-6s frames  precision %.3f  recall %.3f  F1 %.3f   events  precision %.3f  recall %.3f\n",
                     className (c), seg.precision(), seg.recall(), seg.f1(), events.precision(), events.recall());
    }
    std::vector<double> starts, ends;
    for (const auto& e : takes)
        edgeErrors (e.take.labels, classEss, segmentRuns (*e.segmentation, 0), e.analysis->sampleRate, starts, ends);
    std::vector<double> absStarts, absEnds;
    for (double v : starts) absStarts.push_back (std::fabs (v));
    for (double v : ends) absEnds.push_back (std::fabs (v));
    std::printf ("  ESS region edges (%zu regions matched one to one): median start error %+.1f ms (|%.1f| ms), "
                 "median end error %+.1f ms (|%.1f| ms)\n", starts.size(), median (starts), median (absStarts),
                 median (ends), median (absEnds));
    if (falseBreaths.takes > 0)
        std::printf ("  false BREATH regions in %zu takes without breaths (%.0f s): %.0f, %.2f a minute\n",
                     falseBreaths.takes, falseBreaths.seconds, falseBreaths.regions, falseBreaths.perMinute());
}

// ----------------------------------------------------------------------------- real voice

void checkRealVoice (const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir (folder.c_str()))
    {
        while (const dirent* entry = readdir (dir))
        {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr (name.size() - 4) == ".wav")
                files.push_back (folder + "/" + name);
        }
        closedir (dir);
    }
    std::sort (files.begin(), files.end());
    std::printf ("\nReal voice (%s): %zu files\n", folder.c_str(), files.size());
    if (files.empty())
    {
        std::printf ("  none found (package alsa-utils)\n");
        return;
    }
    const float t = thresholdFor (0.5f);
    for (const auto& path : files)
    {
        Take take;
        std::string error;
        if (! loadAudio (path, take, error))
        {
            std::printf ("  %s: %s\n", path.c_str(), error.c_str());
            continue;
        }
        const auto a = analyse (take);
        const auto seg = segmentAnalysis (*a, DetectionSettings(), nullptr);
        // Voiced speech: frames between voiced frames less than 60 ms apart.
        auto inVoiced = [&] (size_t i) { return a->frames[i].msSinceVoiced + a->frames[i].msUntilVoiced < 60.0f; };
        double essVoiced = 0, essVoicedMax = 0;
        size_t voiced = 0, breathInVoiced = 0;
        for (size_t i = 0; i < a->frames.size(); ++i)
        {
            const auto& f = a->frames[i];
            if (f.msSinceVoiced == 0.0f)
            {
                essVoiced += f.essScore;
                essVoicedMax = std::max (essVoicedMax, static_cast<double> (f.essScore));
                ++voiced;
            }
            if (inVoiced (i) && seg->labelAt (frameCentre (*a, i)) == Label::BREATH)
                ++breathInVoiced;
        }
        const auto slash = path.find_last_of ('/');
        std::printf ("  %s: %.2f s, voice level %.1f dB, noise floor %.1f dB, %zu voiced frames (mean ESS score %.3f, max %.3f), "
                     "%zu frames inside voiced speech segmented as BREATH\n",
                     path.substr (slash + 1).c_str(), static_cast<double> (a->numSamples) / a->sampleRate,
                     static_cast<double> (a->voiceLevelDb), static_cast<double> (a->noiseFloorDb), voiced,
                     voiced > 0 ? essVoiced / static_cast<double> (voiced) : 0.0, essVoicedMax, breathInVoiced);
        for (int c = 0; c < 2; ++c)
        {
            const auto runs = frameRuns (*a, [&] (size_t i) { return scored (*a, i) && (c == 0 ? a->frames[i].essScore : a->frames[i].breathScore) > t; });
            std::printf ("    %-6s frames above %.3f:", className (c), static_cast<double> (t));
            for (const auto& r : runs)
            {
                float peak = 0.0f, hf = -120.0f;
                for (size_t i = 0; i < a->frames.size(); ++i)
                    if (frameCentre (*a, i) >= r.first && frameCentre (*a, i) < r.second)
                    {
                        peak = std::max (peak, c == 0 ? a->frames[i].essScore : a->frames[i].breathScore);
                        hf = std::max (hf, a->frames[i].hfRatioDb);
                    }
                std::printf (" %.3f-%.3f s (peak %.2f, HF ratio %.0f dB)", static_cast<double> (r.first) / a->sampleRate,
                             static_cast<double> (r.second) / a->sampleRate, static_cast<double> (peak), static_cast<double> (hf));
            }
            std::printf ("%s\n", runs.empty() ? " none" : "");
            std::printf ("    %-6s regions at default settings:", className (c));
            const auto regions = segmentRuns (*seg, c);
            for (const auto& r : regions)
                std::printf (" %.3f-%.3f s", static_cast<double> (r.first) / a->sampleRate, static_cast<double> (r.second) / a->sampleRate);
            std::printf ("%s\n", regions.empty() ? " none" : "");
        }
    }
}

// Per-frame figures of one file, to look at what the detector does where.
int printFrames (const std::string& path)
{
    Take take;
    std::string error;
    if (! loadAudio (path, take, error))
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto a = analyse (take);
    const auto seg = segmentAnalysis (*a, DetectionSettings(), nullptr);
    std::printf ("time_s  energyDb  vsLocalDb  periodicity  cepstral  hfRatioDb  msSince  msUntil  ess    breath  region\n");
    for (size_t i = 0; i < a->frames.size(); ++i)
    {
        const auto& f = a->frames[i];
        std::printf ("%6.3f  %8.1f  %9.1f  %11.2f  %8.2f  %9.1f  %7.0f  %7.0f  %.3f  %.3f   %s\n",
                     static_cast<double> (frameCentre (*a, i)) / a->sampleRate, static_cast<double> (f.energyDb),
                     static_cast<double> (f.energyDb - f.localVoiceLevelDb), static_cast<double> (f.periodicity),
                     static_cast<double> (f.cepstralPeak), static_cast<double> (f.hfRatioDb), static_cast<double> (f.msSinceVoiced),
                     static_cast<double> (f.msUntilVoiced), static_cast<double> (f.essScore), static_cast<double> (f.breathScore),
                     labelName (seg->labelAt (frameCentre (*a, i))));
    }
    return 0;
}

// Loads and analyses the takes of a list, segmenting each at default settings.
bool loadAll (const std::vector<std::string>& paths, int threads, std::vector<Evaluated>& takes)
{
    takes.assign (paths.size(), Evaluated());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&]
        {
            for (size_t i; (i = next++) < paths.size();)
            {
                auto& e = takes[i];
                if (! loadTake (paths[i], e.take, e.error))
                    continue;
                e.analysis = analyse (e.take);
                e.segmentation = segmentAnalysis (*e.analysis, DetectionSettings(), nullptr);
            }
        });
    for (auto& th : pool)
        th.join();
    for (const auto& e : takes)
        if (! e.error.empty())
        {
            std::fprintf (stderr, "%s\n", e.error.c_str());
            return false;
        }
    return true;
}

int usage()
{
    std::fprintf (stderr, "usage: tv_detector_eval --list takes.txt [--real FOLDER] [--threads N]\n"
                          "       tv_detector_eval --source NAME=takes.txt [--source NAME=takes.txt..] [--real FOLDER] [--threads N]\n"
                          "       tv_detector_eval --frames FILE.wav\n");
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::string listPath, realFolder = "/usr/share/sounds/alsa";
    std::vector<std::pair<std::string, std::string>> sourceLists;
    int threads = 4;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--list" && hasValue) listPath = argv[++i];
        else if (a == "--real" && hasValue) realFolder = argv[++i];
        else if (a == "--threads" && hasValue) threads = std::max (1, std::atoi (argv[++i]));
        else if (a == "--frames" && hasValue) return printFrames (argv[++i]);
        else if (a == "--source" && hasValue)
        {
            const std::string v = argv[++i];
            const auto eq = v.find ('=');
            if (eq == std::string::npos || eq == 0)
                return usage();
            sourceLists.emplace_back (v.substr (0, eq), v.substr (eq + 1));
        }
        else return usage();
    }
    if (! sourceLists.empty() && listPath.empty())
    {
        std::vector<Evaluated> all;
        for (const auto& [name, path] : sourceLists)
        {
            const auto paths = readList (path);
            std::vector<Evaluated> takes;
            if (paths.empty() || ! loadAll (paths, threads, takes))
            {
                std::fprintf (stderr, "no takes read from %s\n", path.c_str());
                return 1;
            }
            printSourceSummary (name, takes);
            std::fflush (stdout);
            all.insert (all.end(), std::make_move_iterator (takes.begin()), std::make_move_iterator (takes.end()));
        }
        printInputStatistics (all);
        if (! realFolder.empty())
            checkRealVoice (realFolder);
        return 0;
    }
    if (listPath.empty())
        return usage();
    const auto paths = readList (listPath);
    if (paths.empty())
    {
        std::fprintf (stderr, "no takes listed in %s\n", listPath.c_str());
        return 1;
    }

    std::vector<Evaluated> takes;
    if (! loadAll (paths, threads, takes))
        return 1;
    size_t frames = 0, rates[4] = {};
    double seconds = 0;
    for (const auto& e : takes)
    {
        frames += e.analysis->frames.size();
        seconds += static_cast<double> (e.analysis->numSamples) / e.analysis->sampleRate;
        rates[rateGroup (*e.analysis)] += 1;
    }
    std::printf ("Held-out takes: %zu (%.0f s, %zu frames; below 44.1 kHz: %zu, frame sizes 1024/2048/4096: %zu/%zu/%zu takes)\n",
                 takes.size(), seconds, frames, rates[0], rates[1], rates[2], rates[3]);

    const float t = thresholdFor (0.5f);
    for (int c = 0; c < 2; ++c)
    {
        auto score = [c] (const AnalysisResult& a, size_t i) { return c == 0 ? a.frames[i].essScore : a.frames[i].breathScore; };
        std::printf ("\n%s\n", className (c));

        Counts model, byFamily[4];
        EventCounts modelEvents;
        for (const auto& e : takes)
        {
            const auto& a = *e.analysis;
            auto det = [&] (size_t i) { return scored (a, i) && score (a, i) > t; };
            const Counts fc = frameCounts (e, c, det);
            model += fc;
            byFamily[rateGroup (a)] += fc;
            modelEvents += eventCounts (e, c, frameRuns (a, det));
        }
        char line[96];
        std::snprintf (line, sizeof line, "detector, frames, threshold %.4f", static_cast<double> (t));
        printCounts (line, model);
        printEvents ("detector, events", modelEvents);
        const char* familyNames[4] = { "  frame size 1024 (16 to 32 kHz)", "  frame size 1024 (44.1/48 kHz)",
                                       "  frame size 2048 (88.2/96 kHz)", "  frame size 4096 (176.4/192 kHz)" };
        for (int f = 0; f < 4; ++f)
            printCounts (familyNames[f], byFamily[f]);
        for (float s : { 0.0f, 0.25f, 0.75f, 1.0f })
        {
            Counts sc;
            for (const auto& e : takes)
                sc += frameCounts (e, c, [&] (size_t i) { return scored (*e.analysis, i) && score (*e.analysis, i) > thresholdFor (s); });
            std::snprintf (line, sizeof line, "  sensitivity %.2f (threshold %.4f)", static_cast<double> (s), static_cast<double> (thresholdFor (s)));
            printCounts (line, sc);
        }

        // Through the full segmentation: default settings, then both
        // sensitivities moved together.
        Counts seg;
        EventCounts segEvents;
        for (const auto& e : takes)
        {
            seg += segmentCounts (e, *e.segmentation, c);
            segEvents += eventCounts (e, c, segmentRuns (*e.segmentation, c));
        }
        printCounts ("segmentation (default settings), frames", seg);
        {
            // Regions reaching into silence are harmless (breath snapping moves
            // edges out to the quietest point on purpose): the same count
            // without the frames at or below the noise gate.
            Counts audible;
            for (const auto& e : takes)
                audible += frameCounts (e, c, [&] (size_t i)
                {
                    return static_cast<uint8_t> (e.segmentation->labelAt (frameCentre (*e.analysis, i))) == classes[c];
                }, true);
            printCounts ("  frames above the noise gate only", audible);
        }
        printEvents ("segmentation (default settings), events", segEvents);
        if (c == 1)
        {
            // Breath snapping moves region edges outward to the quietest point,
            // past the labelled breath: the same without it, for comparison.
            DetectionSettings noSnap;
            noSnap.breathSnap = false;
            Counts sc;
            for (const auto& e : takes)
                sc += segmentCounts (e, *segmentAnalysis (*e.analysis, noSnap, nullptr), c);
            printCounts ("  without breath snapping, frames", sc);
        }
        for (float s : { 0.0f, 0.25f, 0.75f, 1.0f })
        {
            DetectionSettings settings;
            settings.essSensitivity = settings.breathSensitivity = s;
            Counts sc;
            for (const auto& e : takes)
                sc += segmentCounts (e, *segmentAnalysis (*e.analysis, settings, nullptr), c);
            std::snprintf (line, sizeof line, "  segmentation, sensitivity %.2f", static_cast<double> (s));
            printCounts (line, sc);
        }

        // The rule, tuned on these very takes.
        Counts bestRule;
        EventCounts bestRuleEvents;
        std::string bestName;
        std::vector<std::function<bool (const AnalysisResult&, size_t)>> rules;
        std::vector<std::string> names;
        if (c == 0)
            for (float hf = -20.0f; hf <= 10.0f; hf += 1.0f)
            {
                rules.push_back (EssRule { hf });
                names.push_back ("HF ratio > " + std::to_string (static_cast<int> (hf)) + " dB above gate");
            }
        else
            for (float below : { 6.0f, 10.0f, 14.0f, 18.0f, 22.0f, 26.0f })
                for (float away : { 20.0f, 40.0f, 80.0f, 150.0f })
                    for (float hf : { -10.0f, -5.0f, 0.0f, 5.0f })
                    {
                        rules.push_back (BreathRule { below, away, hf });
                        names.push_back ("unvoiced, " + std::to_string (static_cast<int> (below)) + " dB under voice, "
                                         + std::to_string (static_cast<int> (away)) + " ms from voicing, HF ratio < "
                                         + std::to_string (static_cast<int> (hf)) + " dB");
                    }
        for (size_t r = 0; r < rules.size(); ++r)
        {
            Counts rc;
            EventCounts re;
            for (const auto& e : takes)
            {
                auto det = [&] (size_t i) { return rules[r] (*e.analysis, i); };
                rc += frameCounts (e, c, det);
                re += eventCounts (e, c, frameRuns (*e.analysis, det));
            }
            if (rc.f1() > bestRule.f1())
            {
                bestRule = rc;
                bestRuleEvents = re;
                bestName = names[r];
            }
        }
        std::printf ("  rule-based baseline, best of %zu settings on this data: %s\n", rules.size(), bestName.c_str());
        printCounts ("rule-based baseline, frames", bestRule);
        printEvents ("rule-based baseline, events", bestRuleEvents);
    }

    printInputStatistics (takes);
    if (! realFolder.empty())
        checkRealVoice (realFolder);
    return 0;
}
