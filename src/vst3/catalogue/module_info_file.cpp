/*
 * Turns a bundle's moduleinfo.json into class descriptions without running any of the module's
 * code. readModuleInfo picks the file and passes its text to classesFromModuleInfo, which keeps
 * the effect classes and normalises their ids. The caller's vector is replaced only on success, so
 * after missing or broken it still holds what it held before.
 */
#include "vst3/catalogue/module_info_file.h"

#include "vst3/catalogue/file_text.h"
#include "vst3/module/class_id_text.h"
#include "vst3/module/class_kind.h"

#include <moduleinfoparser.h>

#include <windows.h>

namespace pendrel::catalogue {

namespace {
// Far beyond any real one (a few kB for dozens of classes).
constexpr size_t kModuleInfoLimit = 16u << 20;
const char kEffectCategory[] = "Audio Module Class";
// Tried in this order: the first that exists decides, even when it turns out broken.
const wchar_t* const kPlaces[] = {L"\\Contents\\Resources\\moduleinfo.json",
                                  L"\\Contents\\moduleinfo.json"};

// {"Fx", "Delay"} becomes "Fx|Delay", the single text instrumentBySubCategories takes.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += '|';
        }
        text += part;
    }
    return text;
}
} // namespace

bool classesFromModuleInfo(const std::string& json, std::vector<ClassInfo>& classes) {
    const std::optional<Steinberg::ModuleInfo> info =
        Steinberg::ModuleInfoLib::parseJson(json, nullptr);
    if (!info) {
        return false;
    }
    std::vector<ClassInfo> listed;
    for (const Steinberg::ModuleInfo::ClassInfo& entry : info->classes) {
        if (entry.category != kEffectCategory) {
            continue;
        }
        ClassInfo described;
        // One unusable id rejects the whole file, so a partial list never passes for the full one.
        if (!normalClassIdText(entry.cid, described.classId)) {
            return false;
        }
        described.name = entry.name;
        // A class that names no vendor takes the factory's.
        described.vendor = entry.vendor.empty() ? info->factoryInfo.vendor : entry.vendor;
        described.category = entry.category;
        described.subCategories = entry.subCategories;
        described.version = entry.version;
        described.instrument = instrumentBySubCategories(joined(entry.subCategories).c_str());
        listed.push_back(std::move(described));
    }
    // An info without effect classes gets here too: an empty list and true.
    classes = std::move(listed);
    return true;
}

InfoRead readModuleInfo(const std::wstring& bundle, std::vector<ClassInfo>& classes) {
    for (const wchar_t* place : kPlaces) {
        const std::wstring path = bundle + place;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        std::string json;
        if (!readWholeFile(path, json, kModuleInfoLimit) || !classesFromModuleInfo(json, classes)) {
            return InfoRead::broken;
        }
        return InfoRead::listed;
    }
    return InfoRead::missing;
}

} // namespace pendrel::catalogue
