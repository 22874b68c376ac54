#include "Segmentation.h"
#include "FloatOrder.h"
#include "FrameTeaching.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale.h>

namespace tv
{

namespace
{

// Evidence of a frame at or below the noise gate: no class can win there.
constexpr float gatedEvidence = -1000000.0f;

// Name of the environment variable that overrides the breath-snapping tuning.
constexpr const char* breathSnapVariable = "TV_BREATH_SNAP";

const std::vector<Example>& noExamples()
{
    static const std::vector<Example> none;
    return none;
}

// lround(ms x framesPerMs) as a 32-bit count, saturated (0 for a value that is not
// a number), so absurd durations cannot overflow the frame arithmetic.
int msToFrames (double ms, double framesPerMs) noexcept
{
    const double x = ms * framesPerMs;
    if (std::isnan (x))
        return 0;
    if (x >= (double) INT_MAX)
        return INT_MAX;
    if (x <= (double) INT_MIN)
        return INT_MIN;
    return (int) std::lround (x);
}

int msToFramesAtLeastOne (double ms, double framesPerMs) noexcept
{
    return std::max (1, msToFrames (ms, framesPerMs));
}

// Probabilities are kept away from 0 and 1 before taking their logit. A value that
// is not a number stays one, so a damaged score gives no evidence at all (the
// decoder never prefers a candidate that is not a number).
float clampProbability (float p) noexcept
{
    if (p < 1.0e-6f)
        return 1.0e-6f;
    if (p > 0.999999f)
        return 0.999999f;
    return p;
}

float logit (float p) noexcept
{
    return std::log (p / (1.0f - p));
}

float thresholdFor (float sensitivity) noexcept
{
    return 1.0f / (1.0f + std::exp (-(3.5f - 4.2f * sensitivity)));
}

//==============================================================================
// Evidence and decoding.

// The part of every frame's evidence that depends on the analysis alone: its
// level (for the gate and for breath snapping) and the logits of its two
// scores, in compact arrays. A shared analysis keeps them in its memo, so later
// segmentations neither take the logarithms again nor walk the large frame
// records.
struct FrameScoreLogits
{
    const FrameFeatures* frames = nullptr;
    size_t numFrames = 0;
    uint64_t fingerprint = 0;
    std::vector<float> energyDb, ess, breath;

    explicit FrameScoreLogits (const AnalysisResult& analysis)
        : frames (analysis.frames.data()), numFrames (analysis.frames.size())
    {
        energyDb.resize (numFrames);
        ess.resize (numFrames);
        breath.resize (numFrames);
        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto& f = analysis.frames[i];
            energyDb[i] = f.energyDb;
            ess[i] = logit (clampProbability (f.essScore));
            breath[i] = logit (clampProbability (f.breathScore));
        }
    }

    static std::shared_ptr<const FrameScoreLogits> of (const AnalysisResult& analysis)
    {
        if (analysis.weak_from_this().expired())
            return std::make_shared<const FrameScoreLogits> (analysis);

        const uint64_t fingerprint = analysisFingerprint (analysis);
        auto kept = std::static_pointer_cast<const FrameScoreLogits> (analysis.memo.load (AnalysisMemo::frameEvidence));
        if (kept != nullptr && kept->frames == analysis.frames.data() && kept->numFrames == analysis.frames.size()
            && kept->fingerprint == fingerprint)
            return kept;

        auto made = std::make_shared<FrameScoreLogits> (analysis);
        made->fingerprint = fingerprint;
        analysis.memo.store (AnalysisMemo::frameEvidence, made);
        return made;
    }
};

// What turns a frame's scores into evidence: the gate and the threshold logits.
struct EvidenceRule
{
    float gate;
    float essLogit;
    float breathLogit;

    EvidenceRule (const AnalysisResult& analysis, const DetectionSettings& settings)
    {
        const auto thresholds = effectiveThresholds (settings);
        essLogit = logit (clampProbability (thresholds.first));
        breathLogit = logit (clampProbability (thresholds.second));
        gate = analysis.noiseFloorDb + 6.0f;
    }

