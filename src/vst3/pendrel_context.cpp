#include "vst3/pendrel_context.h"

#include "vst3/host_attribute_list.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

namespace {
const char kHostName[] = "Pendrel Plugin";

bool sameId(const TUID a, const TUID b) {
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// What the loader, the processing, the state code, the editor embedding and
// the program list ask a plug-in's objects for and use when given. A plug-in
// that learns from this list what to offer must find each of them used:
// nothing here that our code never asks for (unit data, program list data,
// MIDI mapping, ...).
const TUID* const kUsedPluginInterfaces[] = {
    &IComponent::iid.toTUID(),      &IAudioProcessor::iid.toTUID(),
    &IEditController::iid.toTUID(), &IConnectionPoint::iid.toTUID(),
    &IUnitInfo::iid.toTUID(),       &IPlugViewContentScaleSupport::iid.toTUID(),
};
} // namespace

tresult PLUGIN_API PendrelContext::queryInterface(const TUID iid, void** obj) {
    void* face = nullptr;
    if (sameId(iid, IComponentHandler::iid) || sameId(iid, FUnknown::iid)) {
        face = static_cast<IComponentHandler*>(this);
    } else if (sameId(iid, IComponentHandler2::iid)) {
        face = static_cast<IComponentHandler2*>(this);
    } else if (sameId(iid, IComponentHandler3::iid)) {
        face = static_cast<IComponentHandler3*>(this);
    } else if (sameId(iid, IContextMenuTarget::iid)) {
        face = static_cast<IContextMenuTarget*>(this);
    } else if (sameId(iid, IHostApplication::iid)) {
        face = static_cast<IHostApplication*>(this);
    } else if (sameId(iid, IUnitHandler::iid)) {
        face = static_cast<IUnitHandler*>(this);
    } else if (sameId(iid, IPlugInterfaceSupport::iid)) {
        face = static_cast<IPlugInterfaceSupport*>(this);
    }
    *obj = face;
    return face != nullptr ? kResultOk : kResultFalse;
}

tresult PLUGIN_API PendrelContext::beginEdit(ParamID) {
    return switchedOff() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API PendrelContext::performEdit(ParamID id, ParamValue value) {
    if (switchedOff()) {
        return kResultFalse;
    }
    owner->notifyParameterChange(id, value);
    return kResultOk;
}

tresult PLUGIN_API PendrelContext::endEdit(ParamID) {
    return switchedOff() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API PendrelContext::restartComponent(int32 flags) {
    // Acted on later, on the window thread: a latency or bus change, or a
    // reload, by switching the plug-in off and on again around a new setup;
    // new titles or values by showing them in our parameter panel. The others
    // need nothing from a host that keeps no MIDI mapping, note expressions,
    // bus titles or routing of its own.
    constexpr int32 kActedOn =
        kReloadComponent | kIoChanged | kLatencyChanged | kParamValuesChanged | kParamTitlesChanged;
    constexpr int32 kHarmless = kMidiCCAssignmentChanged | kNoteExpressionChanged |
                                kIoTitlesChanged | kPrefetchableSupportChanged |
                                kRoutingInfoChanged;
    if (switchedOff()) {
        return kResultFalse;
    }
    if ((flags & kActedOn) != 0) {
        restartRequests.fetch_or(flags & kActedOn);
    }
    return (flags & ~(kActedOn | kHarmless)) != 0 ? kNotImplemented : kResultOk;
}

tresult PLUGIN_API PendrelContext::setDirty(TBool) {
    return switchedOff() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API PendrelContext::requestOpenEditor(FIDString) {
    // Only the host opens its effect window; we cannot, and say so.
    return kResultFalse;
}

tresult PLUGIN_API PendrelContext::startGroupEdit() {
    return switchedOff() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API PendrelContext::finishGroupEdit() {
    return switchedOff() ? kResultFalse : kResultOk;
}

IContextMenu* PLUGIN_API PendrelContext::createContextMenu(IPlugView*, const ParamID*) {
    return nullptr;
}

tresult PLUGIN_API PendrelContext::executeMenuItem(int32) {
    return kResultFalse;
}

tresult PLUGIN_API PendrelContext::getName(String128 name) {
    // Only the text and its terminator are written; the rest of the buffer
    // stays as the caller left it.
    for (size_t i = 0; i < sizeof(kHostName); ++i) {
        name[i] = static_cast<TChar>(kHostName[i]);
    }
    return kResultOk;
}

tresult PLUGIN_API PendrelContext::createInstance(TUID cid, TUID iid, void** obj) {
    static const TUID kNull = {};
    const TUID& classId = cid != nullptr ? *reinterpret_cast<const TUID*>(cid) : kNull;
    const TUID& interfaceId = iid != nullptr ? *reinterpret_cast<const TUID*>(iid) : kNull;

    FUnknown* created = nullptr;
    if (sameId(classId, IMessage::iid)) {
        created = static_cast<IMessage*>(new (std::nothrow) HostMessage());
    } else if (sameId(classId, IAttributeList::iid)) {
        created = newHostAttributeList();
    } else {
        return kNotImplemented;
    }
    if (created == nullptr) {
        *obj = nullptr;
        return kOutOfMemory;
    }
    // The new object judges the interface id; on success the caller holds the
    // only reference, otherwise dropping ours destroys it.
    const tresult result = created->queryInterface(interfaceId, obj);
    created->release();
    return result;
}

tresult PLUGIN_API PendrelContext::notifyUnitSelection(UnitID) {
    return kResultFalse;
}

tresult PLUGIN_API PendrelContext::notifyProgramListChange(ProgramListID, int32) {
    // The names of a program parameter's steps may have changed: the panel
    // builds its rows again, as for new titles.
    if (switchedOff()) {
        return kResultFalse;
    }
    restartRequests.fetch_or(kParamTitlesChanged);
    return kResultOk;
}

tresult PLUGIN_API PendrelContext::isPlugInterfaceSupported(const TUID iid) {
    if (iid == nullptr) {
        return kResultFalse;
    }
    for (const TUID* used : kUsedPluginInterfaces) {
        if (sameId(iid, *used)) {
            return kResultTrue;
        }
    }
    return kResultFalse;
}

} // namespace pendrel
