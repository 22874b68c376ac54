/*
 * Tests for the calibration byte format. A hand-built Payload writes the expected little-endian
 * fields without using the writer under test. The fixed tests use it to check the golden layout,
 * reading from unaligned addresses, the 256-example cap, headers that yield nothing, damaged
 * records that are skipped, and fields that are clamped. A seeded mutation run then passes
 * randomly edited payloads through checkCalibrationBytes.
 */
#include "engine/Calibration.h"
#include "tests/engine/CalibrationBytesCheck.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <random>
#include <vector>

using tv::Calibration;
using tv::Example;
using tv::Label;

namespace
{
// Builds a payload field by field, independently of the writer under test.
struct Payload
{
    // Raw payload. Each builder call appends to it, so calls chain in file order.
    std::vector<uint8_t> bytes;

    // Writes the value low byte first: 300 becomes 2C 01 00 00. Casting to uint32_t first avoids
    // right-shifting a negative signed value.
    Payload& int32 (int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) ((uint32_t) v >> (8 * i)));
        return *this;
    }

    // Copies the float's exact bit pattern, so NaN and -inf reach the reader unchanged.
    Payload& float32 (float v)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        return int32 ((int32_t) bits);
    }

    // Produces 4 magic bytes, then version, then count: 12 bytes in all. The default arguments
    // give a header the reader accepts.
    Payload& header (int32_t count, int32_t version = 3, const char* magic = "TVCL")
    {
        bytes.insert (bytes.end(), magic, magic + 4);
        return int32 (version).int32 (count);
    }

    // Takes label and frameCount as raw ints, so that out-of-range values can be written. A record
    // is 4 + 21·4 + 64·4 + 4 = 348 bytes.
    Payload& record (const Example& e, int32_t label, int32_t frameCount)
    {
        int32 (label);
        for (float v : e.stats.summary)   float32 (v);
        for (float v : e.stats.embedding) float32 (v);
        return int32 (frameCount);
    }

    Payload& record (const Example& e) { return record (e, (int32_t) e.label, e.stats.frameCount); }

    Calibration read() const { return Calibration::fromBytes (bytes.data(), bytes.size()); }
};

// Gives finite values that differ by seed and index, built from exact binary fractions. Seed 1,
// summary[0] is 100 − 7.25 = 92.75; seed 0, embedding[0] is −32·0.0625 = −2.
Example makeExample (int seed, Label label = Label::ESS, int32_t frameCount = 12)
{
    Example e;
    e.label = label;
    for (int i = 0; i < tv::ExampleStats::summarySize; ++i)
        e.stats.summary[i] = (float) seed * 100.0f + (float) i * 0.5f - 7.25f;
    for (int i = 0; i < tv::FrameFeatures::embeddingSize; ++i)
        e.stats.embedding[i] = (float) (i - 32) * 0.0625f + (float) seed;
    e.stats.frameCount = frameCount;
    return e;
}

// Labels cycle 0, 1, 2 and frameCount is 2 + i. Example 0 therefore sits at the lowest frame count
// the reader keeps, and example 1 has the 3 checked at offset 344.
Calibration withExamples (int n)
{
    Calibration c;
    for (int i = 0; i < n; ++i)
        c.examples.push_back (makeExample (i, static_cast<Label> (i % 3), 2 + i));
    return c;
}

void expectSameExamples (const std::vector<Example>& got, const std::vector<Example>& want)
{
    // A failed ASSERT here leaves only this helper, so the calling test carries on.
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE (tv::testing::sameExample (got[i], want[i])) << "example " << i;
}
} // namespace

