#include "editor/Prefs.h"

#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace tv
{

juce::PropertiesFile::Options Prefs::options()
{
    return userFileOptions ("prefs");
}

juce::PropertiesFile::Options Prefs::userFileOptions (const juce::String& suffix)
{
    juce::PropertiesFile::Options o;
    o.applicationName = "TALVERO";
    o.filenameSuffix = suffix;
    o.folderName = "velmorandi";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;

    // With HOME set but empty the per-user folder would resolve to the
    // filesystem's root: nothing is written then (defaults are read).
    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == juce::File())
        o.doNotSave = true;

    return o;
}

bool Prefs::xmlReaderMayFail (std::string_view text)
{
    // A declaration at the very start (after a byte-order mark and blanks) is
    // read soundly; any later one is not. Searched as bytes: UTF-8 or not.
    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix (start);
    if (text.find ("<?", text.substr (0, 2) == "<?" ? 2 : 0) != std::string_view::npos)
        return true;

    // Every element start counts, which bounds how deep the reader recurses.
    int elements = 0;
    for (size_t at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '/' && text[at + 1] != '!' && ++elements > maxXmlElements)
            return true;
    return false;
}

namespace
{
// Whether JUCE's binary reader would read more than `limit` values from a
// stream: it reads as many as the count at the start says, while bytes
// remain, each a key and a text ended by a zero byte. Counted in blocks,
// without keeping what is read.
bool binaryFormHoldsMoreValues (juce::InputStream& in, int limit)
{
    if (in.readInt() <= limit)
        return false;

    int64_t zeros = 0;
    char block[4096];
    for (int got; (got = in.read (block, (int) sizeof (block))) > 0;)
    {
        zeros += std::count (block, block + got, '\0');
        if (zeros > 2 * (int64_t) limit)
            return true;
    }
    return false;
}
} // namespace

bool Prefs::fileReaderMayFail (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size >= 4 && (std::memcmp (bytes, "PROP", 4) == 0 || std::memcmp (bytes, "CPRP", 4) == 0))
    {
        juce::MemoryInputStream values (bytes + 4, size - 4, false);
        if (bytes[0] == 'P')
            return binaryFormHoldsMoreValues (values, maxXmlElements);
        juce::GZIPDecompressorInputStream unzipped (values);
        return binaryFormHoldsMoreValues (unzipped, maxXmlElements);
    }
    return xmlReaderMayFail ({ bytes, size });
}

namespace
{
// Whether something other than a file or a folder stands where the file
// goes: a named pipe (reading it waits for a writer for ever), a device or a
// socket. It is never read.
bool isSpecialFile (const juce::File& path)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (path);
    return false;
#else
    struct stat status {};
    return ::stat (path.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode)
        && ! S_ISDIR (status.st_mode);
#endif
}

// Moves a file that JUCE's reader may not get through, or a named pipe,
// device or socket, aside, unchanged, as <file>.unreadable. False when such a
// thing is there and cannot be moved.
bool moveAsideIfUnreadable (const juce::File& path)
{
    juce::MemoryBlock bytes;
    if (isSpecialFile (path)
        || (path.existsAsFile() && path.loadFileAsData (bytes) && Prefs::fileReaderMayFail (bytes.getData(), bytes.getSize())))
        return path.moveFileTo (path.getSiblingFile (path.getFileName() + ".unreadable"));
    return true;
}

// Drops stored values holding XML that JUCE's reader may not get through: it
// parses every value again when it saves.
void dropUnreadableValues (juce::PropertiesFile& file)
{
    const auto keys = file.getAllProperties().getAllKeys();
    for (const auto& key : keys)
        if (Prefs::xmlReaderMayFail (file.getValue (key).toRawUTF8()))
            file.removeValue (key);
}

// Which editor changed each key of each per-user file last, in this process:
// a number that grows with every change made by any of them.
class ChangeOrder
{
public:
    static ChangeOrder& get()
    {
        // Never destroyed: an editor may still save while the program exits.
        static auto* const order = new ChangeOrder();
        return *order;
    }

    uint64_t record (const juce::String& fileAndKey)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return latest[fileAndKey] = ++counter;
    }

    bool isLatest (const juce::String& fileAndKey, uint64_t change)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = latest.find (fileAndKey);
        return found == latest.end() || found->second == change;
    }

private:
    std::mutex mutex;
    uint64_t counter = 0;
    std::map<juce::String, uint64_t> latest;
};

// A per-user file that several editors (several plug-in instances in one host)
// hold open at once, each with its own copy of the values. Saving the whole
// copy would put back the values this editor read when it opened over what
// another editor has saved since. So a save reads the file again and writes it
// with only this editor's own changes applied, and of those only the ones no
// other editor in the process has overtaken with a later change of the same
// key. The copy this editor reads from is left as it is.
class SharedUserFile final : public juce::PropertiesFile
{
public:
    explicit SharedUserFile (const Options& o)
        : juce::PropertiesFile (o), readerOptions (o), seen (getAllProperties())
    {
        readerOptions.doNotSave = true;
        readerOptions.millisecondsBeforeSaving = -1;
    }

