// Saved state: the calibration chunk 'calb' with its cache, and the whole
// save and restore through the host.

#include "PluginTestSupport.h"

#include <cstring>
#include <string>

namespace
{
using namespace tv::plugintest;

// Each value depends on seed, so examples made with different seeds serialise to different bytes.
// With seed 2.0, summary[3] is 5.0 and embedding[10] is 0.2.
tv::Example example (tv::Label label, float seed)
{
    tv::Example e;
    e.label = label;
    for (int i = 0; i < tv::ExampleStats::summarySize; ++i)
        e.stats.summary[i] = seed + (float) i;
    for (int i = 0; i < tv::FrameFeatures::embeddingSize; ++i)
        e.stats.embedding[i] = seed * 0.01f * (float) i;
    e.stats.frameCount = 12;
    return e;
}

// Builds a calibration that holds exactly the listed examples, in list order.
tv::Calibration examples (std::initializer_list<tv::Example> list)
{
    tv::Calibration c;
    c.examples = list;
    return c;
}

// Storage for a chunk of `size` data bytes with the size field set.
std::vector<char> chunkStorage (uint32_t size, int32_t sizeField)
{
    // The buffer is zero-filled, so every header field except fSize starts at 0, and the refusal
    // checks rely on fChunkID still reading 0. sizeField may differ from size to model a host
    // whose size field disagrees with its buffer.
    std::vector<char> storage ((size_t) AAX_ChunkAllocationSize (size), 0);
    reinterpret_cast<AAX_SPlugInChunk*> (storage.data())->fSize = sizeField;
    return storage;
}

// The pointer is into storage and stays valid only while that vector lives and is not resized.
AAX_SPlugInChunk* asChunk (std::vector<char>& storage)   { return reinterpret_cast<AAX_SPlugInChunk*> (storage.data()); }
} // namespace