    // Evidence of every frame of the analysis, handed over frame by frame in order.
    // The bonus of a gated frame would not be used, so it is not computed.
    template <typename Consumer>
    void forEachFrame (const FrameScoreLogits& base, FrameTeaching& teaching, Consumer&& consume) const
    {
        const size_t n = base.numFrames;
        const float* energyDb = base.energyDb.data();
        const float* essScore = base.ess.data();
        const float* breathScore = base.breath.data();

        if (! teaching.isActive())
        {
            // Every bonus is 0; it is still added, so that the evidence is the
            // same to the bit (-0 becomes +0) as with a teaching state.
            for (size_t i = 0; i < n; ++i)
            {
                if (energyDb[i] > gate)
                    consume (i, 0.0f + (essScore[i] - essLogit), 0.0f + (breathScore[i] - breathLogit));
                else
                    consume (i, gatedEvidence, gatedEvidence);
            }
            return;
        }

        constexpr int batchSize = FrameTeaching::framesPerBatch;
        for (size_t first = 0; first < n; first += batchSize)
        {
            const int count = (int) std::min<size_t> (batchSize, n - first);
            float ess[batchSize], breath[batchSize];
            size_t open[batchSize];
            int numOpen = 0;

            for (int i = 0; i < count; ++i)
            {
                if (energyDb[first + (size_t) i] > gate)
                {
                    open[numOpen++] = first + (size_t) i;
                }
                else
                {
                    ess[i] = gatedEvidence;
                    breath[i] = gatedEvidence;
                }
            }

            float essBonus[batchSize] = {}, breathBonus[batchSize] = {};
            if (numOpen > 0)
                teaching.bonuses (open, numOpen, essBonus, breathBonus);

            for (int j = 0; j < numOpen; ++j)
            {
                const size_t i = open[j] - first;
                ess[i] = essBonus[j] + (essScore[open[j]] - essLogit);
                breath[i] = breathBonus[j] + (breathScore[open[j]] - breathLogit);
            }

            for (int i = 0; i < count; ++i)
                consume (first + (size_t) i, ess[i], breath[i]);
        }
        teaching.keep();
    }
};

// First-order three-state decoder fed one frame at a time, in single precision.
// Entering ESS or BREATH from VOICE costs 2, switching between them 4; a later
// candidate wins only when strictly greater, so ties go to VOICE, then ESS, then
// BREATH. The back-pointers of the three states are packed into one byte per
// frame (two bits each: VOICE, ESS, BREATH), kept in a label vector so that the
// backtrack can overwrite them with the labels in place.
//
// The path scores only grow (the VOICE score never falls), and in single
// precision a large score loses the resolution that the evidence and the costs
// of 2 and 4 need: from 2^24 on the scores lie 2 apart, and from 2^26 a cost of
// 2 vanishes altogether. So once the VOICE score reaches rebaseLimit all three
// scores are lowered by it. That changes no decision in exact arithmetic, keeps
// the spacing of the scores at 1/8 or finer, and leaves captures whose scores
// stay below the limit decoded exactly as without it.
class FrameDecoder
{
public:
    static constexpr float rebaseLimit = 1048576.0f;   // 2^20

    explicit FrameDecoder (size_t numFrames)   { back.reserve (numFrames); }

    void push (float essEvidence, float breathEvidence)
    {
        if (back.empty())
        {
            voice = 0.0f;
            ess = essEvidence - 2.0f;
            breath = breathEvidence - 2.0f;
            back.push_back (Label::VOICE);
            return;
        }

        const float fromVoice = std::max (voice, gatedEvidence);
        const float fromVoiceEnter = std::max (voice - 2.0f, gatedEvidence);

        float toVoice = fromVoice;
        int voiceFrom = 0;
        if (ess > toVoice)     { toVoice = ess; voiceFrom = 1; }
        if (breath > toVoice)  { toVoice = breath; voiceFrom = 2; }

        float toEss = fromVoiceEnter;
        int essFrom = 0;
        if (ess > toEss)              { toEss = ess; essFrom = 1; }
        if (breath - 4.0f > toEss)    { toEss = breath - 4.0f; essFrom = 2; }

        float toBreath = fromVoiceEnter;
        int breathFrom = 0;
        if (ess - 4.0f > toBreath)    { toBreath = ess - 4.0f; breathFrom = 1; }
        if (breath > toBreath)        { toBreath = breath; breathFrom = 2; }

        voice = toVoice;
        ess = essEvidence + toEss;
        breath = breathEvidence + toBreath;
        back.push_back (static_cast<Label> (voiceFrom | (essFrom << 2) | (breathFrom << 4)));

        if (voice >= rebaseLimit)
        {
            ess -= voice;
            breath -= voice;
            voice = 0.0f;
        }
    }