    ~SharedUserFile() override
    {
        saveOwnChanges();
        // Never the whole copy, even when that save failed.
        setNeedsToBeSaved (false);
    }

protected:
    void propertyChanged() override
    {
        // Every change of a key (set, changed or removed) is this editor's own.
        const auto& now = getAllProperties();
        const auto& keys = now.getAllKeys();
        for (int i = 0; i < keys.size(); ++i)
            if (! seen.containsKey (keys[i]) || seen[keys[i]] != now.getAllValues()[i])
                own[keys[i]] = ChangeOrder::get().record (orderKey (keys[i]));
        for (const auto& key : seen.getAllKeys())
            if (! now.containsKey (key))
                own[key] = ChangeOrder::get().record (orderKey (key));
        seen = now;

        juce::PropertiesFile::propertyChanged();
    }

private:
    void timerCallback() override
    {
        saveOwnChanges();
    }

    juce::String orderKey (const juce::String& key) const
    {
        return getFile().getFullPathName() + "\n" + key;
    }

    // What the file holds now; this editor's whole copy when there is no file
    // to read (it is gone, or damaged and moved aside) or it cannot be read.
    juce::StringPairArray storedValues (const juce::StringPairArray& mine) const
    {
        if (! moveAsideIfUnreadable (getFile()) || ! getFile().existsAsFile())
            return mine;

        juce::PropertiesFile reader (getFile(), readerOptions);
        if (! reader.isValidFile())
            return mine;
        dropUnreadableValues (reader);

        auto values = mine;
        values.clear();
        values.addArray (reader.getAllProperties());
        return values;
    }

    bool saveOwnChanges()
    {
        const juce::ScopedLock sl (getLock());
        if (! needsToBeSaved())
            return true;

        const auto mine = getAllProperties();
        auto merged = storedValues (mine);
        for (const auto& [key, change] : own)
        {
            if (! ChangeOrder::get().isLatest (orderKey (key), change))
                continue;   // another editor changed it later: its value stands
            if (mine.containsKey (key))
                merged.set (key, mine[key]);
            else
                merged.remove (juce::StringRef (key));
        }

        // The merged values are written and this editor's own put back; the
        // values are replaced directly, which is no change of this editor's.
        getAllProperties() = merged;
        const bool saved = saveIfNeeded();
        getAllProperties() = mine;

        if (saved)
            own.clear();
        return saved;
    }

    Options readerOptions;
    juce::StringPairArray seen;              // the values after this editor's last change
    std::map<juce::String, uint64_t> own;   // keys this editor changed since its last save
};
} // namespace

std::unique_ptr<juce::PropertiesFile> Prefs::openUserFile (const juce::PropertiesFile::Options& o)
{
    if (! moveAsideIfUnreadable (o.getDefaultFile()))
    {
        auto unsaved = o;
        unsaved.doNotSave = true;
        return std::make_unique<juce::PropertiesFile> (juce::File(), unsaved);
    }
    auto file = std::make_unique<SharedUserFile> (o);
    dropUnreadableValues (*file);
    return file;
}

Prefs::Prefs()
    : file (openUserFile (options()))
{
}

Prefs::~Prefs()
{
    // PropertiesFile writes pending changes when it is destroyed.
    file.reset();
}

void Prefs::setUiSize (int width, int height)
{
    file->setValue (uiWidthKey, width);
    file->setValue (uiHeightKey, height);
}

namespace
{
// Reads a double key in single precision; a value that is not a number (it can
// only come from a hand-edited file) falls back to the default.
float readFloat (const juce::PropertiesFile& file, const char* key, float fallback)
{
    const auto v = (float) file.getDoubleValue (key, fallback);
    return std::isnan (v) ? fallback : v;
}

int readSize (const juce::PropertiesFile& file, const char* key, int lo, int hi)
{
    const int v = file.getIntValue (key, 0);
    return v > 0 ? juce::jlimit (lo, hi, v) : lo;
}
} // namespace

float Prefs::teachStrength() const
{
    constexpr auto fractions = parameters::fractionsOf (parameters::teachAmount);
    return fractions.clamp (readFloat (*file, teachStrengthKey, fractions.defaultValue));
}

float Prefs::playbackDb() const
{
    constexpr auto& r = parameters::playbackLevelDb;
    return r.clamp (readFloat (*file, playbackDbKey, r.defaultValue));
}

bool Prefs::splitToTracks() const  { return file->getBoolValue (splitToTracksKey, false); }
bool Prefs::showTips() const       { return file->getBoolValue (showTipsKey, true); }
bool Prefs::showTooltips() const   { return file->getBoolValue (showTooltipsKey, true); }
int Prefs::uiWidth() const         { return readSize (*file, uiWidthKey, minWidth, maxWidth); }
int Prefs::uiHeight() const        { return readSize (*file, uiHeightKey, minHeight, maxHeight); }

} // namespace tv
