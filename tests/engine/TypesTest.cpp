/*
 * Checks the small value types in Types.h and the example count in Calibration.h: label names,
 * lookups into a segmentation by sample, the default detection settings, the fixed field order of
 * a frame's features and counting calibration examples by label.
 */
#include "engine/Calibration.h"
#include "engine/Types.h"

#include <gtest/gtest.h>

using tv::Label;

TEST (LabelName, NamesAndUnknownValues)
{
    EXPECT_STREQ (tv::labelName (Label::VOICE), "VOICE");
    EXPECT_STREQ (tv::labelName (Label::ESS), "ESS");
    EXPECT_STREQ (tv::labelName (Label::BREATH), "BREATH");
    // Values outside the three labels fall back to the name "VOICE".
    for (int v : { 3, 7, 255 })
        EXPECT_STREQ (tv::labelName (static_cast<Label> (v)), "VOICE") << v;
}

TEST (Segmentation, LookupsBySample)
{
    tv::Segmentation s;
    s.numSamples = 400;
    s.segments = { { Label::VOICE, 0, 100 }, { Label::ESS, 100, 250 }, { Label::VOICE, 250, 400 } };

    // Segments are half-open, so 100 belongs to the ESS segment. Samples before the first segment
    // clamp to index 0, and samples at or past the end clamp to the last segment: 400 (numSamples)
    // and 10000 both give 2.
    const std::pair<int64_t, int> cases[] = { { -5, 0 }, { 0, 0 }, { 99, 0 }, { 100, 1 }, { 249, 1 },
                                              { 250, 2 }, { 399, 2 }, { 400, 2 }, { 10000, 2 } };
    for (auto [sample, index] : cases)
        EXPECT_EQ (s.indexAt (sample), index) << sample;

    EXPECT_EQ (s.labelAt (100), Label::ESS);
    EXPECT_EQ (s.labelAt (10000), Label::VOICE);
    EXPECT_EQ (s.count (Label::ESS), 1);
    EXPECT_EQ (s.count (Label::VOICE), 2);
    EXPECT_EQ (s.count (Label::BREATH), 0);
}

TEST (Segmentation, EmptyHasNoSegment)
{
    tv::Segmentation s;
    // With no segments there is no index to clamp to, so indexAt gives -1 and labelAt falls back
    // to VOICE.
    EXPECT_EQ (s.indexAt (0), -1);
    EXPECT_EQ (s.labelAt (0), Label::VOICE);
    EXPECT_EQ (s.count (Label::VOICE), 0);
}

TEST (DetectionSettings, DefaultsMatchTheTable)
{
    const tv::DetectionSettings d;
    const float expected[] = { 0.5f, 0.5f, 20, 600, 60, 3000, 5, 0, 5, 15, 0.5f };
    const float actual[] = { d.essSensitivity, d.breathSensitivity, d.essMinMs, d.essMaxMs, d.breathMinMs,
                             d.breathMaxMs, d.essPadMs, d.breathPadMs, d.essFadeMs, d.breathFadeMs, d.teachStrength };
    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (actual[i], expected[i]) << i;
    EXPECT_TRUE (d.breathSnap);
    EXPECT_TRUE (d.essRefine);
}

TEST (FrameFeatures, FixedOrderAndPresets)
{
    tv::FrameFeatures f;
    EXPECT_EQ (f.field (42), 1000.0f);   // msSinceVoiced
    EXPECT_EQ (f.field (43), 1000.0f);   // msUntilVoiced
    EXPECT_EQ (f.field (44), -60.0f);    // localVoiceLevelDb
    f.melDb[23] = 7.0f;
    f.embedding[63] = 9.0f;
    // Field 39 is melDb[23], so melDb starts at field 16. Field 111 is embedding[63], so the
    // embedding starts at field 48 and ends the 112 fields, which is why fieldName(112) is empty.
    EXPECT_EQ (f.field (39), 7.0f);
    EXPECT_EQ (f.field (111), 9.0f);
    EXPECT_STREQ (tv::FrameFeatures::fieldName (47), "breathScore");
    EXPECT_STREQ (tv::FrameFeatures::fieldName (16), "melDb0");
    EXPECT_STREQ (tv::FrameFeatures::fieldName (112), "");
}

TEST (Calibration, CountsByLabel)
{
    tv::Calibration c;
    EXPECT_EQ (c.count (Label::ESS), 0);
    c.examples.resize (3);
    c.examples[1].label = Label::ESS;
    EXPECT_EQ (c.count (Label::ESS), 1);
    // resize value-initialises the new examples, and they count as VOICE, so two of the three are
    // VOICE.
    EXPECT_EQ (c.count (Label::VOICE), 2);
    EXPECT_EQ (c.count (Label::BREATH), 0);
}
