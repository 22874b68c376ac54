#include "FrameTeaching.h"
#include "LargePages.h"
#include "WideVectors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tv
{

namespace
{
// A store of fixed capacity that is filled once from the front, in large pages
// where the system offers them (filling it page by page took longer than
// working out what goes in). Empty when the memory cannot be had.
template <typename T>
class FillOnceArray
{
public:
    FillOnceArray() = default;
    FillOnceArray (const FillOnceArray&) = delete;
    FillOnceArray& operator= (const FillOnceArray&) = delete;
    ~FillOnceArray()   { std::free (items); }

    bool allocate (size_t count) noexcept
    {
        const size_t bytes = std::max ((count * sizeof (T) + largePageBytes - 1) / largePageBytes * largePageBytes,
                                       largePageBytes);
        items = static_cast<T*> (std::aligned_alloc (largePageBytes, bytes));
        if (items == nullptr)
            return false;
        adviseLargePages (items, bytes);
        capacity = count;
        return true;
    }

    bool full() const noexcept                   { return used == capacity; }
    void push (T value) noexcept                 { items[used++] = value; }
    size_t size() const noexcept                 { return used; }
    const T& operator[] (size_t i) const noexcept  { return items[i]; }

private:
    T* items = nullptr;
    size_t capacity = 0, used = 0;
};
} // namespace

// The similarities of the frames of one analysis to one set of examples, and
// what they were computed from. Kept in the analysis's memo.
struct FrameTeaching::Similarities
{
    const FrameFeatures* frames = nullptr;
    size_t numFrames = 0;
    uint64_t fingerprint = 0;
    std::vector<float> exampleEmbeddings;        // of the examples taking part, in order
    std::vector<float> exampleSigns;             // their ESS and BREATH signs, in pairs

    // Per frame asked for, the examples whose similarity is at least the floor, in
    // example order, with that similarity. frameStart[f] is the first entry of
    // frame f; it has one more value at the end.
    FillOnceArray<uint32_t> frameStart;
    FillOnceArray<uint8_t> example;
    FillOnceArray<float> similarity;

    // Examples that are kept at most: their indices fit the byte of an entry.
    static constexpr size_t maxExamples = 256;

    void startFrame (size_t frame) noexcept
    {
        while (frameStart.size() <= frame)
            frameStart.push ((uint32_t) example.size());
    }

    // How many of the first examples given (embeddings of 64 values and signs
    // in pairs) are the same as the first ones kept here.
    size_t commonExamples (const std::vector<float>& embeddings, const std::vector<float>& signs) const noexcept
    {
        const size_t n = std::min (signs.size(), exampleSigns.size()) / 2;
        size_t i = 0;
        for (; i < n; ++i)
            if (signs[2 * i] != exampleSigns[2 * i] || signs[2 * i + 1] != exampleSigns[2 * i + 1]
                || ! std::equal (embeddings.begin() + (std::ptrdiff_t) (i * FrameFeatures::embeddingSize),
                                 embeddings.begin() + (std::ptrdiff_t) ((i + 1) * FrameFeatures::embeddingSize),
                                 exampleEmbeddings.begin() + (std::ptrdiff_t) (i * FrameFeatures::embeddingSize)))
                break;
        return i;
    }
};

namespace
{
constexpr int examplesPerGroup = 16;
constexpr int framesPerBatch = FrameTeaching::framesPerBatch;
constexpr size_t groupValues = (size_t) FrameFeatures::embeddingSize * examplesPerGroup;

// Entries kept per frame at most on average: beyond that (many close examples)
// the similarities are not kept, so the store stays well below the analysis's
// own size (448 bytes per frame; an entry is 5). Up to 32 examples every
// frame may be close to all of them, as a singer's sibilants and breaths
// often are, and they are still kept: slider steps then reuse them instead of
// working them all out again. Only the entries made take memory.
constexpr size_t maxEntriesPerFrame = 32;

// The squared distances of a batch of frames to a group of examples, whose
// embeddings are stored value by value (value k of the group's examples side by
// side), so that the sums of all pairs run in parallel. Each sum is still taken
// over k in ascending order in single precision, exactly as teachBonus does, so
// the result is the same bit for bit on every instruction set.
// out[f * examplesPerGroup + i]: squared distance of frame f to example i.
TV_WIDE_VECTOR_CLONES
void groupDistances (const float* const* embeddings, const float* group, float* out) noexcept
{
#if defined(__GNUC__)
    typedef float Lanes __attribute__ ((vector_size (examplesPerGroup * sizeof (float))));
    static_assert (framesPerBatch == 4, "one accumulator per frame of a batch");
    const float* e0 = embeddings[0];
    const float* e1 = embeddings[1];
    const float* e2 = embeddings[2];
    const float* e3 = embeddings[3];
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int k = 0; k < FrameFeatures::embeddingSize; ++k)
    {
        Lanes values;
        std::memcpy (&values, group + k * examplesPerGroup, sizeof (values));
        // values - e equals -(e - values) exactly, and squares the same.
        const Lanes d0 = values - e0[k], d1 = values - e1[k], d2 = values - e2[k], d3 = values - e3[k];
        s0 += d0 * d0;
        s1 += d1 * d1;
        s2 += d2 * d2;
        s3 += d3 * d3;
    }
    std::memcpy (out, &s0, sizeof (s0));
    std::memcpy (out + examplesPerGroup, &s1, sizeof (s1));
    std::memcpy (out + 2 * examplesPerGroup, &s2, sizeof (s2));
    std::memcpy (out + 3 * examplesPerGroup, &s3, sizeof (s3));
#else
    for (int f = 0; f < framesPerBatch; ++f)
    {
        float sums[examplesPerGroup] = {};
        for (int k = 0; k < FrameFeatures::embeddingSize; ++k)
            for (int i = 0; i < examplesPerGroup; ++i)
            {
                const float d = embeddings[f][k] - group[k * examplesPerGroup + i];
                sums[i] += d * d;
            }
        std::copy (sums, sums + examplesPerGroup, out + f * examplesPerGroup);
    }
#endif
}

// groupDistances for two groups at once (outputs at out and at
// out + framesPerBatch * examplesPerGroup): twice as many independent sums in
// flight, each taken in the same order as there.
TV_WIDE_VECTOR_CLONES
void groupPairDistances (const float* const* embeddings, const float* group, float* out) noexcept
{
#if defined(__GNUC__)
    typedef float Lanes __attribute__ ((vector_size (examplesPerGroup * sizeof (float))));
    const float* e0 = embeddings[0];
    const float* e1 = embeddings[1];
    const float* e2 = embeddings[2];
    const float* e3 = embeddings[3];
    const float* other = group + groupValues;
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, t0 = {}, t1 = {}, t2 = {}, t3 = {};
    for (int k = 0; k < FrameFeatures::embeddingSize; ++k)
    {
        Lanes a, b;
        std::memcpy (&a, group + k * examplesPerGroup, sizeof (a));
        std::memcpy (&b, other + k * examplesPerGroup, sizeof (b));
        const Lanes d0 = a - e0[k], d1 = a - e1[k], d2 = a - e2[k], d3 = a - e3[k];
        const Lanes f0 = b - e0[k], f1 = b - e1[k], f2 = b - e2[k], f3 = b - e3[k];
        s0 += d0 * d0;
        s1 += d1 * d1;
        s2 += d2 * d2;
        s3 += d3 * d3;
        t0 += f0 * f0;
        t1 += f1 * f1;
        t2 += f2 * f2;
        t3 += f3 * f3;
    }
    float* next = out + framesPerBatch * examplesPerGroup;
    std::memcpy (out, &s0, sizeof (s0));
    std::memcpy (out + examplesPerGroup, &s1, sizeof (s1));
    std::memcpy (out + 2 * examplesPerGroup, &s2, sizeof (s2));
    std::memcpy (out + 3 * examplesPerGroup, &s3, sizeof (s3));
    std::memcpy (next, &t0, sizeof (t0));
    std::memcpy (next + examplesPerGroup, &t1, sizeof (t1));
    std::memcpy (next + 2 * examplesPerGroup, &t2, sizeof (t2));
    std::memcpy (next + 3 * examplesPerGroup, &t3, sizeof (t3));
#else
    groupDistances (embeddings, group, out);
    groupDistances (embeddings, group + groupValues, out + framesPerBatch * examplesPerGroup);
#endif
}

int countTrailingZeros (uint32_t x) noexcept
{
   #if defined(__GNUC__)
    return __builtin_ctz (x);
   #else
    int n = 0;
    for (; (x & 1u) == 0; x >>= 1)
        ++n;
    return n;
   #endif
}

} // namespace