    // The label of every frame pushed, by backtracking from the best final state.
    std::vector<Label> finish()
    {
        int state = 0;
        float best = voice;
        if (ess > best)     { best = ess; state = 1; }
        if (breath > best)  { state = 2; }

        for (size_t f = back.size(); f-- > 0;)
        {
            const int pointers = static_cast<uint8_t> (back[f]);
            back[f] = static_cast<Label> (state);
            state = (pointers >> (2 * state)) & 3;
        }
        return std::move (back);
    }

private:
    float voice = 0.0f, ess = 0.0f, breath = 0.0f;
    std::vector<Label> back;
};

//==============================================================================
// Runs of equal frame labels and the edits on them.

struct Run
{
    Label label;
    int start;   // first frame
    int end;     // one past the last frame
};

// The first frame from f on whose label differs from labels[f], or n. Runs are
// long (a hundred frames and more), so eight labels are compared at a time.
int runEnd (const Label* labels, int f, int n) noexcept
{
    static_assert (sizeof (Label) == 1, "one byte per label");
    const auto label = (uint8_t) labels[f];
    const uint64_t repeated = 0x0101010101010101ull * label;
    int i = f + 1;
   #if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= n; i += 8)
    {
        uint64_t word;
        std::memcpy (&word, labels + i, sizeof (word));
        if (const uint64_t differs = word ^ repeated)
            return i + __builtin_ctzll (differs) / 8;   // the lowest address is the lowest byte
    }
   #else
    (void) repeated;
   #endif
    while (i < n && labels[i] == (Label) label)
        ++i;
    return i;
}

std::vector<Run> findRuns (const std::vector<Label>& labels)
{
    std::vector<Run> runs;
    const int n = (int) labels.size();
    for (int f = 0; f < n;)
    {
        const int end = runEnd (labels.data(), f, n);
        runs.push_back ({ labels[(size_t) f], f, end });
        f = end;
    }
    return runs;
}

void setLabels (std::vector<Label>& labels, int64_t start, int64_t end, Label label)
{
    std::fill (labels.begin() + start, labels.begin() + end, label);
}

// Turns the VOICE frames of [start, end) into the label; other labels stay.
void claimVoiceFrames (std::vector<Label>& labels, int64_t start, int64_t end, Label label)
{
    for (int64_t f = start; f < end; ++f)
        if (labels[(size_t) f] == Label::VOICE)
            labels[(size_t) f] = label;
}

// Fills a gap of at most maxGap frames that is a single run between two runs of label.
void mergeGaps (std::vector<Label>& labels, Label label, int maxGap)
{
    const auto runs = findRuns (labels);
    for (size_t k = 1; k + 1 < runs.size(); ++k)
    {
        const auto& gap = runs[k];
        if (gap.label != label && runs[k - 1].label == label && runs[k + 1].label == label
            && gap.end - gap.start <= maxGap)
            setLabels (labels, gap.start, gap.end, label);
    }
}

// Runs of label shorter than minLength or longer than maxLength become VOICE whole.
void dropShortAndLong (std::vector<Label>& labels, Label label, int minLength, int maxLength)
{
    for (const auto& run : findRuns (labels))
    {
        const int length = run.end - run.start;
        if (run.label == label && (length < minLength || length > maxLength))
            setLabels (labels, run.start, run.end, Label::VOICE);
    }
}

// Grows the runs of label over pad VOICE frames on each side, or shrinks them by
// -pad frames at each end without leaving fewer than minLength frames.
void padRuns (std::vector<Label>& labels, Label label, int pad, int minLength)
{
    if (pad == 0 || labels.empty())
        return;

    const int64_t n = (int64_t) labels.size();

    for (const auto& run : findRuns (labels))
    {
        if (run.label != label)
            continue;

        if (pad > 0)
        {
            claimVoiceFrames (labels, std::max<int64_t> (0, (int64_t) run.start - pad), run.start, label);
            if (run.end < n)
                claimVoiceFrames (labels, run.end, std::min<int64_t> ((int64_t) run.end + pad, n), label);
        }
        else
        {
            const int64_t keep = std::max (1, minLength);
            const int64_t length = run.end - run.start;
            if (length - keep < 2)
                continue;

            const int64_t shrink = std::min ((length - keep) / 2, -(int64_t) pad);
            setLabels (labels, run.start, run.start + shrink, Label::VOICE);
            setLabels (labels, run.end - shrink, run.end, Label::VOICE);
        }
    }
}

//==============================================================================
// Breath snapping: moves the edges of every BREATH run outward over VOICE frames
// to a dip of the smoothed frame energy.
//
// It reads the frame levels from a compact copy made while the frames were read
// for their evidence, so the large frame records are not walked through again.
// Everything a run's walks look at lies near the run: the smoothed levels and the
// voicing are worked out for the frames around each run as it is handled.

class BreathSnapPass
{
public:
    BreathSnapPass (std::vector<Label>& labelsToEdit, const AnalysisResult& analysisToRead, const BreathSnap& tuningToUse,
                    const std::vector<float>& energyDbToRead)
        : labels (labelsToEdit), analysis (analysisToRead), tuning (tuningToUse), energyDb (energyDbToRead),
          n ((int64_t) labelsToEdit.size()),
          minPeriodicity (tuning.shapeTest ? tuning.voicedPeriodicity : 0.6f)
    {
    }

