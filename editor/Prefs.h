#pragma once

// Per-user preferences of the editor: one properties file shared by every
// instance of the plug-in on the machine (TALVERO.prefs in the folder
// velmorandi of the user's Application Support folder; under $HOME on Linux).

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string_view>

namespace tv
{

class Prefs
{
public:
    // Key names, exactly as stored in the file.
    static constexpr const char* teachStrengthKey = "teachStrength";
    static constexpr const char* playbackDbKey = "playbackDb";
    static constexpr const char* splitToTracksKey = "splitToTracks";
    static constexpr const char* showTipsKey = "showTips";
    static constexpr const char* showTooltipsKey = "showTooltips";
    static constexpr const char* uiWidthKey = "uiWidth";
    static constexpr const char* uiHeightKey = "uiHeight";

    // Editor size limits; a stored size of 0 or less gives the minimum.
    static constexpr int minWidth = 960, maxWidth = 2400;
    static constexpr int minHeight = 640, maxHeight = 1500;

    // Opens (or prepares to create) the preferences file.
    Prefs();

    // Writes pending changes.
    ~Prefs();

    // Stores the editor size as the integers uiWidth and uiHeight.
    void setUiSize (int width, int height);

    // Typed reads with the defaults of a missing key and the clamps the editor
    // applies to what it reads.
    float teachStrength() const;   // 0.5 by default, clamped to 0..1
    float playbackDb() const;      // 0 dB by default, clamped to -36..10
    bool splitToTracks() const;    // false (cut in place) by default
    bool showTips() const;         // true by default
    bool showTooltips() const;     // true by default
    int uiWidth() const;           // minWidth..maxWidth; minWidth when missing or 0 or less
    int uiHeight() const;          // minHeight..maxHeight; minHeight when missing or 0 or less

    // The options the file is opened with (also used to locate it).
    static juce::PropertiesFile::Options options();

    // Options of a per-user file TALVERO.<suffix> in the folder velmorandi
    // (the preferences, and the player's device settings). Without a home
    // folder the file is never saved.
    static juce::PropertiesFile::Options userFileOptions (const juce::String& suffix);

    // Opens a per-user properties file. JUCE's XML reader never finishes on a
    // processing instruction ("<?...?>") followed by text inside an element,
    // and it recurses once per nested element, so a file nested some hundred
    // thousand deep exhausts the stack. Only a damaged or hand-edited file
    // holds either. Such a file is moved aside, unchanged, as
    // <file>.unreadable and reads as missing, so the first change writes a new
    // one; when it cannot be moved, nothing is read or saved. A stored value
    // holding such XML (JUCE parses every value again when it saves) is
    // dropped, and the other values are kept. A named pipe, device or socket
    // where the file goes (reading a pipe waits for a writer for ever) is
    // moved aside the same way, unread.
    // Several editors (one per plug-in instance) may hold the same file open,
    // each with its own copy of the values. A save therefore reads the file
    // again and writes only this editor's own changes into it, except those
    // another editor in the process has changed again since: every editor's
    // last change of a key stands, and a copy read at opening never puts back
    // what another editor saved meanwhile. The copy the editor reads from
    // keeps its own values.
    static std::unique_ptr<juce::PropertiesFile> openUserFile (const juce::PropertiesFile::Options& options);

    // Whether XML text is one that JUCE's XML reader may not get through: a
    // processing instruction after its start, or more elements than any
    // properties file holds. Such text is not to be parsed.
    static constexpr int maxXmlElements = 1000;
    static bool xmlReaderMayFail (std::string_view text);

    // Whether the bytes of a properties file are ones that JUCE's reader may
    // not get through: XML as above, or JUCE's binary form ("PROP", or "CPRP"
    // and gzip), which it tries first, holding more values than any
    // properties file holds. The binary reader looks every value up among all
    // it read before, so a file of a few megabytes of values takes hours.
    static bool fileReaderMayFail (const void* data, size_t size);

    // The open preferences file; the editor reads and writes keys through it.
    std::unique_ptr<juce::PropertiesFile> file;

    JUCE_DECLARE_NON_COPYABLE (Prefs)
};

} // namespace tv
