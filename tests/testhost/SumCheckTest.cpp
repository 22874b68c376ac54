// The main job's sum check when the stems do not add up to the take. A correct
// render always adds up, so this program is linked with the gain envelope's
// compute wrapped by the function below (tests/testhost/CMakeLists.txt): when
// armed, the VOICE gains come out a hundredth too high, as a faulty render
// would make them.

#include "support/BadWavFiles.h"
#include "testhost/SplitJob.h"

#include "engine/GainEnvelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

extern "C"
{
void __real__ZNK2tv12GainEnvelope7computeENS_5LabelEliPf (const tv::GainEnvelope*, tv::Label, int64_t, int, float*);
}

namespace
{
std::atomic<bool> voiceTooLoud { false };
} // namespace

extern "C"
{
void __wrap__ZNK2tv12GainEnvelope7computeENS_5LabelEliPf (const tv::GainEnvelope* envelope, tv::Label stem,
                                                          int64_t start, int count, float* out)
{
    __real__ZNK2tv12GainEnvelope7computeENS_5LabelEliPf (envelope, stem, start, count, out);
    if (voiceTooLoud.load() && stem == tv::Label::VOICE)
        for (int i = 0; i < count; ++i)
            out[i] *= 1.01f;
}
}

namespace
{
struct Armed
{
    Armed()    { voiceTooLoud = true; }
    ~Armed()   { voiceTooLoud = false; }
};

TEST (SplitJobSumCheck, StemsThatDoNotAddUpToTheTakeAreNotPutInPlace)
{
    const auto folder = juce::File::createTempFile ("tv-sumcheck");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto take = folder.getChildFile ("take.wav");
    const auto out = folder.getChildFile ("out");

    tv::testhost::SplitOptions options;
    options.input = take;
    options.outputFolder = out;
    options.showProgress = false;
    std::ostringstream progress;

    // Float, so that every stem is written as rendered.
    tvtest::RawWav wav;
    wav.tag = 3;
    wav.bits = 32;
    wav.data = tvtest::toneData (48000, 1, 32, true);
    ASSERT_TRUE (wav.write (take));
    const auto first = tv::testhost::runSplit (options, progress);
    ASSERT_TRUE (first.ok) << first.error;
    const auto before = tvtest::everythingUnder (out);
    juce::MemoryBlock voiceBefore;
    ASSERT_TRUE (first.stems[0].loadFileAsData (voiceBefore));

    for (size_t i = 0; i < wav.data.size(); i += 4)
        wav.data[i] ^= 1;   // another take of the same length
    ASSERT_TRUE (wav.write (take));
    tv::testhost::SplitReport report;
    {
        const Armed faultyRender;
        report = tv::testhost::runSplit (options, progress);
    }

    EXPECT_FALSE (report.ok);
    EXPECT_FALSE (report.stemsSumToInput);
    EXPECT_NEAR (report.maxSumDeviation, 0.005, 0.001);   // a hundredth of the tone's 0.5 peak
    EXPECT_TRUE (report.error.startsWith ("The three stems do NOT sum to the input")) << report.error;
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString ("\n"), before.joinIntoString ("\n"));
    juce::MemoryBlock voiceAfter;
    ASSERT_TRUE (first.stems[0].loadFileAsData (voiceAfter));
    EXPECT_TRUE (voiceAfter == voiceBefore);

    folder.deleteRecursively();
}
} // namespace
