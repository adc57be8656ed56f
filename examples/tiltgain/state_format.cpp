/*
 * Converts the two normalised settings to and from a fixed 20-byte record on a host stream.
 * Writing and reading use the same offsets, 4 for gain and 12 for tilt, so both must change
 * together.
 */
#include "state_format.h"

#include "ids.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tiltgain {

namespace {

constexpr char kTag[4] = {'T', 'G', 'S', '1'};
constexpr int kRecordSize = 4 + 2 * 8;

// Shifting an integer copy of the bits fixes the byte order whatever the machine's own: 0.5 is
// 0x3FE0000000000000, so out[7] gets 0x3F and out[6] gets 0xE0.
void putDouble(unsigned char* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

double getDouble(const unsigned char* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        // The cast must come before the shift, as a promoted int cannot be shifted by 32 bits or
        // more.
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool isNormalized(double value) {
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

} // namespace

Settings defaultSettings() {
    Settings settings;
    // (-6 + 24) / 48 gives 0.375 for gain; the tilt below gives (0 + 12) / 24 = 0.5.
    settings.gain = toNormalized(kGainDefaultDb, kGainMinDb, kGainMaxDb);
    settings.tilt = toNormalized(kTiltDefaultDb, kTiltMinDb, kTiltMaxDb);
    return settings;
}

bool writeSettings(Steinberg::IBStream* stream, const Settings& settings) {
    if (stream == nullptr) {
        return false;
    }
    unsigned char record[kRecordSize];
    std::memcpy(record, kTag, sizeof kTag);
    putDouble(record + 4, settings.gain);
    putDouble(record + 12, settings.tilt);
    Steinberg::int32 written = 0;
    return stream->write(record, kRecordSize, &written) == Steinberg::kResultOk &&
           written == kRecordSize;
}

bool readSettings(Steinberg::IBStream* stream, Settings& settings) {
    if (stream == nullptr) {
        return false;
    }
    unsigned char record[kRecordSize];
    Steinberg::int32 read = 0;
    if (stream->read(record, kRecordSize, &read) != Steinberg::kResultOk || read != kRecordSize) {
        return false;
    }
    if (std::memcmp(record, kTag, sizeof kTag) != 0) {
        return false;
    }
    const Settings loaded{getDouble(record + 4), getDouble(record + 12)};
    // One bad value rejects the whole record, so a good gain is never taken with a bad tilt.
    if (!isNormalized(loaded.gain) || !isNormalized(loaded.tilt)) {
        return false;
    }
    settings = loaded;
    return true;
}

} // namespace tiltgain
