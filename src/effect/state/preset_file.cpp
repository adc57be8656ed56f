/*
 * Loads and saves VST 3 preset files and names the folder they belong in. Loading reads the whole
 * file into memory, checks its class ID against the loaded plug-in and passes streams over the
 * state ranges to it, so the buffer must outlive those streams. Saving runs the other way: the
 * component and the controller write their states into memory streams, the SDK assembles the
 * preset in another, and only the finished bytes go to disk, through a temporary file and a
 * rename. Both check the thread before any file or plug-in work.
 */
#include "effect/state/preset_file.h"

#include "base/utf.h"
#include "vst3/state/growing_stream.h"
#include "vst3/state/slice_stream.h"

#include <public.sdk/source/vst/vstpresetfile.h>

#include <shlobj.h>

#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
// The largest preset file read: presets are small, and a file that is not one
// must not take the memory.
constexpr LONGLONG kLargestPresetBytes = 256LL * 1024 * 1024;

bool readWholeFile(const std::wstring& path, std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    // The cap also keeps the size within the DWORD that ReadFile takes. An empty file fails here
    // too.
    bool read =
        GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kLargestPresetBytes;
    if (read) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
               got == bytes.size();
    }
    CloseHandle(file);
    return read;
}

bool writeWholeFile(const std::wstring& path, const void* data, DWORD size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, data, size, &written, nullptr) && written == size && FlushFileBuffers(file);
    // CloseHandle comes first so that the file is closed even when the write failed; a failed
    // close also counts as a failed write.
    return CloseHandle(file) && whole;
}

// The range an entry names, when it lies inside the file.
const unsigned char* entryBytes(const PresetFile::Entry* entry,
                                const std::vector<unsigned char>& file) {
    // Compares size with the space left after offset, because offset + size could overflow. In a
    // 1000-byte file, offset 900 with size 200 fails, since only 100 bytes remain. An empty entry
    // at the very end passes.
    if (entry == nullptr || entry->offset < 0 || entry->size < 0 ||
        entry->offset > static_cast<TSize>(file.size()) ||
        entry->size > static_cast<TSize>(file.size()) - entry->offset) {
        return nullptr;
    }
    return file.data() + entry->offset;
}

// One side's state, written by the plug-in into a stream of our own.
template <class Side>
bool stateOf(PluginCalls& calls, Side* side, IPtr<GrowingMemoryStream>& state) {
    state = owned(new GrowingMemoryStream());
    if (side == nullptr) {
        return false;
    }
    GrowingMemoryStream* into = state.get();
    // A refused write fails the state even when the plug-in reports kResultOk, since the stream
    // would then lack bytes.
    return calls([&] { return side->getState(into); }, kResultFalse) == kResultOk &&
           !state->refusedWrite();
}

// Goes over the input once, so the ampersands it inserts are not escaped again. Apostrophes stay
// as they are: the result goes between double quotes.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

// A name as one folder name: the characters Windows refuses become '_'.
std::wstring folderName(const std::string& name) {
    std::wstring folder = wideFromUtf8(name);
    for (wchar_t& c : folder) {
        if (c < 32 || std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) {
            c = L'_';
        }
    }
    // Windows drops trailing spaces and dots from a folder name, so they are removed here. "A/B:
    // C." becomes "A_B_ C"; a name of dots alone becomes empty, which presetFolder tests for.
    while (!folder.empty() && (folder.back() == L' ' || folder.back() == L'.')) {
        folder.pop_back();
    }
    return folder;
}
} // namespace

PresetRead loadPresetFile(VST3Plugin& plugin, const std::wstring& path) {
    plugin.checkThread("setState");
    std::vector<unsigned char> file;
    if (!readWholeFile(path, file)) {
        return PresetRead::unreadable;
    }
    auto stream = owned(new SliceStream(file.data(), static_cast<int64>(file.size())));
    PresetFile preset(stream);
    if (!preset.readChunkList()) {
        return PresetRead::unreadable;
    }
    if (preset.getClassID() != FUID::fromTUID(plugin.loadedClass().cid)) {
        return PresetRead::otherPlugin;
    }
    const PresetFile::Entry* componentEntry = preset.getEntry(kComponentState);
    const unsigned char* component = entryBytes(componentEntry, file);
    const PresetFile::Entry* controllerEntry = preset.getEntry(kControllerState);
    const unsigned char* controller = entryBytes(controllerEntry, file);
    // The component state is required. A missing controller entry is accepted, but one that points
    // outside the file makes the whole file unreadable.
    if (component == nullptr || (controllerEntry != nullptr && controller == nullptr)) {
        return PresetRead::unreadable;
    }
    auto componentPart = owned(new SliceStream(component, componentEntry->size));
    IPtr<SliceStream> controllerPart;
    // An empty controller entry counts as none: controllerPart stays null.
    if (controller != nullptr && controllerEntry->size > 0) {
        controllerPart = owned(new SliceStream(controller, controllerEntry->size));
    }
    return plugin.applyStateParts(componentPart, controllerPart) ? PresetRead::loaded
                                                                 : PresetRead::refused;
}

bool savePresetFile(VST3Plugin& plugin, const std::wstring& path) {
    plugin.checkThread("getState");
    IPtr<GrowingMemoryStream> component;
    IPtr<GrowingMemoryStream> controller;
    if (!stateOf(plugin.calls(), plugin.component(), component)) {
        return false;
    }
    // The controller state is optional: if it is missing, fails or is empty, the preset is saved
    // without it.
    const bool haveController =
        stateOf(plugin.calls(), plugin.controller(), controller) && controller->getSize() > 0;
    // Writing the state moved the stream's position, and savePreset copies from the current
    // position, so both streams are rewound first.
    component->seek(0, IBStream::kIBSeekSet, nullptr);
    if (haveController) {
        controller->seek(0, IBStream::kIBSeekSet, nullptr);
    }
    const std::string meta = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"
                             "\t<Attr id=\"MediaType\" value=\"VstPreset\" type=\"string\" "
                             "flags=\"writeProtected\"/>\n"
                             "\t<Attr id=\"PlugInName\" value=\"" +
                             xmlEscaped(plugin.name()) +
                             "\" type=\"string\" flags=\"writeProtected\"/>\n</MetaInfo>\n";
    auto file = owned(new GrowingMemoryStream());
    if (!PresetFile::savePreset(file, FUID::fromTUID(plugin.loadedClass().cid), component,
                                haveController ? controller.get() : nullptr, meta.c_str(),
                                static_cast<int32>(meta.size())) ||
        file->refusedWrite()) {
        return false;
    }
    // In the target's own folder, so on the same volume, where the move is a rename; the flags
    // below do not allow a copy across volumes.
    const std::wstring temporary = path + L".partial";
    if (!writeWholeFile(temporary, file->getData(), static_cast<DWORD>(file->getSize()))) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::wstring presetFolder(const std::string& vendor, const std::string& pluginName) {
    PWSTR documents = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)) &&
        documents != nullptr) {
        folder = std::wstring(documents) + L"\\VST3 Presets";
    }
    // The buffer must be released whether or not the call succeeded; null is accepted.
    CoTaskMemFree(documents);
    const std::wstring vendorFolder = folderName(vendor);
    const std::wstring pluginFolder = folderName(pluginName);
    // Both names or neither: with only one usable, the path stays at the common presets folder.
    if (!folder.empty() && !vendorFolder.empty() && !pluginFolder.empty()) {
        folder += L"\\" + vendorFolder + L"\\" + pluginFolder;
    }
    return folder;
}

} // namespace pendrel
