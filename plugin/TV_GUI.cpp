#include "TV_GUI.h"

TV_GUI::~TV_GUI()
{
    DeleteViewContainer();
}

AAX_IEffectGUI* TV_GUI_Create()
{
    return new TV_GUI();
}

void TV_GUI::CreateViewContainer()
{
    // The thread that hands over the window runs the editor from then on.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->setCurrentThreadAsMessageThread();
}

AAX_Result TV_GUI::GetViewSize (AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = AAX_Point (640.0f, 960.0f);
    return AAX_SUCCESS;
}
