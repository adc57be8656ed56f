#include "vst3/module/effect_classes.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>

using namespace Steinberg;

namespace pendrel {

namespace {
// Class info is outside input: a plug-in may fill a field to the last byte.
bool classAt(PluginCalls& calls, IPluginFactory* factory, int32 index, PClassInfo& info) {
    info = PClassInfo{};
    if (calls([&] { return factory->getClassInfo(index, &info); }, kResultFalse) != kResultOk) {
        return false;
    }
    info.category[sizeof(info.category) - 1] = '\0';
    info.name[sizeof(info.name) - 1] = '\0';
    return true;
}

bool isEffect(const PClassInfo& info) {
    return std::strcmp(info.category, kVstAudioEffectClass) == 0;
}

bool fits(const PClassInfo& info, const char* name) {
    return isEffect(info) &&
           (name == nullptr || name[0] == '\0' || std::strcmp(info.name, name) == 0);
}
} // namespace

std::vector<EffectClass> listEffectClasses(PluginCalls& calls, IPluginFactory* factory) {
    std::vector<EffectClass> classes;
    if (factory == nullptr) {
        return classes;
    }
    const int32 count = calls([&] { return factory->countClasses(); }, int32{0});
    for (int32 i = 0; i < count; ++i) {
        EffectClass entry{i, {}};
        if (classAt(calls, factory, i, entry.info) && isEffect(entry.info)) {
            classes.push_back(entry);
        }
    }
    return classes;
}

bool chooseEffectClass(PluginCalls& calls, IPluginFactory* factory, const char* name,
                       PClassInfo& chosen) {
    if (factory == nullptr) {
        return false;
    }
    PClassInfo info{};
    if (classAt(calls, factory, 0, info) && fits(info, name)) {
        chosen = info;
        return true;
    }
    const int32 count = calls([&] { return factory->countClasses(); }, int32{0});
    for (int32 i = 1; i < count; ++i) {
        if (classAt(calls, factory, i, info) && fits(info, name)) {
            chosen = info;
            return true;
        }
    }
    return false;
}

} // namespace pendrel
