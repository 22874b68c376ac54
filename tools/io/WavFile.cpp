/*
 * Reads and writes WAV files with its own RIFF parsing rather than JUCE's WAV format. Reader::open
 * walks the chunks to find the first format and data chunks. It tolerates missing pad bytes,
 * headers that were never completed, and data sizes that wrapped past 4 GB, reporting each of
 * these through the warning text. The Reader then serves JUCE's readSamples with left-justified
 * 32-bit words and counts non-finite float samples as they are read. Writer first writes a 44-byte
 * header that claims no data and then appends frames after it. Only close() pads the data and
 * rewrites the header with the real size.
 */
#include "tools/io/WavFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::wav
{

namespace
{
// 0xfffe is WAVE_FORMAT_EXTENSIBLE: the real format tag sits in the first two bytes of its
// sub-format, which open reads at fmt offset 24.
constexpr int tagPcm = 1, tagFloat = 3, tagExtensible = 0xfffe;

uint32_t le32 (const unsigned char* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

uint16_t le16 (const unsigned char* p) noexcept   { return (uint16_t) (p[0] | (p[1] << 8)); }

// Writes the low `bytes` bytes of v, least significant first: v = 0x1234 with bytes 2 gives 34 12.
void putLe (char* p, uint32_t v, int bytes) noexcept
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (char) ((v >> (8 * i)) & 0xff);
}

// A short read, as at the end of the stream, counts as a failure.
bool readExactly (juce::InputStream& in, void* dest, int n)
{
    return in.read (dest, n) == n;
}

// Whether the 4 bytes at pos can be a chunk's id: printable ASCII, as every
// id is.
bool chunkIdAt (juce::InputStream& in, int64_t pos)
{
    unsigned char id[4];
    // Leaves the stream just past the id, which chunkAt relies on to read the size that follows
    // it.
    if (! in.setPosition (pos) || ! readExactly (in, id, 4))
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Whether a chunk starts at pos: an id and a size that the file can hold.
bool chunkAt (juce::InputStream& in, int64_t pos, int64_t total)
{
    unsigned char size[4];
    // For pos 36, a size of 100 and a total of 140, the chunk would end at 144, past 140, so no
    // chunk starts there.
    return chunkIdAt (in, pos) && readExactly (in, size, 4) && pos + 8 + (int64_t) le32 (size) <= total;
}

// Where the chunk after the one at pos (of the given size) starts. A chunk of
// odd size is followed by a pad byte, but some programs leave it out: when no
// chunk starts after the pad and one starts right after the chunk, that is
// where the next chunk is.
int64_t nextChunk (juce::InputStream& in, int64_t pos, int64_t size)
{
    // For pos 12 and size 15: 12 + 8 + 15 + 1 = 36. If nothing id-like is at 36 but something is
    // at 35, the writer left out the pad and 35 is returned.
    const int64_t padded = pos + 8 + size + (size & 1);
    if ((size & 1) != 0 && ! chunkIdAt (in, padded) && chunkIdAt (in, padded - 1))
        return padded - 1;
    return padded;
}

// Why a header's sample format cannot be decoded; empty when it can.
juce::String formatProblem (const juce::String& name, int tag, int bits)
{
    if (tag == tagFloat)
    {
        if (bits == 32)
            return {};
        return name + " holds " + juce::String (bits) + "-bit floating-point samples, which cannot be read: "
               "save it as 32-bit float or as 16, 24 or 32-bit integer PCM";
    }
    if (tag != tagPcm)
        return name + " holds audio of WAV format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4)
               + " (compressed or unknown), which cannot be read: save it as integer PCM or 32-bit float";
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32)
        return {};
    return name + " holds " + juce::String (bits) + "-bit samples, which cannot be read: save it as 8, 16, 24 or "
           "32-bit integer PCM or 32-bit float";
}
} // namespace

juce::String noSamplesText (const juce::String& name)
{
    return name + " holds no audio samples";
}

// Reopens a file that was just written and returns the reader's error, its short-file warning, or
// a mismatch of frame or channel counts, in that order. The result is empty only when all of these
// match.
juce::String checkComplete (const juce::File& file, int64_t frames, int channels)
{
    juce::String error, warning;
    const auto reader = Reader::open (file, file.getFullPathName(), error, warning);
    if (reader == nullptr)
        return error;
    if (warning.isNotEmpty())
        return warning;
    if (reader->lengthInSamples != frames || (int) reader->numChannels != channels)
        return file.getFullPathName() + " holds " + juce::String (reader->lengthInSamples) + " samples of "
               + juce::String (reader->numChannels) + " channels instead of " + juce::String (frames) + " of "
               + juce::String (channels);
    return {};
}

juce::String nonFiniteText (const juce::String& name, int64_t count, int64_t firstFrame, double sampleRate)
{
    return name + " holds " + juce::String (count) + (count == 1 ? " sample" : " samples")
           + " that are not numbers (NaN or infinity), the first at sample " + juce::String (firstFrame) + " ("
           + juce::String ((double) firstFrame / sampleRate, 3) + " s): repair the file first";
}

//==============================================================================
Reader::Reader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "WAV file") {}

