#pragma once

// One check of the preferences file as the disk gives it back, shared by the
// seeded mutation test and the libFuzzer target: with the given bytes in the
// file, every value the editor reads stays in its range, opening and closing
// without a change leaves the bytes as they were (or, when the XML reader
// cannot get through them, moved aside whole), and a change is saved and reads
// back. HOME must name a folder of the caller's.

#include "editor/Prefs.h"

#include <cstring>
#include <fstream>
#include <string>

namespace tvtest
{

// Empty text when every read is in range.
inline std::string prefsReadFault (const tv::Prefs& prefs)
{
    using tv::Prefs;
    const float teach = prefs.teachStrength(), db = prefs.playbackDb();
    if (! (teach >= 0.0f && teach <= 1.0f))
        return "teachStrength " + std::to_string (teach);
    if (! (db >= -36.0f && db <= 10.0f))
        return "playbackDb " + std::to_string (db);
    if (prefs.uiWidth() < Prefs::minWidth || prefs.uiWidth() > Prefs::maxWidth)
        return "uiWidth " + std::to_string (prefs.uiWidth());
    if (prefs.uiHeight() < Prefs::minHeight || prefs.uiHeight() > Prefs::maxHeight)
        return "uiHeight " + std::to_string (prefs.uiHeight());
    (void) prefs.splitToTracks();
    (void) prefs.showTips();
    (void) prefs.showTooltips();
    return {};
}

// Empty text when the preferences behaved on these bytes; otherwise what went
// wrong. With a width (960..2400), the check also saves that editor width.
// Saves are flushed to the disk, so a long run saves only now and then.
inline std::string checkPrefsBytes (const void* data, size_t size, int width)
{
    using tv::Prefs;
    const auto file = Prefs::options().getDefaultFile();
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
    aside.deleteFile();
    file.getParentDirectory().createDirectory();
    // (No bytes are written by deleting the file.)
    file.deleteFile();
    if (size > 0)
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
        out.write (static_cast<const char*> (data), (std::streamsize) size);
        if (! out.flush())
            return "cannot write the file";
    }

    {
        Prefs prefs;
        if (const auto fault = prefsReadFault (prefs); ! fault.empty())
            return fault;
    }

    const bool movedAside = aside.exists();
    juce::MemoryBlock after;
    if (size == 0 ? file.exists() : ! (movedAside ? aside : file).loadFileAsData (after))
        return "the bytes are gone";
    if (after.getSize() != size || (size > 0 && std::memcmp (after.getData(), data, size) != 0))
        return "the file was rewritten without a change";
    if (movedAside && file.exists())
        return "moved aside and still in place";

    if (width == 0)
        return {};

    // A change is saved (JUCE parses every stored value again then) and reads back.
    {
        Prefs prefs;
        prefs.setUiSize (width, 700);
    }
    if (Prefs().uiWidth() != width)
        return "a change was not saved";
    return {};
}

} // namespace tvtest