TEST (CalibrationChunk, SizeHeaderAndPayload)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();
    session->setCalibrationExamples (examples ({ example (tv::Label::ESS, 1.0f), example (tv::Label::BREATH, 2.0f) }));

    int32_t count = 0;
    AAX_CTypeID id = 0;
    // There are two chunks, in this order: the 'elck' chunk, then the calibration chunk.
    EXPECT_EQ (p.GetNumberOfChunks (&count), AAX_SUCCESS);
    EXPECT_EQ (count, 2);
    EXPECT_EQ (p.GetChunkIDFromIndex (0, &id), AAX_SUCCESS);
    EXPECT_EQ (id, AAX_FourCC ("elck"));
    EXPECT_EQ (p.GetChunkIDFromIndex (1, &id), AAX_SUCCESS);
    EXPECT_EQ (id, AAX_FourCC ("calb"));
    // Index 2 is one past the end. The call also sets id to 0, replacing the 'calb' left by the
    // previous call.
    EXPECT_EQ (p.GetChunkIDFromIndex (2, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ (id, 0u);
    EXPECT_EQ (p.GetNumberOfChunks (nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (p.GetChunkIDFromIndex (1, nullptr), AAX_ERROR_NULL_OBJECT);

    uint32_t size = 0;
    ASSERT_EQ (p.GetChunkSize (TV_kCalibrationChunkID, &size), AAX_SUCCESS);
    // The expected size is 12 bytes plus 348 per example. Two examples give 12 + 696 = 708, and
    // one example gives the 360 used in the next test.
    EXPECT_EQ (size, 12u + 2u * 348u);
    EXPECT_EQ (p.GetChunkSize (TV_kCalibrationChunkID, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (p.GetChunkSize (AAX_FourCC ("what"), &size), AAX_ERROR_INVALID_CHUNK_ID);

    // Both the buffer and its size field match the 708 bytes just reported by the size request.
    auto storage = chunkStorage (708, 708);
    ASSERT_EQ (p.GetChunk (TV_kCalibrationChunkID, asChunk (storage)), AAX_SUCCESS);
    const auto* chunk = asChunk (storage);
    EXPECT_EQ (chunk->fSize, 708);
    EXPECT_EQ (chunk->fVersion, 1);
    EXPECT_EQ (chunk->fManufacturerID, AAX_FourCC ("Manu"));
    EXPECT_EQ (chunk->fProductID, AAX_FourCC ("Tvro"));
    EXPECT_EQ (chunk->fPlugInID, AAX_FourCC ("TvAS"));
    EXPECT_EQ (chunk->fChunkID, AAX_FourCC ("calb"));
    // The name takes 19 bytes of the 32-byte name field, and the loop below checks that the
    // remaining 13 are zero.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (chunk->fName), 19), "TALVERO calibration");
    for (int i = 19; i < 32; ++i)
        EXPECT_EQ (chunk->fName[i], 0) << i;
    // The payload must be exactly the serialised bytes of the session's calibration.
    const auto expected = session->calibration().toBytes();
    EXPECT_EQ (std::memcmp (chunk->fData, expected.getData(), expected.getSize()), 0);
    EXPECT_EQ (p.GetChunk (TV_kCalibrationChunkID, nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST (CalibrationChunk, FetchUsesTheBytesOfTheSizeRequest)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();

    // Without a size request the fetch builds the bytes itself; a size field of 0 is accepted.
    session->setCalibrationExamples (examples ({ example (tv::Label::ESS, 3.0f) }));
    // 360 is the size that one example gives, so the buffer fits. On success the fetch writes that
    // size into the field that was 0.
    auto first = chunkStorage (360, 0);
    ASSERT_EQ (p.GetChunk (TV_kCalibrationChunkID, asChunk (first)), AAX_SUCCESS);
    EXPECT_EQ (asChunk (first)->fSize, 360);

    // A buffer sized for other bytes, fewer or more, is refused and left alone.
    session->setCalibrationExamples (examples ({ example (tv::Label::ESS, 1.0f), example (tv::Label::VOICE, 2.0f) }));
    uint32_t size = 0;
    ASSERT_EQ (p.GetChunkSize (TV_kCalibrationChunkID, &size), AAX_SUCCESS);
    ASSERT_EQ (size, 708u);
    // 708 is expected, so 700 is too few and 709 too many. The 709-byte buffer has room for
    // either, so only the size field is wrong.
    for (const int32_t sizeField : { 700, 709 })
    {
        SCOPED_TRACE (sizeField);
        auto wrong = chunkStorage (709, sizeField);
        EXPECT_EQ (p.GetChunk (TV_kCalibrationChunkID, asChunk (wrong)), AAX_ERROR_INCORRECT_CHUNK_SIZE);
        // A refusal writes nothing: the size field keeps the host's value and the zero-filled
        // chunk ID stays 0.
        EXPECT_EQ (asChunk (wrong)->fSize, sizeField);
        EXPECT_EQ (asChunk (wrong)->fChunkID, 0u);
    }

    // A restore does not touch the cache: a fetch without a new size request
    // still gives the bytes of the last one.
    ASSERT_EQ (p.SetChunk (TV_kCalibrationChunkID, asChunk (first)), AAX_SUCCESS);
    // The restore took the single example of first, yet the fetch below still succeeds with 708
    // bytes, the size of the two-example request made above.
    EXPECT_EQ (session->calibration().examples.size(), 1u);
    auto after = chunkStorage (708, 708);
    ASSERT_EQ (p.GetChunk (TV_kCalibrationChunkID, asChunk (after)), AAX_SUCCESS);
    EXPECT_EQ (asChunk (after)->fSize, 708);
}

TEST (CalibrationChunk, RestoreAndCompare)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();
    session->setCalibrationExamples (examples ({ example (tv::Label::BREATH, 5.0f) }));

    uint32_t size = 0;
    ASSERT_EQ (p.GetChunkSize (TV_kCalibrationChunkID, &size), AAX_SUCCESS);
    // The buffer is sized from the reported size so that the fetch accepts it.
    auto saved = chunkStorage (size, (int32_t) size);
    ASSERT_EQ (p.GetChunk (TV_kCalibrationChunkID, asChunk (saved)), AAX_SUCCESS);

    AAX_CBoolean equal = 0;
    ASSERT_EQ (p.CompareActiveChunk (asChunk (saved), &equal), AAX_SUCCESS);
    // The chunk is equal right after the save. Adding a second example below makes the same saved
    // chunk differ.
    EXPECT_EQ (equal, 1);
    session->setCalibrationExamples (examples ({ example (tv::Label::BREATH, 5.0f), example (tv::Label::ESS, 6.0f) }));
    ASSERT_EQ (p.CompareActiveChunk (asChunk (saved), &equal), AAX_SUCCESS);
    EXPECT_EQ (equal, 0);
    EXPECT_EQ (p.CompareActiveChunk (asChunk (saved), nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (p.CompareActiveChunk (nullptr, &equal), AAX_ERROR_NULL_OBJECT);

    // Restoring the saved chunk brings back the single BREATH example.
    ASSERT_EQ (p.SetChunk (TV_kCalibrationChunkID, asChunk (saved)), AAX_SUCCESS);
    ASSERT_EQ (session->calibration().examples.size(), 1u);
    EXPECT_EQ (session->calibration().examples[0].label, tv::Label::BREATH);

    // The saved bytes with one byte more behind them are another state.
    auto longer = chunkStorage (size + 1, 0);
    std::memcpy (longer.data(), saved.data(), saved.size());
    asChunk (longer)->fSize = (int32_t) size + 1;
    ASSERT_EQ (p.CompareActiveChunk (asChunk (longer), &equal), AAX_SUCCESS);
    EXPECT_EQ (equal, 0);

    // A negative size holds no bytes, however good the bytes behind it: it
    // clears the taught examples without reading past the chunk.
    asChunk (saved)->fSize = -5;
    EXPECT_EQ (p.SetChunk (TV_kCalibrationChunkID, asChunk (saved)), AAX_SUCCESS);
    EXPECT_TRUE (session->calibration().examples.empty());
    // Setting the size back shows that the bytes themselves could still be restored.
    asChunk (saved)->fSize = (int32_t) size;
    ASSERT_EQ (p.SetChunk (TV_kCalibrationChunkID, asChunk (saved)), AAX_SUCCESS);
    ASSERT_EQ (session->calibration().examples.size(), 1u);

    // Foreign bytes clear the taught examples and are not an error.
    asChunk (saved)->fData[0] = 'X';
    EXPECT_EQ (p.SetChunk (TV_kCalibrationChunkID, asChunk (saved)), AAX_SUCCESS);
    EXPECT_TRUE (session->calibration().examples.empty());
    // Unlike bad sizes or foreign bytes, a null chunk is reported as an error.
    EXPECT_EQ (p.SetChunk (TV_kCalibrationChunkID, nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST (SavedState, HostSavesAndRestoresParametersAndExamplesIntoAnotherInstance)
{
    PluginHost original;
    original.session()->setCalibrationExamples (examples ({ example (tv::Label::ESS, 7.0f), example (tv::Label::BREATH, 8.0f) }));
    // The text 71 for EssSens becomes an essSensitivity of 0.71, and the text -12 becomes a breath
    // pad of -12 ms, as checked after the restore.
    original.instance->setParameterFromText ("EssSens", "71");
    original.instance->setParameterFromText ("BreathPad", "-12");
    // A normalised Output of 1.0 selects the mode that is checked below as BREATH.
    original.instance->setParameter ("Output", 1.0);
    // Bypass is switched on here so that the restored instance can show it stays at 0.
    original.instance->setParameter ("MasterBypassID", 1.0);

    std::vector<tv::testhost::SavedChunk> chunks;
    ASSERT_EQ (original.instance->saveChunks (chunks), AAX_SUCCESS);
    // There are two saved chunks, as many as GetNumberOfChunks reports in the first test.
    ASSERT_EQ (chunks.size(), 2u);
    EXPECT_TRUE (original.instance->chunksMatch (chunks));

    PluginHost restored;
    // A fresh instance differs from the saved state, so the match after the restore is the
    // restore's doing.
    EXPECT_FALSE (restored.instance->chunksMatch (chunks));
    ASSERT_EQ (restored.instance->restoreChunks (chunks), AAX_SUCCESS);
    EXPECT_TRUE (restored.instance->chunksMatch (chunks));

    auto session = restored.session();
    const auto s = session->settings();
    EXPECT_FLOAT_EQ (s.essSensitivity, 0.71f);
    EXPECT_EQ (s.breathPadMs, -12.0f);
    EXPECT_EQ (session->outputMode(), (int32_t) tv::Label::BREATH);
    EXPECT_EQ (session->calibration().examples.size(), 2u);
    // The master bypass is never saved.
    EXPECT_EQ (restored.instance->parameterValue ("MasterBypassID"), 0.0);
}