TEST (CalibrationBytes, GoldenLayoutAndRoundTrip)
{
    const Calibration none;
    const auto empty = none.toBytes();
    // Magic, then version 3 low byte first, then count 0.
    const uint8_t emptyGolden[] = { 'T', 'V', 'C', 'L', 3, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_EQ (empty.getSize(), sizeof (emptyGolden));
    EXPECT_EQ (std::memcmp (empty.getData(), emptyGolden, sizeof (emptyGolden)), 0);
    EXPECT_TRUE (Calibration::fromBytes (empty.getData(), empty.getSize()).examples.empty());

    Calibration cal = withExamples (3);
    // Pins are not part of the byte format. The bytes must match the golden payload, and back.pins
    // must come back empty.
    cal.pins.push_back ({ Label::ESS, 10, 500, true, 0 });   // never saved
    const auto bytes = cal.toBytes();

    Payload golden;
    golden.header (3);
    for (const auto& e : cal.examples)
        golden.record (e);
    ASSERT_EQ (bytes.getSize(), golden.bytes.size());
    // 12 + 3·348 = 1056 bytes.
    EXPECT_EQ (bytes.getSize(), 12u + 3u * 348u);
    EXPECT_EQ (std::memcmp (bytes.getData(), golden.bytes.data(), golden.bytes.size()), 0);

    // Field offsets of the second record.
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // The second record starts at 12 + 348 = 360. Its label is 1 % 3 = 1.
    EXPECT_EQ (b[12 + 348], 1);                                     // label ESS
    // frameCount follows the label (4), summary (84) and embedding (256) bytes.
    EXPECT_EQ (b[12 + 348 + 344], 3);                               // frameCount 3, low byte first
    float firstEmbedding;
    // Uses memcpy because b + 448 need not be aligned for a float.
    std::memcpy (&firstEmbedding, b + 12 + 348 + 88, 4);
    EXPECT_EQ (firstEmbedding, cal.examples[1].stats.embedding[0]);

    const Calibration back = Calibration::fromBytes (bytes.getData(), bytes.getSize());
    expectSameExamples (back.examples, cal.examples);
    EXPECT_TRUE (back.pins.empty());
}

TEST (CalibrationBytes, ReadsFromAnyAddress)
{
    const auto bytes = withExamples (4).toBytes();
    // The 8 spare bytes let the payload start at offsets 1 to 7, each misaligned for 4-byte
    // fields.
    std::vector<uint8_t> shifted (bytes.getSize() + 8);
    for (size_t offset = 1; offset < 8; ++offset)
    {
        std::memcpy (shifted.data() + offset, bytes.getData(), bytes.getSize());
        expectSameExamples (Calibration::fromBytes (shifted.data() + offset, bytes.getSize()).examples,
                            withExamples (4).examples);
    }
}

// The writer stores all 300 examples, but the reader stops after 256 records.
TEST (CalibrationBytes, WritesEveryExampleReadsAtMost256)
{
    const Calibration many = withExamples (300);
    const auto bytes = many.toBytes();
    EXPECT_EQ (bytes.getSize(), 12u + 300u * 348u);
    // Count 300 is 0x012C: byte 8 is 0x2C and byte 9 is 0x01.
    EXPECT_EQ (static_cast<const uint8_t*> (bytes.getData())[8], 300 & 0xff);
    EXPECT_EQ (static_cast<const uint8_t*> (bytes.getData())[9], 300 >> 8);

    const Calibration back = Calibration::fromBytes (bytes.getData(), bytes.getSize());
    expectSameExamples (back.examples, std::vector<Example> (many.examples.begin(), many.examples.begin() + 256));

    // A skipped record still counts towards the 256.
    Payload p;
    // Record 0 has frameCount 1 and is rejected, yet it uses one of the 256 slots. Only 255 of the
    // remaining 299 are kept.
    p.header (300).record (makeExample (0), 1, 1);
    for (int i = 1; i < 300; ++i)
        p.record (makeExample (i));
    EXPECT_EQ (p.read().examples.size(), 255u);
}

TEST (CalibrationBytes, HeadersThatGiveNoExamples)
{
    const Example e = makeExample (1);
    std::vector<std::pair<const char*, Payload>> cases;
    cases.push_back ({ "version 2", Payload().header (1, 2).record (e) });
    cases.push_back ({ "version 4", Payload().header (1, 4).record (e) });
    cases.push_back ({ "magic", Payload().header (1, 3, "TVCK").record (e) });
    cases.push_back ({ "magic reversed", Payload().header (1, 3, "LCVT").record (e) });
    cases.push_back ({ "count 0", Payload().header (0).record (e) });
    cases.push_back ({ "count -1", Payload().header (-1).record (e) });
    // Negative counts, including the most negative one, must yield no examples and must not be
    // turned into huge sizes.
    cases.push_back ({ "count INT_MIN", Payload().header (INT_MIN).record (e) });
    cases.push_back ({ "header only, count 1", Payload().header (1) });

    for (auto& [name, payload] : cases)
        EXPECT_TRUE (payload.read().examples.empty()) << name;

    const auto whole = Payload().header (1).record (e).bytes;
    // Every prefix of 0 to 11 bytes is shorter than the header.
    for (size_t size = 0; size < 12; ++size)
        EXPECT_TRUE (Calibration::fromBytes (whole.data(), size).examples.empty()) << size;
    // A null pointer with a nonzero size must give an empty result.
    EXPECT_TRUE (Calibration::fromBytes (nullptr, whole.size()).examples.empty());

    // A count far beyond the payload reads the whole records that are there.
    EXPECT_EQ (Payload().header (INT_MAX).record (e).record (e).read().examples.size(), 2u);
}

// A bad middle record is dropped while its neighbours survive. frameCount 2 is the smallest value
// kept, so that case reads all 3.
TEST (CalibrationBytes, DamagedRecordsAreSkippedOnTheirOwn)
{
    const Example a = makeExample (1, Label::ESS);
    const Example c = makeExample (3, Label::VOICE);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    Example nanEmbedding = makeExample (2);
    nanEmbedding.stats.embedding[63] = nan;
    Example infSummary = makeExample (2);
    infSummary.stats.summary[0] = -inf;

    struct Case { const char* name; Payload middle; int expectCount; };
    Case cases[] = {
        { "NaN in embedding", Payload().record (nanEmbedding), 2 },
        { "infinite summary", Payload().record (infSummary), 2 },
        { "frameCount 1", Payload().record (makeExample (2), 1, 1), 2 },
        { "frameCount -5", Payload().record (makeExample (2), 1, -5), 2 },
        { "frameCount 0", Payload().record (makeExample (2), 1, 0), 2 },
        { "frameCount 2", Payload().record (makeExample (2), 1, 2), 3 },
    };

    for (auto& k : cases)
    {
        Payload p;
        p.header (3).record (a);
        // The middle record is spliced in raw after a header that announces 3 records.
        p.bytes.insert (p.bytes.end(), k.middle.bytes.begin(), k.middle.bytes.end());
        p.record (c);
        const auto got = p.read().examples;
        ASSERT_EQ ((int) got.size(), k.expectCount) << k.name;
        EXPECT_TRUE (tv::testing::sameExample (got.front(), a)) << k.name;
        EXPECT_TRUE (tv::testing::sameExample (got.back(), c)) << k.name;
    }
}

// Out-of-range labels are clamped rather than skipped: −1 and INT_MIN become VOICE, 7 becomes
// BREATH.
TEST (CalibrationBytes, FieldsAreClampedAndTruncationKeepsWholeRecords)
{
    const Example e = makeExample (5);

    const auto labels = Payload().header (4).record (e, -1, 9).record (e, 7, 9).record (e, 2, 9).record (e, INT_MIN, 9).read();
    ASSERT_EQ (labels.examples.size(), 4u);
    EXPECT_EQ (labels.examples[0].label, Label::VOICE);
    EXPECT_EQ (labels.examples[1].label, Label::BREATH);
    EXPECT_EQ (labels.examples[2].label, Label::BREATH);
    EXPECT_EQ (labels.examples[3].label, Label::VOICE);

    const auto big = Payload().header (1).record (e, 1, 20000000).read();
    ASSERT_EQ (big.examples.size(), 1u);
    // 20000000 is clamped down to 10000000, not rejected.
    EXPECT_EQ (big.examples[0].stats.frameCount, 10000000);

    // Count 5 with three whole records and a partial fourth: three examples.
    Payload p;
    p.header (5).record (e).record (e).record (e).record (e);
    // 12 + 4·348 − 1 bytes leave the fourth record one byte short.
    p.bytes.resize (p.bytes.size() - 1);
    EXPECT_EQ (p.read().examples.size(), 3u);

    // Bytes after count records are ignored.
    Payload extra;
    // The count is 1, so the second record and the extra byte are never read.
    extra.header (1).record (e).record (e);
    extra.bytes.push_back (0xff);
    EXPECT_EQ (extra.read().examples.size(), 1u);
}

// Seeded mutation run over the payload shapes that matter: header sizes 0 to 11,
// wrong magic, hostile counts, truncated and damaged records, clamped fields and
// more records than are read. Each mutant is read from an unaligned address.
TEST (CalibrationBytes, SeededMutationRun)
{
    const Example e = makeExample (7, Label::BREATH);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Example nanExample = e;
    nanExample.stats.summary[10] = nan;

    std::vector<std::vector<uint8_t>> seeds;
    // Two whole records: 12 + 2·348 = 708 bytes.
    const auto good = Payload().header (2).record (e).record (e).bytes;
    // The 12 seeds cover every header length from 0 to 11.
    for (size_t size = 0; size < 12; ++size)
        seeds.emplace_back (good.begin(), good.begin() + (long) size);
    seeds.push_back (good);
    seeds.push_back (Payload().header (2, 3, "XVCL").record (e).record (e).bytes);
    seeds.push_back (Payload().header (-1).record (e).bytes);
    seeds.push_back (Payload().header (INT_MAX).record (e).bytes);
    // 608 bytes: the header, one whole record, and 248 bytes of the second.
    seeds.push_back (std::vector<uint8_t> (good.begin(), good.end() - 100));
    seeds.push_back (Payload().header (2).record (nanExample).record (e).bytes);
    for (int32_t frames : { 1, -5, 20000000 })
        seeds.push_back (Payload().header (1).record (e, 1, frames).bytes);
    for (int32_t label : { -1, 7 })
        seeds.push_back (Payload().header (1).record (e, label, 4).bytes);
    {
        // The only seed with more records than the 256 that are read.
        const auto many = withExamples (300).toBytes();
        const auto* m = static_cast<const uint8_t*> (many.getData());
        seeds.emplace_back (m, m + many.getSize());
    }

    // Edge bytes for sign, top bit and small values.
    const uint8_t interesting[] = { 0x00, 0x01, 0x02, 0x03, 0x07, 0x7f, 0x80, 0xc0, 0xfe, 0xff };
    // A fixed seed makes every round replayable from the round number the assertion reports.
    std::mt19937 rng (20240611u);
    std::vector<uint8_t> scratch;
    int checked = 0;

    for (int round = 0; round < 6000; ++round)
    {
        // Edits a copy, so the seeds stay intact for later rounds.
        std::vector<uint8_t> m = seeds[rng() % seeds.size()];
        const int edits = 1 + (int) (rng() % 6);
        for (int k = 0; k < edits; ++k)
        {
            // Returns 0 on an empty buffer, so insert still has a valid position.
            const auto at = [&] { return m.empty() ? 0 : (size_t) (rng() % m.size()); };
            switch (rng() % 6)
            {
                case 0: if (! m.empty()) m[at()] ^= (uint8_t) (1u << (rng() % 8)); break;
                case 1: if (! m.empty()) m[at()] = interesting[rng() % sizeof (interesting)]; break;
                // Truncates to a random shorter length, or leaves an empty buffer empty.
                case 2: m.resize (m.empty() ? 0 : at()); break;
                case 3: m.insert (m.begin() + (long) at(), (uint8_t) rng()); break;
                // Rounds down to a 4-byte boundary and fills that field with 0xff. As an int32 it
                // reads as −1; as a float it is a NaN.
                case 4: if (m.size() >= 4) { const size_t p = at() & ~size_t (3); for (size_t i = p; i < std::min (p + 4, m.size()); ++i) m[i] = 0xff; } break;
                default:   // a NaN over a field of some record
                    if (m.size() > 12)
                    {
                        // Records are 348 bytes, a multiple of 4, so p falls on a field boundary
                        // past the header. p < size always holds, and the min below handles a tail
                        // shorter than 4 bytes.
                        const size_t p = 12 + (at() % (m.size() - 12)) / 4 * 4;
                        const float v = nan;
                        std::memcpy (&m[p], &v, std::min<size_t> (4, m.size() - p));
                    }
                    break;
            }
        }

        // An offset of 1 to 7 puts the mutant at an unaligned address. The zero fill before it is
        // never read.
        const size_t offset = 1 + (size_t) (rng() % 7);
        scratch.assign (m.size() + offset, 0);
        // Skips the copy for an empty mutant, whose data() may be null.
        if (! m.empty())
            std::memcpy (scratch.data() + offset, m.data(), m.size());
        const std::string fault = tv::testing::checkCalibrationBytes (scratch.data() + offset, m.size());
        // Stops at the first fault, naming the round so it can be rerun.
        ASSERT_TRUE (fault.empty()) << fault << " in round " << round;
        ++checked;
    }

    // Confirms that no round was skipped.
    EXPECT_EQ (checked, 6000);
}