std::unique_ptr<Reader> Reader::open (const juce::File& file, const juce::String& name, juce::String& error,
                                      juce::String& warning)
{
    // Checked before existsAsFile, which is false for a folder, so that a folder is not reported
    // as a missing file.
    if (file.isDirectory())
    {
        error = name + " is a folder, not a WAV file";
        return nullptr;
    }
    if (! file.existsAsFile())
    {
        error = "no such file: " + name;
        return nullptr;
    }
    // A take is read by seeking in it, and opening a named pipe that nothing
    // writes to would wait for ever.
    struct stat status {};
    // stat follows links, so a link to a regular file passes. When stat itself fails, the stream
    // open below reports the error.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
    {
        error = name + " is not a regular file (a pipe or a device): save the take to a file first";
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot read " + name + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    return open (std::move (stream), name, error, warning);
}

std::unique_ptr<Reader> Reader::open (const void* data, size_t size, const juce::String& name, juce::String& error,
                                      juce::String& warning)
{
    // The stream does not copy the bytes, so data must outlive the reader, as the demo take's
    // static array does.
    return open (std::make_unique<juce::MemoryInputStream> (data, size, false), name, error, warning);
}

std::unique_ptr<Reader> Reader::open (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                                      juce::String& error, juce::String& warning)
{
    const int64_t total = stream->getTotalLength();
    unsigned char head[12] {};
    // The 12-byte head is "RIFF" or "RF64", a size, and then "WAVE". The RIFF size is not used:
    // the chunk walk is bounded by the stream's real length.
    if (! readExactly (*stream, head, 12) || std::memcmp (head + 8, "WAVE", 4) != 0
        || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0))
    {
        error = name + " is not a WAV file";
        return nullptr;
    }
    if (std::memcmp (head, "RF64", 4) == 0)
    {
        error = name + " is an RF64 file (a WAV over 4 GB), which cannot be read";
        return nullptr;
    }

    // Walk the chunks until both the format and the data chunk are found (some
    // programs write the data first); the data chunk's claimed size may run
    // past the end.
    int tag = -1, channels = 0, bits = 0;
    double rate = 0.0;
    int64_t dataStart = -1, dataBytes = 0;
    for (int64_t pos = 12; pos + 8 <= total;)
    {
        unsigned char chunk[8];
        if (! stream->setPosition (pos) || ! readExactly (*stream, chunk, 8))
            break;
        const int64_t size = le32 (chunk + 4);
        // At least 16 bytes are needed for the fields up to the bit depth at offset 14. Only the
        // first fmt chunk counts, and at most 40 bytes are read, which is enough for the
        // extensible sub-format.
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16 && tag < 0)
        {
            unsigned char fmt[40] {};
            const int n = (int) std::min<int64_t> (size, 40);
            if (! readExactly (*stream, fmt, n))
                break;
            tag = le16 (fmt);
            channels = le16 (fmt + 2);
            rate = (double) le32 (fmt + 4);
            bits = le16 (fmt + 14);
            if (tag == tagExtensible)
                tag = n >= 26 ? le16 (fmt + 24) : -1;   // the sub-format's first two bytes
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && dataStart < 0)
        {
            dataStart = pos + 8;
            dataBytes = size;
        }
        if (tag >= 0 && dataStart >= 0)
            break;
        pos = nextChunk (*stream, pos, size);
    }

    if (tag < 0)
    {
        error = name + " is not a WAV file that can be read: it has no format description";
        return nullptr;
    }
    if (const auto problem = formatProblem (name, tag, bits); problem.isNotEmpty())
    {
        error = problem;
        return nullptr;
    }
    if (channels < 1)
    {
        error = name + " holds no audio channel";
        return nullptr;
    }
    if (channels > maxChannels)
    {
        error = name + " claims " + juce::String (channels) + " channels, more than the " + juce::String (maxChannels)
                + " that can be read: the file's header is probably damaged";
        return nullptr;
    }
    // The rate comes from a 32-bit unsigned field, so this refuses only a rate of 0.
    if (! (rate >= 1.0))
    {
        error = name + " has no valid sample rate";
        return nullptr;
    }

    // formatProblem has already limited bits to 8, 16, 24 or 32, so frameBytes is at least 1 and
    // the divisions below are safe.
    const int bytesPerSample = bits / 8;
    const int64_t frameBytes = (int64_t) channels * bytesPerSample;
    const int64_t claimedFrames = dataStart < 0 ? 0 : dataBytes / frameBytes;
    // A data chunk left at size 0 with samples after it, rather than another
    // chunk, is a recording whose header was never completed: its samples run
    // to the end of the file.
    const bool unfinished = dataStart >= 0 && dataBytes == 0 && total - dataStart >= frameBytes
                            && ! chunkAt (*stream, dataStart, total);
    // More data than a 32-bit size can count (over 4 GB) behind a data chunk
    // whose claimed end no chunk follows: a writer that let the size wrap
    // round. Its samples run to the end of the file; read up to the claimed
    // size only, hours of the take would silently go missing.
    const bool beyondHeader = dataStart >= 0 && dataBytes > 0 && total - dataStart > (int64_t) 0xffffffff
                              && ! chunkAt (*stream, nextChunk (*stream, dataStart - 8, dataBytes), total);
    const bool runsToEnd = unfinished || beyondHeader;
    // For dataStart 44, a claimed 4000 bytes and a file of 2044 bytes, 2000 bytes are held: 500
    // stereo 16-bit frames, which is reported below. A trailing partial frame is dropped by the
    // division.
    const int64_t heldBytes = runsToEnd ? total - dataStart : std::min (dataBytes, total - dataStart);
    const int64_t heldFrames = dataStart < 0 ? 0 : heldBytes / frameBytes;
    if (heldFrames < 1)
    {
        error = noSamplesText (name);
        return nullptr;
    }
    // At most one of the three warnings applies: an unfinished header claims 0 frames, and a
    // wrapped size holds more than it claims.
    if (unfinished)
        warning = name + " claims no samples but holds " + juce::String (heldFrames)
                  + " (its header was never completed); reading those";
    if (beyondHeader)
        warning = name + " claims " + juce::String (claimedFrames) + " samples but holds " + juce::String (heldFrames)
                  + " (more than the 4 GB a WAV header can count); reading those";
    if (heldFrames < claimedFrames)
        warning = name + " claims " + juce::String (claimedFrames) + " samples but holds " + juce::String (heldFrames)
                  + " (the file is cut off or its header is damaged); reading those";

    // The reader takes over the stream, and the base AudioFormatReader deletes it when the reader
    // goes away.
    std::unique_ptr<Reader> reader (new Reader (stream.release()));
    reader->sampleRate = rate;
    reader->numChannels = (unsigned int) channels;
    reader->bitsPerSample = (unsigned int) bits;
    reader->usesFloatingPointData = tag == tagFloat;
    reader->lengthInSamples = heldFrames;
    reader->dataStart = dataStart;
    reader->claimed = claimedFrames;
    reader->bytesPerSample = bytesPerSample;
    return reader;
}

