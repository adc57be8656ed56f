#include "vst3/module/module_effects.h"

#include "vst3/proxy/proxy_factory.h"
#include "vst3/proxy/remote_link.h"

#include "base/module_entry.h"
#include "base/utf.h"

#include "vst3/module/class_id_text.h"
#include "vst3/module/effect_classes.h"
#include "vst3/module/module_cache.h"
#include "vst3/module/module_path.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace pendrel {

using namespace Steinberg;

namespace {
using GetPluginFactoryFn = IPluginFactory* (*)();
} // namespace

std::string shownName(PluginCalls& calls, IPluginFactory* factory, const EffectClass& effect) {
    IPtr<IPluginFactory3> unicode =
        calls([&] { return IPtr<IPluginFactory3>(FUnknownPtr<IPluginFactory3>(factory)); },
              IPtr<IPluginFactory3>());
    if (unicode) {
        PClassInfoW info{};
        if (calls([&] { return unicode->getClassInfoUnicode(effect.index, &info); },
                  kResultFalse) == kResultOk &&
            info.name[0] != 0) {
            calls.release(unicode);
            return utf8FromWide(reinterpret_cast<const wchar_t*>(info.name),
                                sizeof(info.name) / sizeof(info.name[0]));
        }
        calls.release(unicode);
    }
    IPtr<IPluginFactory2> second =
        calls([&] { return IPtr<IPluginFactory2>(FUnknownPtr<IPluginFactory2>(factory)); },
              IPtr<IPluginFactory2>());
    if (second) {
        PClassInfo2 info{};
        const bool named = calls([&] { return second->getClassInfo2(effect.index, &info); },
                                 kResultFalse) == kResultOk &&
                           info.name[0] != 0;
        calls.release(second);
        if (named) {
            info.name[sizeof(info.name) - 1] = '\0';
            return info.name;
        }
    }
    return effect.name;
}

ModuleEffects::ModuleEffects(const wchar_t* path, PluginPlace place) {
    if (place == PluginPlace::separateProcess) {
        const std::wstring file = resolveModulePath(path);
        std::string failure;
        std::shared_ptr<RemoteLink> link =
            isLoadableModulePath(file.c_str()) ? RemoteLink::start(calls, failure) : nullptr;
        if (!link) {
            return;
        }
        remote::WorkerLoad outcome = remote::WorkerLoad::noFactory;
        IPtr<IPluginFactory> factory = ProxyFactory::load(link, file.c_str(), outcome);
        if (factory) {
            for (const EffectClass& effect : listEffectClasses(calls, factory)) {
                list.push_back({shownName(calls, factory, effect), effect.name, effect.instrument,
                                classIdText(effect.info.cid)});
            }
        }
        factory = nullptr;
        link->end();
        if (calls.crashed()) {
            list.clear();
        }
        return;
    }
    ModuleOpen outcome = ModuleOpen::notLoaded;
    module = acquireModule(resolveModulePath(path).c_str(), outcome);
    if (!module) {
        return;
    }
    auto getPluginFactory = moduleEntry<GetPluginFactoryFn>(module.get(), "GetPluginFactory");
    if (getPluginFactory == nullptr) {
        return;
    }
    IPtr<IPluginFactory> factory =
        owned(calls([&] { return getPluginFactory(); }, static_cast<IPluginFactory*>(nullptr)));
    for (const EffectClass& effect : listEffectClasses(calls, factory)) {
        list.push_back({shownName(calls, factory, effect), effect.name, effect.instrument,
                        classIdText(effect.info.cid)});
    }
    calls.release(factory);
    if (calls.crashed()) {
        // Its code may still be referenced: the module stays, and so does what
        // it handed out.
        module.keepLoaded();
        list.clear();
    }
}

ModuleEffects::~ModuleEffects() = default;

} // namespace pendrel
