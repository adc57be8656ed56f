// Putting a loaded plug-in's editor view into a container window, or our own
// parameter panel where the plug-in has no view.
#pragma once

#include "effect/editor/panel_geometry.h"
#include "effect/editor/plugin_frame.h"
#include "vst3/vst3_plugin.h"

namespace pendrel {

// The controller's "editor" view, or null when it has none.
Steinberg::IPtr<Steinberg::IPlugView> createEditorView(VST3Plugin& plugin);

// Makes `view` the plug-in's view (a previous one is removed first) the way a
// careful host does: asks whether it takes an HWND, frames it, tells it the
// container's display scale, sizes the container to it and only then attaches
// it; a display change of the top-level window is passed on while it stays.
// A missing view, or one that takes no HWND, gets the generic parameter panel
// in its place. Returns the size the container was given.
Steinberg::ViewRect attachView(VST3Plugin& plugin, Steinberg::IPtr<Steinberg::IPlugView> view,
                               PluginFrameImpl& frame, HWND container);

// createEditorView, then attachView. Nothing is ever called through a missing
// view; with no controller nothing is shown and the rectangle is all zero.
Steinberg::ViewRect embedView(VST3Plugin& plugin, PluginFrameImpl& frame, HWND container);

// The display scale of `window` (1 at 96 dpi); 1 where the system cannot say.
float windowScale(HWND window);

} // namespace pendrel
