// The module's factory and entry points: two classes, the audio component and
// its edit controller.
#include "controller.h"
#include "ids.h"
#include "processor.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <atomic>
#include <cstring>

using namespace Steinberg;

namespace tiltgain {

namespace {

// Gives the host one static factory whose answers about classes come from the kClasses table. The
// host obtains it through GetPluginFactory, can count and describe the classes by index, and
// passes a class identifier to createInstance to get an object. Both descriptions and creation
// read the same rows, so a row added to the table appears in all of them without further changes.
const char kVendor[] = "Pendrel Examples";
const char kName[] = "TiltGain";
const char kVersion[] = "1.0.0";

// One row per class. The object from create carries one reference that its caller must give up, as
// createInstance does.
struct ClassEntry {
    const FUID* uid;
    const char* category;
    const char* name;
    const char* subCategories;
    FUnknown* (*create)();
};

// Row order is the index the host sees: 0 is the processor, 1 the controller.
const ClassEntry kClasses[] = {
    {&kProcessorUid, kVstAudioEffectClass, kName, "Fx|EQ", &Processor::create},
    {&kControllerUid, kVstComponentControllerClass, "TiltGain Controller", "", &Controller::create},
};
constexpr int32 kClassCount = sizeof kClasses / sizeof kClasses[0];

// size is the whole buffer and must be at least 1. strncpy writes no terminator when the text
// fills its limit, hence the last byte is set by hand: with size 5, "TiltGain" becomes "Tilt".
void copyText(char8* target, const char* text, size_t size) {
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

class Factory : public IPluginFactory2 {
public:
    tresult PLUGIN_API queryInterface(const TUID requested, void** object) SMTG_OVERRIDE {
        // The three interfaces form a single inheritance chain, so one pointer serves them all.
        // The reference added here belongs to the caller.
        if (FUnknownPrivate::iidEqual(requested, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(requested, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(requested, FUnknown::iid)) {
            addRef();
            *object = static_cast<IPluginFactory2*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The factory is a module-wide object that lives as long as the module.
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++count; }
    // Only reports the new count and deletes nothing, because the object is static. The count
    // starts at 1, so balanced calls from the host bring it back to 1.
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return --count; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        *info = {};
        copyText(info->vendor, kVendor, PFactoryInfo::kNameSize);
        copyText(info->url, "https://example.invalid/tiltgain", PFactoryInfo::kURLSize);
        copyText(info->email, "", PFactoryInfo::kEmailSize);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() SMTG_OVERRIDE { return kClassCount; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE {
        if (info == nullptr || index < 0 || index >= kClassCount) {
            return kInvalidArgument;
        }
        *info = {};
        kClasses[index].uid->toTUID(info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, kClasses[index].category, PClassInfo::kCategorySize);
        copyText(info->name, kClasses[index].name, PClassInfo::kNameSize);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE {
        // Same bounds as getClassInfo: with two rows, index 2 is refused before the table is read.
        if (info == nullptr || index < 0 || index >= kClassCount) {
            return kInvalidArgument;
        }
        *info = {};
        kClasses[index].uid->toTUID(info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, kClasses[index].category, PClassInfo::kCategorySize);
        copyText(info->name, kClasses[index].name, PClassInfo::kNameSize);
        copyText(info->subCategories, kClasses[index].subCategories,
                 PClassInfo2::kSubCategoriesSize);
        copyText(info->vendor, kVendor, PClassInfo2::kVendorSize);
        copyText(info->version, kVersion, PClassInfo2::kVersionSize);
        copyText(info->sdkVersion, kVstVersionString, PClassInfo2::kVersionSize);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString requested,
                                      void** object) SMTG_OVERRIDE {
        if (object == nullptr) {
            return kInvalidArgument;
        }
        *object = nullptr;
        for (const ClassEntry& entry : kClasses) {
            // cid is typed as a string but holds the raw 16 identifier bytes, so it is compared as
            // an identifier, not as text.
            if (FUnknownPrivate::iidEqual(cid, entry.uid->toTUID())) {
                FUnknown* instance = entry.create();
                const tresult result = instance->queryInterface(requested, object);
                // Drops the reference from create. After a successful query the count goes from 2
                // to 1 and the host owns the rest; after a failed one it goes from 1 to 0 and the
                // object frees itself.
                instance->release();
                return result == kResultOk ? kResultOk : kNoInterface;
            }
        }
        return kNoInterface;
    }

private:
    std::atomic<uint32> count{1};
};

Factory theFactory;

} // namespace

} // namespace tiltgain

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    // The caller receives a reference of its own and is expected to release it; the first call
    // raises the count from 1 to 2.
    tiltgain::theFactory.addRef();
    return &tiltgain::theFactory;
}

// Nothing to set up here, as the factory and its table are statics that exist once the module is
// loaded.
SMTG_EXPORT_SYMBOL bool InitDll() {
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll() {
    return true;
}

} // extern "C"
