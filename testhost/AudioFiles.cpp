#include "AudioFiles.h"

#include <cstring>

namespace tv::testhost
{

InputAudio::InputAudio (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r)) {}

std::unique_ptr<InputAudio> InputAudio::open (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (file));
    return r != nullptr ? std::make_unique<InputAudio> (std::move (r)) : nullptr;
}

bool InputAudio::read (int64_t start, int n, std::vector<std::vector<int>>& words)
{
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
    if (isFloatData)
        std::memcpy (out, words, sizeof (float) * (size_t) n);
    else   // a word of up to 24 significant bits is a float exactly; the scale is a power of two
        juce::FloatVectorOperations::convertFixedToFloat (out, words, 1.0f / 2147483648.0f, n);
}

//==============================================================================
ReadAhead::ReadAhead (InputAudio& input, int windowSize)
{
    thread = std::thread ([this, &input, windowSize] {
        for (int64_t pos = 0; pos < input.length(); pos += windowSize)
        {
            AudioWindow* window = pipe.acquire();
            if (window == nullptr)
                return;   // stopped early
            window->start = pos;
            window->n = (int) std::min<int64_t> (windowSize, input.length() - pos);
            window->ok = input.read (pos, window->n, window->words);
            pipe.send (window);
        }
        pipe.close();
    });
}

ReadAhead::~ReadAhead()
{
    pipe.close();
    thread.join();
}

//==============================================================================
StemWriter::StemWriter (const juce::File& destination, const InputAudio& format) : target (destination)
{
    temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (stream->failedToOpen() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
        return;
    juce::WavAudioFormat wav;
    const int bits = format.isFloat() ? 32 : format.bits();
    if (auto* w = wav.createWriterFor (stream.get(), format.sampleRate(), (unsigned int) format.channels(), bits, {}, 0))
    {
        stream.release();   // the writer owns it now
        writer.reset (w);
    }
}

StemWriter::~StemWriter()
{
    writer.reset();
    if (! finished)
        temporary.deleteFile();
}

bool StemWriter::write (const std::vector<const int*>& words, int n)
{
    ok = ok && writer != nullptr && writer->write (const_cast<const int**> (words.data()), n);
    return ok;
}

bool StemWriter::finish()
{
    if (writer == nullptr)
        return false;
    writer.reset();   // flushes and closes
    finished = ok && temporary.moveFileTo (target);
    return finished;
}

} // namespace tv::testhost
