/*
 * Opens a take for a subcommand and streams it in blocks. openAudio must succeed first: it fills
 * name, reader and length, which readBlocks then reads from sample 0 to length, handing each block
 * to a callback. outputReplacesInput resolves paths the same way, so an output that names the
 * input is refused before anything is written.
 */
#include "tools/cli/AudioInput.h"

#include "tools/io/Interruption.h"
#include "tools/io/Paths.h"
#include "tools/io/Take.h"

#include "engine/Session.h"

#include <iostream>
#include <sys/stat.h>

namespace tv::cli
{

// readBlocks returns this when the run is interrupted between two blocks.
const char* const interruptedText = "interrupted; nothing was written";

juce::File inputFile (const std::string& path)
{
    return path.empty() ? juce::File() : tv::io::argumentPath (juce::String (path));
}

// True when both names lead to one file: the same path, a symbolic link on
// either side or a second hard link.
static bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    // Compares device and inode. If either name cannot be stat'ed, for example an output that does
    // not exist yet, the two files count as different.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string outputReplacesInput (const std::string& inputPath, const juce::File& target)
{
    // An empty input path is the embedded demo take, which no output can replace.
    if (inputPath.empty() || ! sameFile (target, inputFile (inputPath)))
        return {};
    return "the output would replace the input " + inputPath + "; choose another name";
}

bool openAudio (const std::string& path, AudioInput& input, std::string& error)
{
    // The name is set first because openTake and every later message use it.
    input.name = path.empty() ? std::string (tv::io::demoTakeName) : path;
    const auto file = inputFile (path);
    juce::String problem, warning;
    auto reader = tv::io::openTake (file, juce::String (input.name), problem, warning);
    if (reader == nullptr)
    {
        error = problem.toStdString();
        return false;
    }
    if (warning.isNotEmpty())
        std::cerr << "warning: " << warning << "\n";

    // The same limit as a capture in the plug-in, with the same words.
    const int64_t limit = tv::captureLimit (reader->sampleRate, (int) reader->numChannels);
    if (reader->lengthInSamples > limit)
    {
        error = input.name + ": " + tv::captureTooLongText (limit, reader->sampleRate).toStdString();
        return false;
    }

    // reader and length are set only after every check passes.
    input.length = reader->lengthInSamples;
    input.reader = std::move (reader);
    return true;
}

bool readBlocks (AudioInput& input, int blockSize, const BlockConsumer& consume, std::string& error)
{
    auto& reader = *input.reader;
    const int channels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    // One buffer is reused for every block, so consume must not keep the pointers after its call.
    // For example, length 10000 with blockSize 4096 gives reads of 4096, 4096 and 1808 samples.
    for (int64_t pos = 0; pos < input.length; pos += blockSize)
    {
        if (tv::io::interrupted())
        {
            error = interruptedText;
            return false;
        }
        const int count = (int) std::min<int64_t> (blockSize, input.length - pos);
        if (! reader.read (buffer.getArrayOfWritePointers(), channels, pos, count))
        {
            error = "reading " + input.name + " failed at sample " + std::to_string (pos);
            return false;
        }
        consume (buffer.getArrayOfReadPointers(), channels, count);
    }
    // This check runs only after the whole input has been read, so consume has already received
    // the non-finite samples when it fails.
    if (reader.nonFiniteSamples() > 0)
    {
        error = tv::wav::nonFiniteText (juce::String (input.name), reader.nonFiniteSamples(), reader.firstNonFiniteFrame(),
                                        reader.sampleRate).toStdString();
        return false;
    }
    return true;
}

} // namespace tv::cli
