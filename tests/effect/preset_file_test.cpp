// VST 3 preset files: what we write the SDK's own reader takes into another
// instance, what the SDK's writer made loads here, and every file we cannot
// use is refused without touching the plug-in.
#include "effect/state/preset_file.h"
#include "state_chunk_support.h"

#include <public.sdk/source/vst/vstpresetfile.h>

#include <cstdio>
#include <string>

namespace {

using namespace chunk_test;
using pendrel::PresetRead;
using pendrel::VST3Plugin;
using Steinberg::FUID;
using Steinberg::IPtr;
using Steinberg::MemoryStream;
using Steinberg::owned;

// A scratch folder of the test's own, emptied at the end.
class Scratch {
public:
    // The process ID in the name keeps test processes running at the same time out of each other's
    // folders. GetTempPathW ends its result with a backslash, so the folder name is appended
    // directly.
    Scratch() {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        folder = std::wstring(base) + L"pendrel-presets-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    // Clears one level only: RemoveDirectoryW takes a folder just when it is empty, so files a
    // test puts into a subfolder would keep both that subfolder and the scratch folder on disk.
    ~Scratch() {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = folder + L"\\" + found.cFileName;
                // The failed-write test leaves an empty folder named kept.vstpreset.partial here,
                // which DeleteFileW could not remove.
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    RemoveDirectoryW(name.c_str());
                } else {
                    DeleteFileW(name.c_str());
                }
            } while (FindNextFileW(search, &found));
            // The search holds the folder open, so it is closed before the folder itself is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring path(const wchar_t* name) const { return folder + L"\\" + name; }

private:
    std::wstring folder;
};

// A file that cannot be opened gives the same empty result as a file without content, so callers
// that need the file to exist must check for empty.
Bytes fileBytes(const std::wstring& path) {
    Bytes bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return bytes;
    }
    unsigned char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return bytes;
}

