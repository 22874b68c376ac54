// The editor host as far as it stands without the editor: it reports the
// editor's opening size and takes the thread that hands over a window as JUCE's
// message thread.

#include "PluginTestSupport.h"

using tv::plugintest::PluginHost;

TEST (EditorHost, ReportsTheOpeningSizeAndTakesWindowsQuietly)
{
    PluginHost host;
    auto* gui = host.instance->effectGUI();
    ASSERT_NE (gui, nullptr);

    AAX_Point size;
    ASSERT_EQ (gui->GetViewSize (&size), AAX_SUCCESS);
    EXPECT_EQ (size.vert, 640.0f);
    EXPECT_EQ (size.horz, 960.0f);
    EXPECT_EQ (gui->GetViewSize (nullptr), AAX_ERROR_NULL_OBJECT);

    int nativeView = 0;
    EXPECT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_HWND, &nativeView), AAX_SUCCESS);
    EXPECT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, &nativeView), AAX_SUCCESS);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    EXPECT_EQ (host.instance->closeWindow(), AAX_SUCCESS);
    EXPECT_TRUE (host.instance->requestedViewSizes().empty());
}
