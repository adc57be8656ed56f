/*
 * Carries SDK structures over the wire field by field. Each reader takes the fields in the order
 * its writer put them, so the two must change together. Structures are cleared before they are
 * read, so a failed read leaves no old values.
 */
#include "vst3/remote/sdk_wire.h"

#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel::remote {

// writeText16() and readText16() reinterpret or copy units between the two types.
static_assert(sizeof(char16) == sizeof(char16_t), "UTF-16 units on both sides");

void writeTuid(WireWriter& out, const TUID id) {
    out.bytes(id, sizeof(TUID));
}

bool readTuid(WireReader& in, TUID id) {
    Bytes block;
    // A block of another length is refused too, and the id zeroed, so no partial id gets out.
    if (!in.bytes(block, sizeof(TUID)) || block.size != sizeof(TUID)) {
        std::memset(id, 0, sizeof(TUID));
        return false;
    }
    std::memcpy(id, block.data, sizeof(TUID));
    return true;
}

void writeText16(WireWriter& out, const char16* text, std::size_t capacity) {
    std::size_t units = 0;
    // The capacity bound keeps an array without a terminator from being read past its end.
    while (units < capacity && text[units] != 0) {
        ++units;
    }
    out.utf16(reinterpret_cast<const char16_t*>(text), units);
}

bool readText16(WireReader& in, char16* text, std::size_t capacity) {
    std::u16string read;
    // One unit is kept for the terminator: an array of 128 asks for at most 127. `capacity` must
    // be at least 1. The text is terminated even when the read fails.
    const bool ok = in.utf16(read, capacity - 1);
    std::memcpy(text, read.data(), read.size() * sizeof(char16));
    text[read.size()] = 0;
    return ok;
}

void writeText8(WireWriter& out, const char* text, std::size_t capacity) {
    out.utf8(text, strnlen(text, capacity));
}

bool readText8(WireReader& in, char* text, std::size_t capacity) {
    std::string read;
    const bool ok = in.utf8(read, capacity - 1);
    std::memcpy(text, read.data(), read.size());
    text[read.size()] = '\0';
    return ok;
}

void writeBusInfo(WireWriter& out, const BusInfo& info) {
    out.i32(info.mediaType);
    out.i32(info.direction);
    out.i32(info.channelCount);
    writeText(out, info.name);
    out.i32(info.busType);
    out.u32(info.flags);
}

bool readBusInfo(WireReader& in, BusInfo& info) {
    info = BusInfo{};
    std::int32_t busType = 0;
    in.i32(info.mediaType);
    in.i32(info.direction);
    in.i32(info.channelCount);
    readText(in, info.name);
    in.i32(busType);
    info.busType = busType;
    // The last read's result stands for the whole structure; the earlier ones are not tested.
    return in.u32(info.flags);
}

void writeParameterInfo(WireWriter& out, const ParameterInfo& info) {
    out.u32(info.id);
    writeText(out, info.title);
    writeText(out, info.shortTitle);
    writeText(out, info.units);
    out.i32(info.stepCount);
    out.f64(info.defaultNormalizedValue);
    out.i32(info.unitId);
    out.i32(info.flags);
}

bool readParameterInfo(WireReader& in, ParameterInfo& info) {
    info = ParameterInfo{};
    in.u32(info.id);
    readText(in, info.title);
    readText(in, info.shortTitle);
    readText(in, info.units);
    in.i32(info.stepCount);
    in.f64(info.defaultNormalizedValue);
    in.i32(info.unitId);
    return in.i32(info.flags);
}

void writeRect(WireWriter& out, const ViewRect& rect) {
    out.i32(rect.left);
    out.i32(rect.top);
    out.i32(rect.right);
    out.i32(rect.bottom);
}

bool readRect(WireReader& in, ViewRect& rect) {
    rect = ViewRect{};
    in.i32(rect.left);
    in.i32(rect.top);
    in.i32(rect.right);
    return in.i32(rect.bottom);
}

} // namespace pendrel::remote