uint64_t analysisFingerprint (const AnalysisResult& analysis) noexcept
{
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&h] (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };

    const size_t n = analysis.frames.size();
    mix (&n, sizeof (n));
    mix (&analysis.numSamples, sizeof (analysis.numSamples));
    mix (&analysis.noiseFloorDb, sizeof (analysis.noiseFloorDb));
    for (size_t i = 0; i < 64 && n > 0; ++i)
    {
        const auto& f = analysis.frames[i * (n - 1) / 63];
        mix (&f.energyDb, sizeof (f.energyDb));
        mix (f.embedding, sizeof (f.embedding));
    }
    return h;
}

FrameTeaching::FrameTeaching (const AnalysisResult& analysisToTeach, const std::vector<Example>& examples, float strength)
    : analysis (analysisToTeach), gain (strength * 8.0f)
{
    if (! (strength > 0.0f))
        return;

    // The sign of each example's weight in the two bonuses: an ESS example adds
    // to ESS and subtracts from BREATH, a BREATH example the other way round, a
    // NEITHER example subtracts from both. Adding w times -1 equals subtracting w
    // exactly, so the sums match teachBonus bit for bit.
    std::vector<float> embeddings;
    for (const auto& e : examples)
    {
        if (e.stats.frameCount < 2)
            continue;
        float ess = 0.0f, breath = 0.0f;
        addTeachWeight (e.label, 1.0f, ess, breath);
        essSigns.push_back (ess);
        breathSigns.push_back (breath);
        embeddings.insert (embeddings.end(), std::begin (e.stats.embedding), std::end (e.stats.embedding));
    }

    if (! isActive())
        return;

    const size_t numExamples = essSigns.size();

    // Reuse the similarities kept with the analysis when they belong to it as
    // it is now: all of them for the same examples; for examples added after
    // the kept ones (as LEARN adds them), those of the kept examples, so that
    // only the new ones are worked out. Only a shared analysis keeps them: one
    // that is not shared may still change.
    std::shared_ptr<const Similarities> kept;
    std::vector<float> signs;
    if (! analysis.weak_from_this().expired() && numExamples <= Similarities::maxExamples)
    {
        for (size_t i = 0; i < numExamples; ++i)
        {
            signs.push_back (essSigns[i]);
            signs.push_back (breathSigns[i]);
        }

        const uint64_t fingerprint = analysisFingerprint (analysis);
        kept = std::static_pointer_cast<const Similarities> (analysis.memo.load (AnalysisMemo::teaching));
        if (kept != nullptr && ! (kept->frames == analysis.frames.data() && kept->numFrames == analysis.frames.size()
                                  && kept->fingerprint == fingerprint))
            kept.reset();

        const size_t common = kept != nullptr ? kept->commonExamples (embeddings, signs) : 0;
        if (common == numExamples && kept->exampleSigns.size() == signs.size())
        {
            stored = std::move (kept);
            return;
        }

        // Worked out here from now on; the kept store is held only while its
        // first examples are copied.
        analysis.memo.store (AnalysisMemo::teaching, nullptr);
        if (common > 0)
        {
            reused = std::move (kept);
            reusedExamples = common;
        }
        kept.reset();

        const size_t numFrames = analysis.frames.size();
        auto fresh = std::make_shared<Similarities>();
        fresh->frames = analysis.frames.data();
        fresh->numFrames = numFrames;
        fresh->fingerprint = fingerprint;
        fresh->exampleEmbeddings = embeddings;
        fresh->exampleSigns = std::move (signs);
        const size_t capacity = std::min (maxEntriesPerFrame, numExamples) * numFrames;
        if (fresh->frameStart.allocate (numFrames + 1) && fresh->example.allocate (capacity)
            && fresh->similarity.allocate (capacity))
            recording = std::move (fresh);
    }

    // The examples whose similarities are worked out, in groups.
    const size_t numComputed = numExamples - reusedExamples;
    const size_t numGroups = (numComputed + examplesPerGroup - 1) / examplesPerGroup;
    groups.assign (numGroups * groupValues, 0.0f);
    distances.assign (numGroups * framesPerBatch * examplesPerGroup, 0.0f);
    for (size_t i = 0; i < numComputed; ++i)
    {
        float* group = groups.data() + (i / examplesPerGroup) * groupValues;
        for (int k = 0; k < FrameFeatures::embeddingSize; ++k)
            group[k * examplesPerGroup + (int) (i % examplesPerGroup)]
                = embeddings[(reusedExamples + i) * FrameFeatures::embeddingSize + (size_t) k];
    }
}

