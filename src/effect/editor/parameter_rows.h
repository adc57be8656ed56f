// The rows a generic parameter panel shows: one per parameter the controller
// lists, hidden ones left out, read-only ones shown without a control.
#pragma once

#include "vst3/plugin_calls.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <string>
#include <vector>

namespace pendrel {

// A parameter of more steps than this gets a trackbar of its steps instead of
// a list no one could scroll through.
constexpr Steinberg::int32 kMaxListedSteps = 128;

enum class RowKind {
    continuous, // a trackbar
    stepped,    // a list of the step labels
    readOnly    // the value text alone (meters, values the plug-in writes)
};

struct ParameterRow {
    Steinberg::Vst::ParamID id = 0;
    RowKind kind = RowKind::continuous;
    Steinberg::int32 stepCount = 0;
    std::wstring title;
    std::wstring units;
};

// The controller is called through `calls`, here and below.
std::vector<ParameterRow> parameterRows(PluginCalls& calls,
                                        Steinberg::Vst::IEditController& controller);

// The controller's text for `value` of parameter `id`, followed by the units
// when there are any; empty when the controller gives none.
std::wstring valueText(PluginCalls& calls, Steinberg::Vst::IEditController& controller,
                       const ParameterRow& row, Steinberg::Vst::ParamValue value);

// The text of one step of a stepped parameter.
std::wstring stepText(PluginCalls& calls, Steinberg::Vst::IEditController& controller,
                      const ParameterRow& row, Steinberg::int32 step);

// Text of a fixed-size VST 3 string field that may lack its terminator.
std::wstring fromString128(const Steinberg::Vst::TChar* text);

} // namespace pendrel
