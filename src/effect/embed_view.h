// Putting a loaded plug-in's editor view into a container window.
#pragma once

#include "effect/plugin_frame.h"
#include "vst3/vst3_plugin.h"

namespace pendrel {

// The controller's "editor" view, or null when it has none.
Steinberg::IPtr<Steinberg::IPlugView> createEditorView(VST3Plugin& plugin);

// Makes `view` the plug-in's view (a previous one is removed first), frames it,
// attaches it to `container` and sizes the container to it. Returns the view's
// rectangle.
Steinberg::ViewRect attachView(VST3Plugin& plugin, Steinberg::IPtr<Steinberg::IPlugView> view,
                               PluginFrameImpl& frame, HWND container);

// createEditorView, then attachView. With no view nothing is attached and the
// rectangle is all zero; nothing is ever called through a missing view.
Steinberg::ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container);

constexpr int kTopBarHeight = 43;
constexpr UINT kContainerResizeFlags =
    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER; // 0x216

} // namespace pendrel