Format Reader::format() const noexcept
{
    return { sampleRate, (int) numChannels, (int) bitsPerSample, usesFloatingPointData };
}

bool Reader::readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n)
{
    // For a length of 1000, start 990 and n 20, available is 10 and the last 10 slots of each
    // channel are zeroed. A start at or past the end zeroes everything and still succeeds.
    const int available = (int) juce::jlimit<int64_t> (0, n, lengthInSamples - start);
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            std::fill (dest[c] + offset + available, dest[c] + offset + n, 0);
    if (available == 0)
        return true;

    const size_t frameBytes = (size_t) numChannels * (size_t) bytesPerSample;
    const size_t size = (size_t) available * frameBytes;
    bytes.resize (size);
    // On a failed seek or read, the part that could have been read is zeroed too, so the caller
    // never sees stale words.
    if (! input->setPosition (dataStart + start * (int64_t) frameBytes) || ! readExactly (*input, bytes.data(), (int) size))
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill (dest[c] + offset, dest[c] + offset + available, 0);
        return false;
    }

    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
    for (int c = 0; c < numDest; ++c)
    {
        int* out = dest[c];
        if (out == nullptr)
            continue;
        out += offset;
        // p starts at channel c's slot in the first frame and steps one whole interleaved frame at
        // a time.
        const unsigned char* p = data + (size_t) c * (size_t) bytesPerSample;
        switch (bytesPerSample)
        {
            // 8-bit WAV is unsigned, so flipping the top bit centres it: 0x80 becomes 0 and 0xff
            // becomes 0x7f000000.
            case 1:  for (int i = 0; i < available; ++i, p += frameBytes) out[i] = (int) ((uint32_t) (p[0] ^ 0x80) << 24); break;
            case 2:  for (int i = 0; i < available; ++i, p += frameBytes) out[i] = (int) ((uint32_t) le16 (p) << 16); break;
            case 3:  for (int i = 0; i < available; ++i, p += frameBytes)
                         out[i] = (int) (((uint32_t) p[0] << 8) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 24));
                     break;
            // Covers 32-bit PCM and 32-bit float alike. Float bits are copied unchanged, which is
            // how JUCE passes floats through int buffers when usesFloatingPointData is set.
            default: for (int i = 0; i < available; ++i, p += frameBytes) out[i] = (int) le32 (p); break;
        }
    }

    // Non-finite float samples, each frame counted once (reads come in order).
    if (usesFloatingPointData && start <= scannedTo)
    {
        // Frames before scannedTo were counted already. With scannedTo 100, start 80 and available
        // 50, frames 100 to 129 are scanned and scannedTo becomes 130.
        for (int64_t i = scannedTo - start; i < available; ++i)
            for (unsigned int c = 0; c < numChannels; ++c)
            {
                float f;
                const uint32_t w = le32 (data + (size_t) i * frameBytes + c * 4u);
                std::memcpy (&f, &w, sizeof (f));
                if (! std::isfinite (f))
                {
                    if (nonFinite++ == 0)
                        firstNonFinite = start + i;
                }
            }
        scannedTo = std::max<int64_t> (scannedTo, start + available);
    }
    return true;
}

