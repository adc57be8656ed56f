// Putting a loaded plug-in's editor view into a container window.
#pragma once

#include "effect/plugin_frame.h"
#include "vst3/vst3_plugin.h"

namespace pendrel {

// Creates the controller's "editor" view, frames it, attaches it to `container`
// and sizes the container to it. Returns the view's rectangle (all zero when the
// controller gives no view; nothing is then called through a missing view).
Steinberg::ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container);

// Detaches and releases the plug-in's view: an attached one is told setFrame(null)
// and removed; one whose attached failed is only released.
void removeView(VST3Plugin& plugin);

constexpr int kTopBarHeight = 43;
constexpr UINT kContainerResizeFlags =
    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER; // 0x216

} // namespace pendrel
