// Our stand-in for one object of a plug-in that runs in a worker process:
// every face the object shows there (component, processor, controller,
// connection point, unit info) is answered here by a call to the worker,
// and `process` by a block through the block area. What queryInterface
// answers is what the worker said the object shows, so our code finds the
// same faces (and the same identities: one proxy per object) as in process.
//
// The count is ours; the last release tells the worker to let go. Window
// thread, except `process` (the audio thread, or the window thread with the
// effect's gate held).
#pragma once

#include "vst3/proxy/remote_link.h"
#include "vst3/remote/audio_block_layout.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pendrel {

// IComponent and IEditController each have a setState and a getState of the
// same signature, which one override would serve for both: each face sends
// its own to a name of its own.
struct ComponentFace : public Steinberg::Vst::IComponent {
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final {
        return componentSetState(state);
    }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final {
        return componentGetState(state);
    }
    virtual Steinberg::tresult componentSetState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult componentGetState(Steinberg::IBStream* state) = 0;
};
struct ControllerFace : public Steinberg::Vst::IEditController {
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final {
        return controllerSetState(state);
    }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final {
        return controllerGetState(state);
    }
    virtual Steinberg::tresult controllerSetState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult controllerGetState(Steinberg::IBStream* state) = 0;
};

class ProxyObject final : public ComponentFace,
                          public Steinberg::Vst::IAudioProcessor,
                          public ControllerFace,
                          public Steinberg::Vst::IConnectionPoint,
                          public Steinberg::Vst::IUnitInfo {
public:
    // For the object `id` of the worker's, showing `faces` (remote::face).
    ProxyObject(std::shared_ptr<RemoteLink> link, std::uint32_t id, std::uint32_t faces);
    ~ProxyObject();
    ProxyObject(const ProxyObject&) = delete;
    ProxyObject& operator=(const ProxyObject&) = delete;

    std::uint32_t objectId() const { return id; }
    // The proxy behind a connection point of ours, or null for anyone else's.
    static ProxyObject* fromConnection(Steinberg::Vst::IConnectionPoint* point);

    // FUnknown, shared by every face.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type,
                                             Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index,
                                             Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult componentSetState(Steinberg::IBStream* state) override;
    Steinberg::tresult componentGetState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API
    getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                      Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 size) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult controllerSetState(Steinberg::IBStream* state) override;
    Steinberg::tresult controllerGetState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 text) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* text,
                                                        Steinberg::Vst::ParamValue& value) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API
    setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IConnectionPoint: the worker connects the two objects there.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // IUnitInfo: what our programs code reads; the rest is not offered.
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 index,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API
    getProgramListInfo(Steinberg::int32 index, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID list,
                                                 Steinberg::int32 index,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString,
                                                 Steinberg::Vst::String128) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID,
                                                       Steinberg::int32) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID,
                                                      Steinberg::int32, Steinberg::int16,
                                                      Steinberg::Vst::String128) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType,
                                               Steinberg::Vst::BusDirection, Steinberg::int32,
                                               Steinberg::int32, Steinberg::Vst::UnitID&) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) override;

private:
    // A call of `method` with `in`: the i32 result the worker's answer starts
    // with, `failed` when there was none; `out` reads what follows it.
    Steinberg::tresult ask(std::uint32_t method, const remote::WireWriter& in,
                           std::vector<std::uint8_t>& out, Steinberg::tresult failed);
    Steinberg::tresult ask(std::uint32_t method, const remote::WireWriter& in);
    Steinberg::tresult sendState(std::uint32_t method, Steinberg::IBStream* state);
    Steinberg::tresult takeState(std::uint32_t method, Steinberg::IBStream* state);
    bool shows(std::uint32_t face) const { return (faces & face) != 0; }

    // ---- Blocks (proxy_process.cpp): the audio thread's, sized at setup.
    struct Blocks {
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
        std::vector<ParameterPoint> points;
        double sampleRate = 44100.0; // from the last setup
    };
    void prepareBlocks();

    // Every parameter's value, read in one call: a panel that refreshes
    // reads them one after the other, a round trip each. Good while nothing
    // else crossed to or from the worker (RemoteLink::traffic) and for at
    // most kValuesGoodMs. Window thread.
    struct Values {
        std::unordered_map<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue> byId;
        std::uint64_t traffic = 0;
        ULONGLONG takenAt = 0;
        bool taken = false;
    };
    static constexpr ULONGLONG kValuesGoodMs = 15;
    bool readAllValues();

    const std::shared_ptr<RemoteLink> link;
    const std::uint32_t id;
    const std::uint32_t faces;
    std::atomic<Steinberg::uint32> refs{1};
    Blocks blocks;
    Values values;
};

} // namespace pendrel