    void run()
    {
        for (const auto& r : findRuns (labels))
        {
            if (r.label != Label::BREATH)
                continue;

            // Smoothed levels of the run and its surroundings: the noise window,
            // which holds every frame a walk may reach. Windows of later runs
            // lie further on, so the levels they share are kept.
            const int64_t start = std::max<int64_t> (0, (int64_t) r.start - tuning.noiseWindow);
            const int64_t windowEnd = std::min<int64_t> ((int64_t) r.end + tuning.noiseWindow, n);
            const int64_t shared = std::clamp<int64_t> (windowStart + (int64_t) window.size() - start, 0, (int64_t) window.size());
            window.erase (window.begin(), window.end() - shared);
            windowStart = start;
            for (int64_t j = start + shared; j < windowEnd; ++j)
                window.push_back (computeSmoothed (j));

            const Levels levels = levelsFor (r, windowEnd);
            const int64_t a = walkToDip (r.start, -1, r, levels);
            const int64_t b = walkToDip ((int64_t) r.end - 1, +1, r, levels);

            if (a < r.start)
            {
                claimVoiceFrames (labels, a, r.start, Label::BREATH);
                extended.push_back ({ a, r.start });
            }
            if (b >= r.end)
            {
                claimVoiceFrames (labels, r.end, b + 1, Label::BREATH);
                extended.push_back ({ r.end, b + 1 });
            }
        }
    }

private:
    struct Levels
    {
        float quiet;   // below it a frame is quiet
        float low;     // below it a frame that is not breathy is quiet
    };

    const FrameFeatures& frame (int64_t f) const noexcept   { return analysis.frames[(size_t) f]; }

    // Mean level of the frames within smoothRadius, summed in ascending order.
    float computeSmoothed (int64_t i) const noexcept
    {
        const int64_t first = std::max<int64_t> (0, i - tuning.smoothRadius);
        const int64_t last = std::min<int64_t> (n - 1, i + (int64_t) tuning.smoothRadius);
        float sum = 0.0f;
        for (int64_t j = first; j <= last; ++j)
            sum += energyDb[(size_t) j];
        return sum / (float) (last - first + 1);
    }

    float smoothed (int64_t i) const noexcept
    {
        const int64_t k = i - windowStart;
        return k >= 0 && k < (int64_t) window.size() ? window[(size_t) k] : computeSmoothed (i);
    }

    // Whether the frame was BREATH before this pass extended any run.
    bool wasBreath (int64_t f) const noexcept
    {
        if (labels[(size_t) f] != Label::BREATH)
            return false;
        const auto after = std::upper_bound (extended.begin(), extended.end(), f,
                                             [] (int64_t x, const std::pair<int64_t, int64_t>& e) { return x < e.first; });
        return after == extended.begin() || f >= std::prev (after)->second;
    }

    // Voiced: periodic enough, a clear cepstral peak, and with the shape test on
    // not in a BREATH run as the runs stood before the pass.
    bool voiced (int64_t f) const noexcept
    {
        const auto& fr = frame (f);
        return fr.periodicity > minPeriodicity && fr.cepstralPeak > 3.0f && ! (tuning.shapeTest && wasBreath (f));
    }

