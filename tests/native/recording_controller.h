// A controller that keeps every value handed to setParamNormalized, per id in
// the order they came; everything else is refused. Called from one thread at a
// time (the window thread's role), as Pendrel calls a controller.
#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <map>
#include <utility>
#include <vector>

namespace pendrel::native {

// Both records are filled by the one call that succeeds, setParamNormalized, and tests read them
// directly as public fields. Nothing here locks, so they must be read on the calling thread or
// after it has finished.
class RecordingController final : public Steinberg::Vst::IEditController {
public:
    using Sent = std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>>;

    Sent sent;                                                        // in call order
    // Reading with [] inserts an empty list for an unknown id, so ask with count() whether an id
    // was ever sent.
    std::map<Steinberg::Vst::ParamID, std::vector<double>> sentPerId; // the same, per id

    // Values are kept as they come, without clamping or merging: 0.2 sent twice for id 3 leaves
    // two entries in both records, so a test can notice a repeat.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override {
        sent.emplace_back(id, value);
        sentPerId[id].push_back(value);
        return Steinberg::kResultOk;
    }

    // Every interface id is refused, and the out pointer is cleared first so the caller is not
    // left with a stale one. obj itself must not be null.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The count is constant and release() deletes nothing: the owner's scope ends the object, so
    // it can live on the stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown*) override { return refused; }
    Steinberg::tresult PLUGIN_API terminate() override { return refused; }
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream*) override {
        return refused;
    }
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) override { return refused; }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream*) override { return refused; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32,
                                                   Steinberg::Vst::ParameterInfo&) override {
        return refused;
    }
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID,
                                                        Steinberg::Vst::ParamValue,
                                                        Steinberg::Vst::String128) override {
        return refused;
    }
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID,
                                                        Steinberg::Vst::TChar*,
                                                        Steinberg::Vst::ParamValue&) override {
        return refused;
    }
    // Plain and normalized values are the same here, so 0.25 stays 0.25 in both directions.
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue value) override {
        return value;
    }
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue value) override {
        return value;
    }
    // Does not read back what was set: after 0.7 was sent this still gives 0.0.
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID) override {
        return 0.0;
    }
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler*) override {
        return refused;
    }
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString) override { return nullptr; }

private:
    // Usable in the bodies above because they are compiled as if the class were already complete.
    static constexpr Steinberg::tresult refused = Steinberg::kNotImplemented;
};

} // namespace pendrel::native
