/*
 * Lists the effect classes of one VST 3 module, writes them to a file and reports how it went as
 * an exit status. runScan checks the arguments, lets listModule fill the class list, and writes
 * the file only when the listing succeeded, so a failed scan leaves the output path alone. One
 * PluginCalls object serves the whole listing, and its crash flag decides whether the module is
 * let go normally or kept loaded.
 */
#include "scan_mode.h"

#include "base/module_entry.h"
#include "base/utf.h"
#include "vst3/catalogue/file_text.h"
#include "vst3/catalogue/scan_answer.h"
#include "vst3/module/class_id_text.h"
#include "vst3/module/effect_classes.h"
#include "vst3/module/module_cache.h"
#include "vst3/module/module_effects.h"
#include "vst3/module/module_path.h"
#include "vst3/plugin_calls.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cwchar>
#include <string>
#include <vector>

namespace pendrel::worker {

namespace {
using namespace Steinberg;
using GetPluginFactoryFn = IPluginFactory* (*)();

bool named(const wchar_t* argument, const wchar_t* option) {
    return argument != nullptr && std::wcscmp(argument, option) == 0;
}

// Empty pieces are dropped: "Fx||Delay|" gives "Fx" and "Delay", and an empty string gives an
// empty list.
std::vector<std::string> parts(const std::string& subCategories) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start < subCategories.size()) {
        size_t end = subCategories.find('|', start);
        if (end == std::string::npos) {
            end = subCategories.size();
        }
        if (end > start) {
            list.push_back(subCategories.substr(start, end - start));
        }
        // Without a further separator, end is the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return list;
}

// The factory's vendor, for classes that name none of their own.
std::string factoryVendor(PluginCalls& calls, IPluginFactory* factory) {
    PFactoryInfo info{};
    if (calls([&] { return factory->getFactoryInfo(&info); }, kResultFalse) != kResultOk) {
        return {};
    }
    // The plug-in fills this fixed array and may leave it unterminated; the string built below
    // would then read past it. A name that fills the array loses its last character.
    info.vendor[sizeof(info.vendor) - 1] = '\0';
    return info.vendor;
}

unsigned listModule(const std::wstring& module, std::vector<catalogue::ClassInfo>& classes) {
    ModuleOpen outcome = ModuleOpen::notLoaded;
    ModuleRef loaded = acquireModule(resolveModulePath(module.c_str()).c_str(), outcome);
    // Each outcome but opened returns here, so the code below can rely on a loaded module.
    switch (outcome) {
    case ModuleOpen::opened:
        break;
    case ModuleOpen::initFailed:
        return catalogue::kScanInitFailed;
    case ModuleOpen::crashed:
        return catalogue::kScanCrashed;
    case ModuleOpen::notLoaded:
        return catalogue::kScanNotLoaded;
    }
    auto getPluginFactory = moduleEntry<GetPluginFactoryFn>(loaded.get(), "GetPluginFactory");
    if (getPluginFactory == nullptr) {
        (void)loaded.release(false); // it was never used as a plug-in: nothing to end
        return catalogue::kScanNoFactory;
    }
    PluginCalls calls;
    // owned() takes over the reference the entry point hands out; a plain IPtr would add a second
    // one and leak the factory. Declared after loaded, the pointer is also destroyed before it.
    IPtr<IPluginFactory> factory =
        owned(calls([&] { return getPluginFactory(); }, static_cast<IPluginFactory*>(nullptr)));
    // Null can mean a crash or a plug-in that returned no factory; the flag tells them apart.
    if (!factory) {
        if (calls.crashed()) {
            loaded.keepLoaded();
            return catalogue::kScanCrashed;
        }
        return catalogue::kScanNoFactory;
    }
    const std::string vendor = factoryVendor(calls, factory);
    for (const EffectClass& effect : listEffectClasses(calls, factory)) {
        catalogue::ClassInfo info;
        info.name = shownName(calls, factory, effect);
        info.vendor = effect.vendor.empty() ? vendor : effect.vendor;
        info.category = effect.info.category;
        info.subCategories = parts(effect.subCategories);
        info.version = effect.version;
        info.classId = classIdText(effect.info.cid);
        info.instrument = effect.instrument;
        classes.push_back(std::move(info));
    }
    // Released through calls and before the check, so a crash in the release is reported too.
    // Entries already in classes are then discarded by runScan.
    calls.release(factory);
    if (calls.crashed()) {
        // Its code may still be referenced: nothing more of it runs.
        loaded.keepLoaded();
        return catalogue::kScanCrashed;
    }
    return catalogue::kScanListed;
}
} // namespace

bool scanAsked(int count, const wchar_t* const* arguments) {
    return count >= 1 && named(arguments[0], catalogue::kScanOption);
}

unsigned runScan(int count, const wchar_t* const* arguments) {
    // The count is tested first, so no argument beyond the fourth place is read.
    if (count != 4 || !named(arguments[0], catalogue::kScanOption) ||
        !named(arguments[2], catalogue::kScanOutOption) || arguments[1][0] == L'\0' ||
        arguments[3][0] == L'\0') {
        return catalogue::kScanBadCommandLine;
    }
    std::vector<catalogue::ClassInfo> classes;
    const unsigned status = listModule(arguments[1], classes);
    if (status != catalogue::kScanListed) {
        return status;
    }
    // kScanListed therefore means both that the module was listed and that its answer was written.
    return catalogue::replaceFile(arguments[3], catalogue::scanAnswerText(classes))
               ? catalogue::kScanListed
               : catalogue::kScanNotWritten;
}

} // namespace pendrel::worker