    // Whether the run of voiced frames holding f is at least voicedRunLimit long.
    bool inLongVoicedRun (int64_t f) const noexcept
    {
        const int64_t limit = tuning.voicedRunLimit;
        if (! voiced (f))
            return limit <= 0;

        int64_t length = 1;
        for (int64_t j = f - 1; j >= 0 && length < limit && voiced (j); --j)
            ++length;
        for (int64_t j = f + 1; j < n && length < limit && voiced (j); ++j)
            ++length;
        return length >= limit;
    }

    // The run's quiet and low levels, the same for both of its walks.
    Levels levelsFor (const Run& r, int64_t windowEnd)
    {
        float peak = smoothed (r.start);
        for (int64_t j = r.start + 1; j < r.end; ++j)
            peak = std::max (peak, smoothed (j));

        noise.clear();
        bool anyNaN = false;
        for (int64_t j = windowStart; j < windowEnd; ++j)
            if (energyDb[(size_t) j] >= -100.0f)
            {
                noise.push_back (smoothed (j));
                anyNaN = anyNaN || std::isnan (noise.back());
            }

        float noiseDb = -120.0f;
        if (! noise.empty())
        {
            // Among numbers both orders answer every comparison alike, so the
            // selection takes the same steps; the plain one is quicker.
            const size_t rank = (noise.size() - 1) / 10;
            if (anyNaN)
            {
                const auto nth = noise.begin() + (std::ptrdiff_t) rank;
                std::nth_element (noise.begin(), nth, noise.end(), lessNanLast);
                noiseDb = *nth;
            }
            else
            {
                noiseDb = valueOfRank (noise, selectScratch, rank);
            }
        }

        float quiet = std::min (peak - tuning.peakMarginDb, noiseDb + tuning.noiseMarginDb);
        if (analysis.noiseFloorDb > -90.0f)
            quiet = std::min (analysis.noiseFloorDb + 2.0f * tuning.noiseMarginDb, quiet);

        const float low = std::max (analysis.voiceLevelDb - tuning.voiceDropDb, peak - tuning.peakDropDb);
        return { quiet, low };
    }

    // One outward walk from an edge frame of run r; returns the chosen frame, on
    // the outward side of the run or its edge frame itself. Positions are 64-bit
    // so that any tuning read from the environment stays within the frames.
    int64_t walkToDip (int64_t from, int direction, const Run& r, const Levels& levels)
    {
        kept.clear();
        if (from < 0)
            return from;

        const int64_t settle = tuning.settleCount;
        int64_t j = from;
        int64_t count = 0;
        float lowest = smoothed (from);

        for (;;)
        {
            if (j >= n || std::abs (j - from) > (int64_t) tuning.maxWalk)
                break;

            const auto& f = frame (j);
            if (j >= r.start && j < r.end)
            {
                if (inLongVoicedRun (j))
                    break;
            }
            else if (labels[(size_t) j] != Label::VOICE || inLongVoicedRun (j)
                     || (f.essScore > 0.5f && f.essScore > f.breathScore))
            {
                break;
            }

            const int64_t ref = std::clamp<int64_t> (j - settle * direction, 0, n - 1);
            const float level = smoothed (j);
            const bool breathy = ! (f.breathScore < tuning.breathCeiling);
            const bool quiet = level < levels.quiet || (! breathy && level < levels.low);
            const bool settled = tuning.shapeTest ? (quiet && level >= smoothed (ref) - tuning.flatToleranceDb)
                                                  : ! breathy;
            count = settled ? count + 1 : 0;
            if (count >= settle)
                break;

            kept.push_back (j);

            const float m = std::min (level, lowest);
            if (level > m + tuning.maxRiseDb || energyDb[(size_t) j] < -100.0f)
                break;

            lowest = m;
            j += direction;
            if (j < 0)
                break;
        }

        float dipLevel = smoothed (from);
        for (int64_t k : kept)
            dipLevel = std::min (dipLevel, smoothed (k));
        const float threshold = dipLevel + tuning.dipToleranceDb;

        int64_t result = from;
        for (int64_t k : kept)
        {
            if (smoothed (k) <= threshold)
            {
                result = k;
                if (! tuning.preferFarthest)
                    break;
            }
        }
        return result;
    }