//==============================================================================
Writer::Writer (const juce::File& file, const Format& f) : format (f)
{
    // An unsupported format leaves the file unopened, so every later call fails.
    if (f.channels < 1 || f.channels > maxChannels || (f.isFloat ? f.bits != 32 : formatProblem ({}, tagPcm, f.bits).isNotEmpty()))
        return;
    // The header written right away claims no data, so a run stopped before close leaves a file
    // that Reader::open treats as unfinished and reads to its end.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ok = writeHeader (0);
}

Writer::~Writer()
{
    if (fd >= 0)
        ::close (fd);
}

// A negative position writes at the descriptor's offset; any other position uses pwrite there and
// advances it. Calls interrupted by a signal are retried, partial writes are continued, and
// writing 0 bytes counts as a failure.
bool Writer::writeAll (const char* p, size_t n, int64_t position)
{
    while (n > 0)
    {
        const auto done = position < 0 ? ::write (fd, p, n) : ::pwrite (fd, p, n, (off_t) position);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= (size_t) done;
        if (position >= 0)
            position += done;
    }
    return true;
}

bool Writer::writeHeader (uint64_t data)
{
    char h[44];
    std::memcpy (h, "RIFF", 4);
    // For 1001 data bytes: 36 + 1001 + 1 = 1038, which is the file's 44 + 1002 bytes minus the 8
    // bytes of the RIFF header.
    putLe (h + 4, (uint32_t) (36 + data + (data & 1)), 4);
    std::memcpy (h + 8, "WAVEfmt ", 8);
    putLe (h + 16, 16, 4);
    putLe (h + 20, (uint32_t) (format.isFloat ? tagFloat : tagPcm), 2);
    putLe (h + 22, (uint32_t) format.channels, 2);
    putLe (h + 24, (uint32_t) format.sampleRate, 4);
    // For example, 2 channels of 24 bits give 6 bytes per frame, and at 48000 Hz a byte rate of
    // 288000.
    const uint32_t block = (uint32_t) (format.channels * format.bits / 8);
    putLe (h + 28, (uint32_t) format.sampleRate * block, 4);
    putLe (h + 32, block, 2);
    putLe (h + 34, (uint32_t) format.bits, 2);
    std::memcpy (h + 36, "data", 4);
    putLe (h + 40, (uint32_t) data, 4);
    return writeAll (h, sizeof (h), 0);
}

