#pragma once

// What the editor-host tests share: an X server of the program's own (see
// support/PrivateDisplay.h), JUCE kept alive for the whole program with the
// main thread as its message thread, a temporary HOME for the editor's
// preferences, the host's X connection with windows to hand over as view
// containers, and the editor of an instance.

#include "support/PrivateDisplay.h"   // first: the display exists before JUCE opens it

#include "editor/EditorTestSupport.h"

#include "PluginTestSupport.h"
#include "plugin/TV_GUI.h"

#include <cstdint>

namespace tv::plugintest
{

// A window of the host's to hand over as a view container.
struct HostView
{
    explicit HostView (testhost::X11Connection& x, int width = 960, int height = 640)
        : connection (x), window (x.createTopLevel (width, height, "host view"))
    {
        connection.sync();
    }

    ~HostView()
    {
        connection.destroyWindow (window);
        connection.sync();
    }

    void* native() const   { return reinterpret_cast<void*> ((uintptr_t) window); }

    // How many windows live inside it (the embedded editor is one).
    size_t embedded()
    {
        connection.sync();
        return connection.childrenOf (window).size();
    }

    testhost::X11Connection& connection;
    const unsigned long window;
};

// Holds every split helper started meanwhile before it splits, until
// release(). A split deletes its request file once its helper has ended,
// which on a loaded machine can come before the test has read the request.
struct HeldSplits
{
    explicit HeldSplits (const tvtest::TempHome& home) : releaseFile (home.folder.getChildFile ("release-splits")) {}
    ~HeldSplits()   { release(); }

    void release() const   { releaseFile.create(); }

    const juce::File releaseFile;
    const tvtest::ScopedEnv hold { "TALVEX_PTSL_HOLD", releaseFile.getFullPathName() };
};

inline TV_GUI* editorHostOf (EffectInstance& instance)
{
    return dynamic_cast<TV_GUI*> (instance.effectGUI());
}

inline tv::MainView* editorOf (EffectInstance& instance)
{
    auto* gui = editorHostOf (instance);
    return gui != nullptr ? gui->getEditor() : nullptr;
}

// Hands the instance's editor host the view as a native view container and
// answers the editor it builds (null when none).
inline tv::MainView* openEditor (EffectInstance& instance, const HostView& view)
{
    if (instance.openWindow (AAX_eViewContainer_Type_NSView, view.native()) != AAX_SUCCESS)
        return nullptr;
    return editorOf (instance);
}

// A selection answer of the stand-in split helper that matches a take of the
// given length, so that the editor's origin check finds nothing to say.
inline juce::String selectionAnswer (int64_t length)
{
    return "{\"in\":0,\"out\":" + juce::String (length) + ",\"session\":\"Test\",\"track\":\"Vox\"}";
}

} // namespace tv::plugintest
