// The SDK files we build define no identifier of the GUI interfaces; the editor
// needs IPlugView's (CPluginView answers queryInterface with it).
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {
DEF_CLASS_IID(IPlugView)
} // namespace Steinberg