FrameTeaching::~FrameTeaching() = default;

void FrameTeaching::bonuses (const size_t* frames, int count, float* essBonus, float* breathBonus)
{
    if (stored != nullptr)
    {
        weighStored (frames, count, essBonus, breathBonus);
        return;
    }
    computeBatch (frames, count, essBonus, breathBonus);
}

void FrameTeaching::keep()
{
    if (recording == nullptr)
        return;

    recording->startFrame (recording->numFrames);
    analysis.memo.store (AnalysisMemo::teaching, std::move (recording));
}

void FrameTeaching::weighStored (const size_t* frames, int count, float* essBonus, float* breathBonus) const noexcept
{
    // Each frame's sums run over its entries in order, as when they were worked
    // out; the frames of the batch are weighed side by side, so that their
    // chains of additions overlap. A frame whose entries have run out adds a
    // weight of 0 instead of being skipped, so that no branch depends on the
    // entry counts: adding zero changes no sum, since a sum that starts at +0
    // never becomes -0. Its similarity is then read from entry 0 (there is one
    // whenever a frame of the batch has entries) and not used.
    const auto& s = *stored;
    const float* const similarity = &s.similarity[0];
    const uint8_t* const example = &s.example[0];
    const float* const essSign = essSigns.data();
    const float* const breathSign = breathSigns.data();
    const float g = gain;

    uint32_t next[framesPerBatch] = {}, end[framesPerBatch] = {};
    uint32_t longest = 0;
    for (int f = 0; f < count; ++f)
    {
        next[f] = s.frameStart[frames[f]];
        end[f] = s.frameStart[frames[f] + 1];
        longest = std::max (longest, end[f] - next[f]);
    }

    // Up to four frames in locals, so that the sums stay in registers.
    static_assert (framesPerBatch == 4, "four sums of each kind");
    float ess0 = 0.0f, ess1 = 0.0f, ess2 = 0.0f, ess3 = 0.0f;
    float breath0 = 0.0f, breath1 = 0.0f, breath2 = 0.0f, breath3 = 0.0f;
    const auto weigh = [&] (int f, uint32_t step, float& ess, float& breath)
    {
        const uint32_t p = next[f] + step;
        const bool within = p < end[f];
        const uint32_t entry = within ? p : 0;
        const float weighed = similarity[entry] * g;
        const float w = within ? weighed : 0.0f;
        const size_t e = example[entry];
        ess += w * essSign[e];
        breath += w * breathSign[e];
    };
    for (uint32_t step = 0; step < longest; ++step)
    {
        // Frames past count have no entries (next = end = 0), so they add 0.
        weigh (0, step, ess0, breath0);
        weigh (1, step, ess1, breath1);
        weigh (2, step, ess2, breath2);
        weigh (3, step, ess3, breath3);
    }

    const float ess[framesPerBatch] = { ess0, ess1, ess2, ess3 };
    const float breath[framesPerBatch] = { breath0, breath1, breath2, breath3 };
    for (int f = 0; f < count; ++f)
    {
        essBonus[f] = ess[f];
        breathBonus[f] = breath[f];
    }
}

