// The factory of a module loaded in a worker process: its infos, read once
// with the load, are answered here; createInstance makes the object in the
// worker and hands back its proxy (ProxyObject).
#pragma once

#include "vst3/proxy/remote_link.h"
#include "vst3/remote/plugin_methods.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <memory>
#include <vector>

namespace pendrel {

class ProxyFactory final : public Steinberg::IPluginFactory3 {
public:
    // Asks the worker to load the module at `path` (the load's bound). The
    // factory, or null with `outcome` saying why (notLoaded, initFailed,
    // noFactory; noFactory too when the worker's answer does not parse).
    static Steinberg::IPtr<Steinberg::IPluginFactory>
    load(std::shared_ptr<RemoteLink> link, const wchar_t* path, remote::WorkerLoad& outcome);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                               Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid,
                                                 Steinberg::FIDString interfaceId,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                                Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    explicit ProxyFactory(std::shared_ptr<RemoteLink> remote) : link(std::move(remote)) {}
    bool read(remote::WireReader& in);

    struct ClassInfos {
        Steinberg::PClassInfo info{};
        bool hasInfo2 = false;
        Steinberg::PClassInfo2 info2{};
        bool hasUnicode = false;
        Steinberg::PClassInfoW unicode{};
    };
    const std::shared_ptr<RemoteLink> link;
    std::atomic<Steinberg::uint32> refs{1};
    std::uint32_t faces = 0;
    Steinberg::PFactoryInfo factoryInfo{};
    std::vector<ClassInfos> classes;
};

} // namespace pendrel
