// The waveform of captures that hold samples which are not numbers, infinite
// or far beyond full scale: a host can hand any of them to the analysis pass.

#include "GuiTestEnvironment.h"

#include "editor/Theme.h"
#include "editor/WaveformView.h"

#include <algorithm>
#include <limits>

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinite = std::numeric_limits<float>::infinity();

// Rows of the column at x (in the wave area, rows 21 to 220) that hold ink.
std::vector<int> inkedRows (const juce::Image& image, int x)
{
    std::vector<int> rows;
    for (int y = 21; y < 221; ++y)
        if (tvtest::colourDistance (image.getPixelAt (x, y), Theme::well) > 60)
            rows.push_back (y);
    return rows;
}
} // namespace

// A view 1002 by 244 (wave area x 1..1000, rows 21..220, centre row 121) over a
// silent capture with a 0.5 spike in column 201 and the odd samples in column
// 501, read sample by sample (1 and 10 samples a pixel) and from the peak cache
// (128), also where a column spans a whole group of 64 blocks (5120: column
// 501 is a group, the odd samples in it, and part of the next; 8384: part of
// a group, the odd samples in it, a group, and part of the next).
TEST (WaveformExtremeContent, OddSamplesDrawOnlyInTheirOwnColumn)
{
    struct Case
    {
        const char* name;
        float first, second;   // the samples of column 501 (the second one at column 502 when zoomed in)
        int top, bottom;       // the rows column 501 must reach (0: it draws nothing; a bottom
                               // of -1 is not checked: it depends on the zoom)
    };
    const Case cases[] = {
        { "NaN", notANumber, 0.0f, 0, 0 },
        { "NaN before 0.5", notANumber, 0.5f, 33, -1 },   // the half-scale spike's top row, as in column 201
        { "+inf", infinite, 0.0f, 21, 121 },
        { "-inf", -infinite, 0.0f, 121, 220 },
        { "+inf then -inf", infinite, -infinite, 21, 220 },
        { "largest floats", std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 21, 220 },
    };

    for (const int perPixel : { 1, 10, 128, 5120, 8384 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (perPixel) + " samples a pixel");
            auto capture = std::make_shared<tv::CapturedAudio>();
            capture->audio.setSize (1, 1000 * perPixel);
            capture->audio.clear();
            capture->audio.setSample (0, 200 * perPixel, 0.5f);
            capture->audio.setSample (0, 500 * perPixel, c.first);
            capture->audio.setSample (0, 500 * perPixel + 1, c.second);

            tv::WaveformView view;
            view.setBounds (0, 0, 1002, 244);
            view.setCapture (capture);
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

            // The finite spike is drawn as in any capture.
            const auto spike = inkedRows (image, 201);
            ASSERT_FALSE (spike.empty());
            EXPECT_LT (spike.front(), 121 - 40);
            EXPECT_GE (spike.back(), 120);

            const auto odd = inkedRows (image, 501);
            if (c.top == 0)
            {
                // Nothing to draw but the centre line's dot.
                for (int y : odd)
                    EXPECT_NEAR (y, 121, 1);
            }
            else
            {
                ASSERT_FALSE (odd.empty());
                EXPECT_EQ (odd.front(), c.top);
                if (c.bottom >= 0)
                    EXPECT_EQ (odd.back(), c.bottom);
            }

            // The columns around it are silent.
            for (int x : { 450, 503, 560 })
                for (int y : inkedRows (image, x))
                    EXPECT_NEAR (y, 121, 1) << "column " << x;
        }
    }
}

// A block of 64 samples that are all not numbers has no extremes: its column
// is drawn from its other samples, as if the block were silent, also where the
// block is the first of a group of blocks that the column reads as one.
TEST (WaveformExtremeContent, ABlockOfNaNsLeavesItsColumnToTheOtherSamples)
{
    const auto picture = [] (int perPixel, float blockValue)
    {
        auto capture = std::make_shared<tv::CapturedAudio>();
        capture->audio.setSize (1, 1000 * perPixel);
        capture->audio.clear();
        const int start = 500 * perPixel;   // column 501's first sample, first of a block (at 5120 of a group)
        for (int i = 0; i < 64; ++i)
            capture->audio.setSample (0, start + i, blockValue);
        capture->audio.setSample (0, start + 64, 0.5f);

        tv::WaveformView view;
        view.setBounds (0, 0, 1002, 244);
        view.setCapture (capture);
        return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    };
    for (const int perPixel : { 128, 5120 })
    {
        const auto withNaNs = picture (perPixel, notANumber);
        EXPECT_FALSE (inkedRows (withNaNs, 501).empty()) << perPixel;
        int differing = 0;
        const auto silent = picture (perPixel, 0.0f);
        for (int y = 0; y < 244; ++y)
            for (int x = 0; x < 1002; ++x)
                differing += withNaNs.getPixelAt (x, y) != silent.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << perPixel;
    }
}

// A column whose samples all lie beyond full scale on one side still reaches
// back to full scale: its extent starts at +1 and -1 before its samples widen
// it, whether it reads the samples (below 128 samples a pixel) or the peak
// cache. In the fixture's lane (centre row 121, 92 rows to full scale at gain
// 1) a constant 1.5 fills rows 21 to 28 and a constant -1.5 rows 213 to 220.
TEST (WaveformExtremeContent, AColumnBeyondFullScaleReachesFullScale)
{
    struct Case
    {
        float value;
        int top, bottom;
    };
    for (const int perPixel : { 1, 10, 127, 128 })
    {
        for (const auto& c : { Case { 1.5f, 21, 28 }, Case { -1.5f, 213, 220 } })
        {
            SCOPED_TRACE (juce::String (c.value) + ", " + juce::String (perPixel) + " samples a pixel");
            auto capture = std::make_shared<tv::CapturedAudio>();
            capture->audio.setSize (1, 1000 * perPixel);
            juce::FloatVectorOperations::fill (capture->audio.getWritePointer (0), c.value, 1000 * perPixel);

            tv::WaveformView view;
            view.setBounds (0, 0, 1002, 244);
            view.setCapture (capture);
            ASSERT_FLOAT_EQ (view.getDisplayGain(), 1.0f);
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

            std::vector<int> expected;
            for (int y = c.top; y <= c.bottom; ++y)
                expected.push_back (y);
            expected.push_back (121);   // the centre line
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (inkedRows (image, 501), expected);
        }
    }
}