    std::vector<Label>& labels;
    const AnalysisResult& analysis;
    const BreathSnap& tuning;
    const std::vector<float>& energyDb;
    const int64_t n;
    const float minPeriodicity;

    int64_t windowStart = 0;
    std::vector<float> window;                              // smoothed levels from windowStart on
    std::vector<std::pair<int64_t, int64_t>> extended;      // frame ranges made BREATH so far, ascending
    std::vector<int64_t> kept;
    std::vector<float> noise, selectScratch;
};

//==============================================================================
// Pins and sample segments.

// Index of the first frame whose centre (f x hop + half) is at or after sample x,
// at most n. hop is at least 1.
int64_t firstFrameCentredFrom (int64_t x, int64_t half, int64_t hop, int64_t n) noexcept
{
    if (x <= half)
        return 0;
    const int64_t distance = x - half;
    return std::min (n, distance / hop + (distance % hop != 0 ? 1 : 0));
}

void applyPins (std::vector<Label>& labels, const AnalysisResult& analysis, const std::vector<Pin>& pins)
{
    const int64_t n = (int64_t) labels.size();
    const int64_t half = analysis.frameSize / 2;
    for (const auto& pin : pins)
    {
        const int64_t first = firstFrameCentredFrom (pin.start, half, analysis.hop, n);
        const int64_t end = firstFrameCentredFrom (pin.end, half, analysis.hop, n);
        if (end > first)
            setLabels (labels, first, end, pin.label);
    }
}

// Segments from the frame labels: each frame owns the hop-long stretch around its
// centre; the first segment starts at 0 and the last ends at numSamples.
void buildSegments (Segmentation& result, const std::vector<Label>& labels, const AnalysisResult& analysis)
{
    const int64_t total = analysis.numSamples;
    const int64_t hop = analysis.hop;
    const int64_t offset = analysis.frameSize / 2 - hop / 2;
    const auto edge = [&] (int f) { return std::clamp ((int64_t) f * hop + offset, (int64_t) 0, total); };

    const auto runs = findRuns (labels);
    for (size_t k = 0; k < runs.size(); ++k)
    {
        const int64_t start = k == 0 ? 0 : edge (runs[k].start);
        const int64_t end = k + 1 == runs.size() ? total : edge (runs[k].end);
        if (end > start)
            result.segments.push_back ({ runs[k].label, start, end });
    }

    if (result.segments.empty())
        result.segments.push_back ({ Label::VOICE, 0, total });
    else
        result.segments.back().end = total;
}

//==============================================================================
// ESS edge refinement at the resolution of the 1 ms high-frequency ratio blocks.

void refineEssEdges (Segmentation& result, const AnalysisResult& analysis, const DetectionSettings& settings,
                     const Calibration* calibration)
{
    auto& segs = result.segments;
    const double rate = analysis.sampleRate;
    const int64_t spb = analysis.samplesPerBlock;
    const auto& ratio = analysis.hfRatio;
    const int64_t nb = (int64_t) ratio.size();

    // Sample counts, saturated far beyond any capture so that absurd settings
    // cannot overflow the edge arithmetic.
    const auto toSamples = [rate] (double seconds)
    {
        constexpr double bound = (double) ((int64_t) 1 << 40);
        const double x = seconds * rate;
        return std::isnan (x) ? (int64_t) 0 : (int64_t) std::llround (std::clamp (x, -bound, bound));
    };
    const int64_t limit30 = toSamples (0.03);
    const int64_t minLen = toSamples ((double) settings.essMinMs * 0.001);
    const int64_t pad = toSamples ((double) settings.essPadMs * 0.001);

    const auto strong = [&] (int64_t b, float threshold) { return ratio[(size_t) b] > threshold; };

    for (size_t k = 0; k < segs.size(); ++k)
    {
        const int64_t s = segs[k].start;
        const int64_t e = segs[k].end;
        if (segs[k].label != Label::ESS)
            continue;

        if (calibration != nullptr
            && std::any_of (calibration->pins.begin(), calibration->pins.end(),
                            [s, e] (const Pin& p) { return p.start < e && p.end > s; }))
            continue;

        const bool prevVoice = k > 0 && segs[k - 1].label == Label::VOICE;
        const bool nextVoice = k + 1 < segs.size() && segs[k + 1].label == Label::VOICE;

        const int64_t b0 = s / spb;
        const int64_t b1 = (e + spb - 1) / spb;

        float peak = 0.0f;
        for (int64_t b = std::max<int64_t> (b0, 0); b < std::min (b1, nb); ++b)
            peak = std::max (peak, ratio[(size_t) b]);
        const float threshold = std::clamp (peak * 0.5f, 0.25f, 0.5f);

        int64_t k1 = -1;
        for (int64_t b = std::max<int64_t> (b0, 0); b <= b1 - 3 && b + 2 < nb; ++b)
            if (strong (b, threshold) && strong (b + 1, threshold) && strong (b + 2, threshold))
            {
                k1 = b;
                break;
            }

        int64_t lastEnd = -1;
        for (int64_t b = std::min (b1 - 1, nb - 1); b >= b0 + 2 && b >= 2; --b)
            if (strong (b - 2, threshold) && strong (b - 1, threshold) && strong (b, threshold))
            {
                lastEnd = b + 1;
                break;
            }

        int64_t s2 = s, e2 = e;
        if (k1 >= 0 && lastEnd >= 0 && lastEnd > k1)
        {
            s2 = k1 * spb < s ? s : std::min (s + limit30, k1 * spb);
            e2 = lastEnd * spb < e - limit30 ? e - limit30 : std::min (e, lastEnd * spb);
            if (e2 - s2 < minLen)
            {
                s2 = s;
                e2 = e;
            }
        }

        const int64_t newStart = prevVoice ? std::max (segs[k - 1].start + 1, std::min (s2 - pad, e2 - minLen)) : s;
        const int64_t base = prevVoice ? newStart : s2;
        const int64_t newEnd = nextVoice ? std::min (segs[k + 1].end - 1, std::max (e2 + pad, base + minLen)) : e;

        if (newEnd > newStart)
        {
            if (prevVoice)
                segs[k - 1].end = newStart;
            if (nextVoice)
                segs[k + 1].start = newEnd;
            segs[k] = { Label::ESS, newStart, newEnd };
        }
    }
}

} // namespace