void FrameTeaching::record (size_t example, float similarity) noexcept
{
    if (recording == nullptr)
        return;
    if (recording->example.full())
    {
        recording.reset();   // too many close pairs to keep
        return;
    }
    recording->example.push ((uint8_t) example);
    recording->similarity.push (similarity);
}

void FrameTeaching::computeBatch (const size_t* frames, int count, float* essBonus, float* breathBonus)
{
    const float* batch[framesPerBatch];
    for (int f = 0; f < framesPerBatch; ++f)
        batch[f] = analysis.frames[frames[f < count ? f : 0]].embedding;

    // The embeddings lie far apart in the frame records; asking early for those
    // of a few batches on keeps the arithmetic from waiting for memory.
   #if defined(__GNUC__)
    const size_t ahead = frames[0] + 4 * framesPerBatch;
    if (ahead + framesPerBatch <= analysis.frames.size())
        for (int f = 0; f < framesPerBatch; ++f)
            for (int line = 0; line < (int) sizeof (FrameFeatures::embedding); line += 64)
                __builtin_prefetch (reinterpret_cast<const char*> (analysis.frames[ahead + (size_t) f].embedding) + line);
   #endif

    const size_t numGroups = groups.size() / groupValues;
    size_t g = 0;
    for (; g + 2 <= numGroups; g += 2)
        groupPairDistances (batch, groups.data() + g * groupValues, distances.data() + g * framesPerBatch * examplesPerGroup);
    if (g < numGroups)
        groupDistances (batch, groups.data() + g * groupValues, distances.data() + g * framesPerBatch * examplesPerGroup);

    for (int f = 0; f < count; ++f)
    {
        if (recording != nullptr)
            recording->startFrame (frames[f]);

        float ess = 0.0f, breath = 0.0f;

        // The reused examples come first in example order, then the others.
        if (reused != nullptr)
        {
            const auto& r = *reused;
            for (uint32_t p = r.frameStart[frames[f]]; p < r.frameStart[frames[f] + 1] && r.example[p] < reusedExamples; ++p)
            {
                const size_t e = r.example[p];
                const float similarity = r.similarity[p];
                const float w = similarity * gain;
                ess += w * essSigns[e];
                breath += w * breathSigns[e];
                record (e, similarity);
            }
        }

        for (g = 0; g < numGroups; ++g)
        {
            const float* d = distances.data() + (g * framesPerBatch + (size_t) f) * examplesPerGroup;
            const size_t first = reusedExamples + g * examplesPerGroup;
            const int lanes = (int) std::min<size_t> (examplesPerGroup, essSigns.size() - first);

            // Examples far beyond the similarity floor are passed over without
            // their exponential: exp(-132 / 64 / 0.5186792) < 0.0188.
            uint32_t near = 0;
            for (int i = 0; i < examplesPerGroup; ++i)
                near |= (uint32_t) ! (d[i] > 132.0f) << i;
            near &= (1u << lanes) - 1u;

            for (; near != 0; near &= near - 1u)
            {
                const int i = countTrailingZeros (near);
                const float similarity = teachSimilarity (d[i]);
                if (similarity < teachSimilarityFloor)
                    continue;

                const float w = similarity * gain;
                ess += w * essSigns[first + (size_t) i];
                breath += w * breathSigns[first + (size_t) i];
                record (first + (size_t) i, similarity);
            }
        }
        essBonus[f] = ess;
        breathBonus[f] = breath;
    }
}

} // namespace tv
