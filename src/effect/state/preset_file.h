// VST 3 preset files (.vstpreset): the plug-in's component and controller
// states with its class ID, the format every VST 3 host reads and writes. The
// file format is the SDK's (PresetFile); the states go to and from the plug-in
// through its record's guarded calls, on the plug-in's thread.
#pragma once

#include "vst3/vst3_plugin.h"

#include <string>

namespace pendrel {

enum class PresetRead {
    loaded,      // both states handed over (the controller's where the file has one)
    otherPlugin, // made for a plug-in of another class ID
    unreadable,  // not a preset file, truncated, or no component state in it
    refused,     // the component reported that it could not read the state
};

// Reads the file at `path` and hands its component state to the component
// and to the controller's setComponentState, then its controller state to the
// controller.
PresetRead loadPresetFile(VST3Plugin& plugin, const std::wstring& path);

// Writes the plug-in's states, its class ID and its name (as meta
// information) to `path`: into a temporary file beside it, renamed over
// `path` only once it is complete, so a failure leaves no partial file and
// keeps an older one. False when the plug-in could not give its component
// state or the file could not be written.
bool savePresetFile(VST3Plugin& plugin, const std::wstring& path);

// Where this plug-in's presets live: Documents\VST3 Presets\<vendor>\<name>,
// or Documents\VST3 Presets where the two names give no folder. Empty when
// there is no Documents folder.
std::wstring presetFolder(const std::string& vendor, const std::string& pluginName);

} // namespace pendrel
