// The latest value of each output parameter a processor reports, kept in a
// table made at load (one slot per parameter the controller declares, sorted
// by id), so the audio thread stores values without allocating or locking and
// the window thread hands the changed ones to the controller.
#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace pendrel {

class OutputValues {
public:
    // One slot per id; window thread, no block running.
    void build(const std::vector<Steinberg::Vst::ParamID>& ids);

    // The last point of every queue in `changes` for ids in the table. Audio thread.
    void take(Steinberg::Vst::IParameterChanges& changes);

    // setParamNormalized for every slot written since the last call whose
    // value differs from the one handed over before. Window thread.
    void publish(Steinberg::Vst::IEditController& controller);
    // The same, each value handed to `deliver(id, value)` (which calls the
    // controller the way its owner calls into plug-ins).
    void publish(
        const std::function<void(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue)>& deliver);

    size_t size() const { return count; }

private:
    struct Slot {
        Steinberg::Vst::ParamID id = 0;
        std::atomic<double> value{0.0};
        std::atomic<bool> written{false};
        double published = 0.0; // window thread only
        bool everPublished = false;
    };
    Slot* find(Steinberg::Vst::ParamID id);

    std::unique_ptr<Slot[]> slots;
    size_t count = 0;
    std::atomic<bool> anyWritten{false};
};

} // namespace pendrel