bool Writer::write (const int* const* words, int n)
{
    // With nothing to write, the call only reports the writer's state.
    if (fd < 0 || ! ok || n <= 0)
        return ok && fd >= 0;
    const int bytesPerSample = format.bits / 8;
    const size_t frameBytes = (size_t) format.channels * (size_t) bytesPerSample;
    // The header's 32-bit sizes bound a WAV file to 4 GB.
    if (dataBytes + (uint64_t) n * frameBytes > 0xffffffffull - 44)
        return ok = false;

    bytes.resize ((size_t) n * frameBytes);
    for (int c = 0; c < format.channels; ++c)
    {
        char* p = bytes.data() + (size_t) c * (size_t) bytesPerSample;
        const int* w = words[c];
        for (int i = 0; i < n; ++i, p += frameBytes)
        {
            // Keeps the top bits of the left-justified word: at 24 bits, 0x12345678 >> 8 gives
            // 0x123456, written as 56 34 12.
            const auto u = (uint32_t) w[i];
            if (bytesPerSample == 1)
                p[0] = (char) ((u >> 24) ^ 0x80);
            else
                putLe (p, u >> (32 - format.bits), bytesPerSample);
        }
    }
    // Written at an explicit offset just after the header and the data so far, independent of the
    // descriptor's position. Once ok is false, later calls write nothing.
    ok = writeAll (bytes.data(), bytes.size(), 44 + (int64_t) dataBytes);
    dataBytes += bytes.size();
    return ok;
}

bool Writer::writeFloats (const float* const* samples, int n)
{
    if (! format.isFloat)
        return ok = false;
    // With 32 bits the shift in write is 0, so each float's bits reach the file unchanged.
    return write (reinterpret_cast<const int* const*> (samples), n);
}

bool Writer::close()
{
    if (fd < 0)
        return false;
    // Odd data only arises with 1-byte or 3-byte samples over an odd channel count: for example, 3
    // mono 8-bit frames get one zero pad byte.
    if (ok && (dataBytes & 1) != 0)
        ok = writeAll ("", 1, 44 + (int64_t) dataBytes);
    ok = ok && writeHeader (dataBytes);
    const int result = ::close (fd);
    // Marked closed, so the destructor does not close the descriptor again and a second close
    // returns false.
    fd = -1;
    return ok && result == 0;
}

} // namespace tv::wav
