#pragma once

// The plug-in's registration entry, for a host that links the plug-in's code
// directly instead of loading its module.

#include "aax_layer/AAX_ICollection.h"

AAX_EXPORT AAX_Result AAXRegisterPlugIn (AAX_ICollection* collection);
