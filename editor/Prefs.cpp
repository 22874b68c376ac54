#include "editor/Prefs.h"

#include "engine/Parameters.h"

#include <cmath>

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

std::unique_ptr<juce::PropertiesFile> Prefs::openUserFile (const juce::PropertiesFile::Options& o)
{
    const auto path = o.getDefaultFile();
    juce::MemoryBlock bytes;
    if (path.existsAsFile() && path.loadFileAsData (bytes)
        && xmlReaderMayFail ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }))
    {
        const auto aside = path.getSiblingFile (path.getFileName() + ".unreadable");
        if (! path.moveFileTo (aside))
        {
            auto unsaved = o;
            unsaved.doNotSave = true;
            return std::make_unique<juce::PropertiesFile> (juce::File(), unsaved);
        }
    }
    auto file = std::make_unique<juce::PropertiesFile> (o);
    const auto keys = file->getAllProperties().getAllKeys();
    for (const auto& key : keys)
        if (xmlReaderMayFail (file->getValue (key).toRawUTF8()))
            file->removeValue (key);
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
