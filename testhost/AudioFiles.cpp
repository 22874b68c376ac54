/*
 * Reads and writes the WAV audio for the main job. InputAudio wraps a tv::wav::Reader, refuses a
 * file that holds less than its header claims, and fills one word buffer per channel on each read.
 * ReadAhead's thread walks the input window by window: it takes a free window from the pipe, fills
 * it and sends it on. StemWriter keeps a sticky ok flag, so finish reports a failure from any
 * earlier write.
 */
#include "AudioFiles.h"

#include <cstring>

namespace tv::testhost
{

InputAudio::InputAudio (std::unique_ptr<tv::wav::Reader> r) : reader (std::move (r)) {}

std::unique_ptr<InputAudio> InputAudio::open (const juce::File& file, juce::String& error)
{
    juce::String warning;
    auto r = tv::wav::Reader::open (file, file.getFullPathName(), error, warning);
    // A short file opens with a warning; turning that warning into the error refuses the file, so
    // only complete files are accepted.
    if (r != nullptr && warning.isNotEmpty())
    {
        error = warning;
        return nullptr;
    }
    return r != nullptr ? std::make_unique<InputAudio> (std::move (r)) : nullptr;
}

bool InputAudio::read (int64_t start, int n, std::vector<std::vector<int>>& words)
{
    // The buffers are resized on every call so the same vectors can be reused across windows. The
    // pointers are taken again after each resize because a resize may reallocate.
    words.resize ((size_t) channels());
    pointers.resize (words.size());
    for (size_t c = 0; c < words.size(); ++c)
    {
        words[c].resize ((size_t) n);
        pointers[c] = words[c].data();
    }
    return reader->read (pointers.data(), channels(), start, n, false);
}

void InputAudio::toFloats (const int* words, float* out, int n, bool isFloatData) noexcept
{
    // Float files already hold IEEE bit patterns in the words, so they are copied unchanged.
    if (isFloatData)
        std::memcpy (out, words, sizeof (float) * (size_t) n);
    else   // a word of up to 24 significant bits is a float exactly; the scale is a power of two
        juce::FloatVectorOperations::convertFixedToFloat (out, words, 1.0f / 2147483648.0f, n);
}

//==============================================================================
ReadAhead::ReadAhead (InputAudio& input, int windowSize)
{
    // The thread captures input by reference, and the destructor joins it, so the input must
    // outlive this object.
    thread = std::thread ([this, &input, windowSize] {
        for (int64_t pos = 0; pos < input.length(); pos += windowSize)
        {
            AudioWindow* window = pipe.acquire();
            if (window == nullptr)
                return;   // stopped early
            window->start = pos;
            // The last window is shorter. For example, length 10000 and windowSize 4096 give
            // windows at 0, 4096 and 8192 with n of 4096, 4096 and 1808.
            window->n = (int) std::min<int64_t> (windowSize, input.length() - pos);
            window->ok = input.read (pos, window->n, window->words);
            pipe.send (window);
        }
        // Closing after the last window is what makes next() return null to the consumer.
        pipe.close();
    });
}

ReadAhead::~ReadAhead()
{
    // Closing before the join makes a pending or later acquire return null, so the thread can end
    // before reading the whole input.
    pipe.close();
    thread.join();
}

//==============================================================================
StemWriter::StemWriter (const juce::File& file, const InputAudio& format) : writer (file, format.format()) {}

bool StemWriter::write (const std::vector<const int*>& words, int n)
{
    // Once ok is false the && skips any further writes, and the failure sticks.
    ok = ok && writer.write (words.data(), n);
    return ok;
}

bool StemWriter::finish()
{
    // close() is evaluated first, so the file is closed even after a failed write.
    return writer.close() && ok;
}

} // namespace tv::testhost