//==============================================================================

std::pair<float, float> effectiveThresholds (const DetectionSettings& settings)
{
    return { thresholdFor (settings.essSensitivity), thresholdFor (settings.breathSensitivity) };
}

std::vector<Label> decodeFrameLabels (const std::vector<float>& essEvidence, const std::vector<float>& breathEvidence)
{
    const size_t n = std::min (essEvidence.size(), breathEvidence.size());
    FrameDecoder decoder (n);
    for (size_t f = 0; f < n; ++f)
        decoder.push (essEvidence[f], breathEvidence[f]);
    return decoder.finish();
}

void computeFrameEvidence (const AnalysisResult& analysis, const DetectionSettings& settings,
                           const Calibration* calibration, std::vector<float>& essEvidence,
                           std::vector<float>& breathEvidence)
{
    const EvidenceRule rule (analysis, settings);
    FrameTeaching teaching (analysis, calibration != nullptr ? calibration->examples : noExamples(), settings.teachStrength);
    const auto base = FrameScoreLogits::of (analysis);

    essEvidence.resize (analysis.frames.size());
    breathEvidence.resize (analysis.frames.size());
    rule.forEachFrame (*base, teaching, [&] (size_t f, float ess, float breath)
    {
        essEvidence[f] = ess;
        breathEvidence[f] = breath;
    });
}

BreathSnap BreathSnap::forFrameRate (double framesPerMs) noexcept
{
    BreathSnap t;
    t.smoothRadius = msToFramesAtLeastOne (11.0, framesPerMs);
    t.voicedRunLimit = msToFramesAtLeastOne (16.0, framesPerMs);
    t.maxWalk = msToFramesAtLeastOne (300.0, framesPerMs);
    t.noiseWindow = msToFramesAtLeastOne (1500.0, framesPerMs);
    return t;
}

