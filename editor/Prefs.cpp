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

Prefs::Prefs()
    : file (std::make_unique<juce::PropertiesFile> (options()))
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
