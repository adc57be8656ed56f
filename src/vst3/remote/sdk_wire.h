// The VST 3 SDK's plain structures on the wire (wire.h): what a proxy and the
// worker's stubs send of class infos, bus infos, parameter infos and texts.
// A reader takes each field with its bound; text fields are cut to their
// arrays and always end with a NUL.
#pragma once

#include "vst3/remote/wire.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstddef>

namespace pendrel::remote {

void writeTuid(WireWriter& out, const Steinberg::TUID id);
bool readTuid(WireReader& in, Steinberg::TUID id);

// A NUL-terminated array of char16 of `capacity` units.
void writeText16(WireWriter& out, const Steinberg::char16* text, std::size_t capacity);
bool readText16(WireReader& in, Steinberg::char16* text, std::size_t capacity);
// A NUL-terminated array of char of `capacity` bytes.
void writeText8(WireWriter& out, const char* text, std::size_t capacity);
bool readText8(WireReader& in, char* text, std::size_t capacity);

template <std::size_t N> void writeText(WireWriter& out, const Steinberg::char16 (&text)[N]) {
    writeText16(out, text, N);
}
template <std::size_t N> bool readText(WireReader& in, Steinberg::char16 (&text)[N]) {
    return readText16(in, text, N);
}
template <std::size_t N> void writeText(WireWriter& out, const char (&text)[N]) {
    writeText8(out, text, N);
}
template <std::size_t N> bool readText(WireReader& in, char (&text)[N]) {
    return readText8(in, text, N);
}

void writeBusInfo(WireWriter& out, const Steinberg::Vst::BusInfo& info);
bool readBusInfo(WireReader& in, Steinberg::Vst::BusInfo& info);
void writeParameterInfo(WireWriter& out, const Steinberg::Vst::ParameterInfo& info);
bool readParameterInfo(WireReader& in, Steinberg::Vst::ParameterInfo& info);
void writeRect(WireWriter& out, const Steinberg::ViewRect& rect);
bool readRect(WireReader& in, Steinberg::ViewRect& rect);

} // namespace pendrel::remote