int BreathSnap::readOverride (const char* text)
{
    if (text == nullptr)
        return 0;

    // Numbers are read with the "C" conventions whatever the process locale is
    // (a host may run with a decimal comma).
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
    if (cLocale == (locale_t) 0)
        return 0;

    float* const numbers[] = { &breathCeiling, nullptr, &dipToleranceDb, nullptr, nullptr,
                               &flatToleranceDb, &peakDropDb, &noiseMarginDb, &voicedPeriodicity };
    const char* p = text;

    for (int i = 0; i < 9; ++i)
    {
        if (i > 0)
        {
            if (*p != ',')
                return i;
            ++p;
        }

        char* end = nullptr;
        if (numbers[i] != nullptr)
        {
            const float value = strtof_l (p, &end, cLocale);   // out of range: +-inf or 0
            if (end == p)
                return i;
            *numbers[i] = value;
        }
        else
        {
            const long long value = strtoll_l (p, &end, 10, cLocale);   // out of range: saturated
            if (end == p)
                return i;
            const int saturated = (int) std::clamp<long long> (value, INT_MIN, INT_MAX);
            if (i == 1)
                settleCount = saturated;
            else if (i == 3)
                preferFarthest = saturated != 0;
            else
                shapeTest = saturated != 0;
        }
        p = end;
    }
    return 9;
}

std::shared_ptr<const Segmentation> segmentAnalysis (const AnalysisResult& analysis,
                                                     const DetectionSettings& settings,
                                                     const Calibration* calibration)
{
    auto result = std::make_shared<Segmentation>();
    result->sampleRate = analysis.sampleRate;
    result->numSamples = analysis.numSamples;
    result->essFadeSamples = (float) (analysis.sampleRate * ((double) settings.essFadeMs * 0.001));
    result->breathFadeSamples = (float) (analysis.sampleRate * ((double) settings.breathFadeMs * 0.001));

    // Without frames or samples there is nothing to detect. A hop below one sample
    // cannot come from the analyser; such a record is treated the same way.
    if (analysis.frames.empty() || analysis.numSamples < 1 || analysis.hop < 1)
    {
        result->segments.push_back ({ Label::VOICE, 0, std::max<int64_t> (analysis.numSamples, 0) });
        return result;
    }

    const size_t n = analysis.frames.size();
    const double fpm = (analysis.sampleRate / 1000.0) / (double) analysis.hop;

    // Breath snapping: the variable, when it holds at least one readable value,
    // switches it regardless of the setting.
    BreathSnap tuning = BreathSnap::forFrameRate (fpm);
    const int overrides = tuning.readOverride (std::getenv (breathSnapVariable));
    const bool snap = overrides > 0 ? tuning.breathCeiling > 0.0f : settings.breathSnap;

    // Evidence and decoding, frame by frame.
    const EvidenceRule rule (analysis, settings);
    FrameTeaching teaching (analysis, calibration != nullptr ? calibration->examples : noExamples(), settings.teachStrength);
    const auto base = FrameScoreLogits::of (analysis);
    FrameDecoder decoder (n);
    rule.forEachFrame (*base, teaching, [&] (size_t, float ess, float breath) { decoder.push (ess, breath); });

    auto labels = decoder.finish();

    // Region clean-up in frames.
    const auto frames = [fpm] (float ms) { return msToFrames ((double) ms, fpm); };
    const auto framesAtLeastOne = [fpm] (float ms) { return msToFramesAtLeastOne ((double) ms, fpm); };

    mergeGaps (labels, Label::ESS, framesAtLeastOne (15.0f));
    mergeGaps (labels, Label::BREATH, framesAtLeastOne (40.0f));
    dropShortAndLong (labels, Label::ESS, framesAtLeastOne (settings.essMinMs), framesAtLeastOne (settings.essMaxMs));
    dropShortAndLong (labels, Label::BREATH, framesAtLeastOne (settings.breathMinMs), framesAtLeastOne (settings.breathMaxMs));

    if (snap)
        BreathSnapPass (labels, analysis, tuning, base->energyDb).run();

    // With ESS edges refined in samples, the ESS extend is applied there instead.
    const bool refineEss = settings.essRefine && ! analysis.hfRatio.empty() && analysis.samplesPerBlock >= 1;
    if (! refineEss)
        padRuns (labels, Label::ESS, frames (settings.essPadMs), framesAtLeastOne (settings.essMinMs));
    padRuns (labels, Label::BREATH, frames (settings.breathPadMs), framesAtLeastOne (settings.breathMinMs));

    if (calibration != nullptr)
        applyPins (labels, analysis, calibration->pins);

    buildSegments (*result, labels, analysis);

    if (refineEss && result->segments.size() >= 2)
        refineEssEdges (*result, analysis, settings, calibration);

    return result;
}

} // namespace tv
