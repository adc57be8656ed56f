// Shared by the state chunk tests: chunk bytes built from the layout and the
// fixtures' state formats (tests/fixtures/plugin/state_io.h), so that a save
// is compared with bytes the code under test did not produce; and one
// instance of the effect as the host makes it.
#pragma once

#include "fixture_journal.h"
#include "hosted_effect.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>
#include "effect_probe.h"
#include "effect/state/crc32c.h"

using pendrel::test::inside;

namespace chunk_test {

using pendrel::PendrelPlugin;
using pendrel::test::EffectReference;
using pendrel::test::FakeHost;
using pendrel_test::fixturePath;
using Bytes = std::vector<unsigned char>;
namespace journal = pendrel_test::journal;

inline constexpr size_t kPathBytes = 1040;
inline constexpr size_t kNameBytes = 260;
inline constexpr size_t kHeaderBytes = kPathBytes + kNameBytes;

inline const char kSaved[] = "Plugin state saved!";
inline const char kLoaded[] = "Plugin state data loaded!";
inline const char kForeign[] = "State file does not belong to this plugin!";
inline const char kDamaged[] = "State data is damaged!";
inline const char kUnreadable[] = "The plugin could not read its state!";
inline const char kNotADll[] = "Selected file is not a dll!";

inline std::string className(const char* fixture) {
    return std::string("Fixture ") + fixture;
}

// --- chunk bytes, from the layout -------------------------------------------

inline Bytes header(const std::wstring& path, const std::string& name) {
    Bytes bytes(kHeaderBytes, 0);
    for (size_t i = 0; i < path.size() && i < kPathBytes / 2 - 1; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(path[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(path[i] >> 8);
    }
    std::memcpy(bytes.data() + kPathBytes, name.data(), std::min(name.size(), kNameBytes - 1));
    return bytes;
}

inline void appendDouble(Bytes& bytes, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
}

// The fixture component's state: gain and tone, then a filler whose byte i is
// (i * 7 + 3) & 0xFF, up to `size` bytes.
inline Bytes componentState(double gain, double tone, size_t size = 16) {
    Bytes bytes;
    appendDouble(bytes, gain);
    appendDouble(bytes, tone);
    for (size_t i = bytes.size(); i < size; ++i) {
        bytes.push_back(static_cast<unsigned char>((i * 7 + 3) & 0xFF));
    }
    return bytes;
}

// The fixture controller's state: "PFCT" and the zoom.
inline Bytes controllerState(double zoom) {
    Bytes bytes{'P', 'F', 'C', 'T'};
    appendDouble(bytes, zoom);
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline void appendLittleEndian(Bytes& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// The trailer: "PNDL", version 1 (32 bits), the component state's and the
// controller state's lengths (64 bits each), all little-endian.
// The trailer earlier builds saved: version 1, the lengths.
inline Bytes trailerV1(size_t component, size_t controller) {
    Bytes bytes{'P', 'N', 'D', 'L'};
    appendLittleEndian(bytes, 1, 4);
    appendLittleEndian(bytes, component, 8);
    appendLittleEndian(bytes, controller, 8);
    return bytes;
}

// The trailer saves write now: version 2, each side's CRC-32C, the lengths.
inline Bytes trailerFor(const Bytes& component, const Bytes& controller) {
    Bytes bytes{'P', 'N', 'D', 'L'};
    appendLittleEndian(bytes, 2, 4);
    appendLittleEndian(bytes, pendrel::crc32c(component.data(), component.size()), 4);
    appendLittleEndian(bytes, pendrel::crc32c(controller.data(), controller.size()), 4);
    appendLittleEndian(bytes, component.size(), 8);
    appendLittleEndian(bytes, controller.size(), 8);
    return bytes;
}

// A chunk as saved now: the header, each side's state, the trailer.
inline Bytes chunkOf(const Bytes& head, const Bytes& component, const Bytes& controller) {
    return concat({head, component, controller, trailerFor(component, controller)});
}

// --- one instance of the effect, as the host makes it ------------------------

class Instance {
public:
    Instance() {
        EXPECT_NE(reference.get(), nullptr);
        EXPECT_EQ(reference.get()->init(GetModuleHandleW(nullptr), 9980, host.as<pendrel::RHost>()),
                  1);
    }

    PendrelPlugin& effect() const { return *static_cast<PendrelPlugin*>(reference.get()); }
    PendrelPlugin* operator->() const { return &effect(); }
    bool loaded() const { return inside(effect()).plugin() != nullptr; }

    bool load(const char* fixture) {
        const std::wstring path = fixturePath(fixture);
        std::wmemset(inside(effect()).modulePath(), 0, pendrel::kModulePathUnits);
        std::wcsncpy(inside(effect()).modulePath(), path.c_str(), pendrel::kModulePathUnits - 1);
        effect().loadPlugin(false);
        return loaded();
    }

    // The bytes the host would store: a copy of what getStateChunk handed out.
    Bytes save() const {
        void* data = nullptr;
        const int size = reference.get()->getStateChunk(&data);
        if (size <= 0 || data == nullptr) {
            ADD_FAILURE() << "getStateChunk returned " << size;
            return {};
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        return Bytes(bytes, bytes + size);
    }

    void restore(const Bytes& chunk) const {
        reference.get()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    }

    std::string status() const { return inside(effect()).statusText(); }
    bool statusIsError() const { return inside(effect()).statusIsError() != 0; }
    std::wstring modulePath() const { return inside(effect()).modulePath(); }

    // The host's last release.
    void release() { reference.release(); }

    // Declared first: the fake outlives the effect.
    FakeHost host;
    EffectReference reference{PendrelPlugin::create()};
};

// Lines the fixture journalled that change its state.
inline int stateWrites() {
    return journal::countOf("component.setState") + journal::countOf("controller.setState") +
           journal::countOf("controller.setComponentState");
}

inline std::string lastLine(const std::string& prefix) {
    const std::vector<std::string> lines = journal::matching(prefix);
    return lines.empty() ? std::string() : lines.back();
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StateChunk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(journal::exported());
        journal::clear();
        journal::clearSettings();
    }
};
} // namespace chunk_test
