// The plug-in's edits, on their way to Pendrel. The plug-in makes them on any
// thread (its editor's, its own); the worker's main thread, which alone may
// use the channel, takes them and sends them on.
#pragma once

#include "base/critical_section.h"
#include "vst3/parameter_change_notify.h"
#include "vst3/remote/scoped_handle.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace pendrel::worker {

class EditForwarder final : public IParameterChangeNotify {
public:
    EditForwarder() : signal(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    void notifyParameterChange(Steinberg::Vst::ParamID id,
                               Steinberg::Vst::ParamValue value) override {
        {
            ScopedLock hold(guard);
            edits.emplace_back(id, value);
        }
        SetEvent(signal.get());
    }

    // The edits made since the last call, in order.
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> take() {
        ScopedLock hold(guard);
        return std::move(edits);
    }
    HANDLE waiting() const { return signal.get(); }

private:
    CriticalSection guard;
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>>
        edits PENDREL_GUARDED_BY(guard);
    remote::ScopedHandle signal;
};

} // namespace pendrel::worker