// The ASSERT inside ends only this helper, not the test that called it. Mode "wb" empties an
// existing file first, which lets the case loop reuse one path for files of different lengths.
void writeBytes(const std::wstring& path, const Bytes& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A state as one side of a loaded record gives it now, read unguarded: the
// test's own look at the plug-in.
template <class Side> Bytes stateOf(Side* side) {
    // owned() takes over the reference the new object starts with, so the stream is freed on every
    // return path.
    auto stream = owned(new MemoryStream());
    // An absent side and a failed getState both come back as empty bytes, which then fail the
    // comparison with an expected state.
    if (side == nullptr || side->getState(stream) != Steinberg::kResultOk) {
        return {};
    }
    const auto* data = reinterpret_cast<const unsigned char*>(stream->getData());
    // Copied out because the data pointer belongs to the stream, which is released on return.
    return Bytes(data, data + stream->getSize());
}

// Builds a preset in memory with the SDK's own writer. A null controller leaves the controller's
// state out of the file, which is different from passing an empty one.
Bytes sdkPreset(const FUID& classId, const Bytes& component, const Bytes* controller) {
    auto componentStream = owned(new MemoryStream());
    componentStream->write(const_cast<unsigned char*>(component.data()),
                           static_cast<Steinberg::int32>(component.size()), nullptr);
    // Writing leaves the position at the end, and the SDK's writer copies from the current
    // position: without the rewind the preset would hold no component state.
    componentStream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    IPtr<MemoryStream> controllerStream;
    if (controller != nullptr) {
        controllerStream = owned(new MemoryStream());
        controllerStream->write(const_cast<unsigned char*>(controller->data()),
                                static_cast<Steinberg::int32>(controller->size()), nullptr);
        controllerStream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    }
    auto file = owned(new MemoryStream());
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(Steinberg::Vst::PresetFile::savePreset(file, classId, componentStream,
                                                       controllerStream.get()));
    const auto* data = reinterpret_cast<const unsigned char*>(file->getData());
    return Bytes(data, data + file->getSize());
}

// Starts each test with the "normal" fixture loaded and holding a known state: component 0.25 and
// 0.75, controller 3.0. The tests write other values into their files, so a state that changed or
// stayed put can be told apart.
class PresetFiles : public StateChunk {
protected:
    void SetUp() override {
        StateChunk::SetUp();
        ASSERT_TRUE(one.load("normal")) << one.status();
        one.restore(chunkOf(header(fixturePath("normal"), className("normal")),
                            componentState(0.25, 0.75), controllerState(3.0)));
        ASSERT_EQ(one.status(), kLoaded);
    }
    VST3Plugin& plugin() { return *inside(one.effect()).plugin(); }
    FUID classId() { return FUID::fromTUID(plugin().loadedClass().cid); }

    Scratch scratch;
    Instance one;
};

// Ours, read by the SDK's reader into a fresh instance: the same states.
TEST_F(PresetFiles, WhatWeWriteTheSdksReaderLoadsIntoAnotherInstance) {
    const std::wstring path = scratch.path(L"ours.vstpreset");
    ASSERT_TRUE(pendrel::savePresetFile(plugin(), path));
    const Bytes file = fileBytes(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(GetFileAttributesW((path + L".partial").c_str()), INVALID_FILE_ATTRIBUTES);
    // The string is built from the whole byte range, so zero bytes in the binary parts do not cut
    // the search short.
    EXPECT_NE(std::string(file.begin(), file.end()).find("PlugInName\" value=\"Fixture normal\""),
              std::string::npos);

    Instance other;
    ASSERT_TRUE(other.load("normal"));
    VST3Plugin& fresh = *inside(other.effect()).plugin();
    // This MemoryStream works on the given memory without owning or copying it, so `file` has to
    // outlive it.
    auto stream = owned(new MemoryStream(const_cast<unsigned char*>(file.data()),
                                         static_cast<Steinberg::TSize>(file.size())));
    ASSERT_TRUE(Steinberg::Vst::PresetFile::loadPreset(stream, classId(), fresh.component(),
                                                       fresh.controller()));
    // `other` was loaded but never restored, so these values can only have come through the
    // preset.
    EXPECT_EQ(stateOf(fresh.component()), componentState(0.25, 0.75));
    EXPECT_EQ(stateOf(fresh.controller()), controllerState(3.0));
}

// Files made by the SDK's writer, and files we must not use.
TEST_F(PresetFiles, FilesAreLoadedOrRefusedAsTheyDeserve) {
    const Bytes component = componentState(0.75, 0.5);
    const Bytes controller = controllerState(2.0);
    const Bytes whole = sdkPreset(classId(), component, &controller);
    // Any ID that differs from the fixture's will do: the states in that file are valid, so only
    // the class ID can be the reason for refusal.
    const FUID stranger(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    struct Case {
        const char* name;
        Bytes file;
        PresetRead outcome;
        Bytes componentAfter;
        Bytes controllerAfter;
        // How many controller.setState calls the load itself may cause; 0 for a refused file shows
        // the controller was not even tried.
        int controllerReads;
    };
    // Loaded rows end with the file's values, refused ones with the starting state. Without a
    // controller state the component moves to 0.75 and 0.5 while the controller keeps 3.0. The
    // last row has the right class ID and an intact file around eight bytes the component rejects,
    // hence `refused` and not `unreadable`.
    const Case cases[] = {
        {"both states", whole, PresetRead::loaded, component, controller, 1},
        {"no controller state", sdkPreset(classId(), component, nullptr), PresetRead::loaded,
         component, controllerState(3.0), 0},
        {"another plug-in's", sdkPreset(stranger, component, &controller), PresetRead::otherPlugin,
         componentState(0.25, 0.75), controllerState(3.0), 0},
        {"truncated", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)),
         PresetRead::unreadable, componentState(0.25, 0.75), controllerState(3.0), 0},
        {"not a preset", Bytes(200, 0x41), PresetRead::unreadable, componentState(0.25, 0.75),
         controllerState(3.0), 0},
        {"a state it cannot read", sdkPreset(classId(), Bytes(8, 0x11), nullptr),
         PresetRead::refused, componentState(0.25, 0.75), controllerState(3.0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the starting state, since a row before may have loaded its preset. The journal
        // is cleared only after this, so that calls made by the restore are not counted as the
        // load's.
        one.restore(chunkOf(header(fixturePath("normal"), className("normal")),
                            componentState(0.25, 0.75), controllerState(3.0)));
        const std::wstring path = scratch.path(L"case.vstpreset");
        writeBytes(path, c.file);
        journal::clear();
        EXPECT_EQ(pendrel::loadPresetFile(plugin(), path), c.outcome);
        EXPECT_EQ(stateOf(plugin().component()), c.componentAfter);
        EXPECT_EQ(stateOf(plugin().controller()), c.controllerAfter);
        EXPECT_EQ(journal::countOf("controller.setState"), c.controllerReads) << journal::dump();
    }
    // A file that does not exist gives the same outcome as one that is not a preset.
    EXPECT_EQ(pendrel::loadPresetFile(plugin(), scratch.path(L"missing.vstpreset")),
              PresetRead::unreadable);
}

// A write that cannot be made leaves no file, and keeps one that was there.
TEST_F(PresetFiles, AFailedWriteLeavesNoPartialFileAndKeepsTheOldOne) {
    // Saving does not create the missing folder on the way, as the next check shows.
    EXPECT_FALSE(pendrel::savePresetFile(plugin(), scratch.path(L"no such folder\\x.vstpreset")));
    EXPECT_EQ(GetFileAttributesW(scratch.path(L"no such folder").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring path = scratch.path(L"kept.vstpreset");
    // The old content need not be a preset: it only has to come back byte for byte.
    writeBytes(path, Bytes{1, 2, 3});
    // The temporary file's name is taken by a folder: the write fails there.
    ASSERT_TRUE(CreateDirectoryW((path + L".partial").c_str(), nullptr));
    // With the temporary name blocked the save has to fail before the target is replaced, so the
    // three old bytes are still there.
    EXPECT_FALSE(pendrel::savePresetFile(plugin(), path));
    EXPECT_EQ(fileBytes(path), (Bytes{1, 2, 3}));
}

} // namespace
