// The one object through which a loaded VST 3 plug-in calls back into us.
// A member of its VST3Plugin: no count of its own, lives exactly as long as
// the instance. Face order is binding: IComponentHandler first (it doubles as
// the FUnknown handed to initialize and setComponentHandler); the interface
// support face comes last, after the six older ones.
#pragma once

#include "vst3/parameter_change_notify.h"

#include <atomic>

#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace pendrel {

class PendrelContext : public Steinberg::Vst::IComponentHandler,
                       public Steinberg::Vst::IComponentHandler2,
                       public Steinberg::Vst::IComponentHandler3,
                       public Steinberg::Vst::IContextMenuTarget,
                       public Steinberg::Vst::IHostApplication,
                       public Steinberg::Vst::IUnitHandler,
                       public Steinberg::Vst::IPlugInterfaceSupport {
public:
    explicit PendrelContext(IParameterChangeNotify* notified) : owner(notified) {}
    PendrelContext(const PendrelContext&) = delete;
    PendrelContext& operator=(const PendrelContext&) = delete;
    virtual ~PendrelContext() = default;

    // FUnknown, shared by every face.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    // IComponentHandler2
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

    // IComponentHandler3
    Steinberg::Vst::IContextMenu* PLUGIN_API
    createContextMenu(Steinberg::IPlugView*, const Steinberg::Vst::ParamID*) override;

    // IContextMenuTarget
    Steinberg::tresult PLUGIN_API executeMenuItem(Steinberg::int32) override;

    // IHostApplication
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** obj) override;

    // IUnitHandler
    Steinberg::tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID) override;
    Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID,
                                                          Steinberg::int32) override;

    // IPlugInterfaceSupport: kResultTrue for the plug-in interfaces our code
    // asks a plug-in's objects for and then uses, kResultFalse for any other.
    Steinberg::tresult PLUGIN_API isPlugInterfaceSupported(const Steinberg::TUID iid) override;

    // The restart flags recorded since the last call, and none from then on.
    // A changed program list comes as kParamTitlesChanged: the step names of
    // a program parameter are what it changes for us.
    Steinberg::int32 takeRestartRequests() { return restartRequests.exchange(0); }
    // Forgets requests of `flags` made since they were last taken (ones our
    // own handling of them provoked).
    void forgetRestartRequests(Steinberg::int32 flags) { restartRequests.fetch_and(~flags); }

    // The plug-in crashed and was left behind: its own threads and timers may
    // still call us, and from now on every request (an edit, a restart) is
    // refused. Any thread.
    void switchOff() { off.store(true, std::memory_order_release); }

    // The face handed to the plug-in as its host context and component handler.
    Steinberg::FUnknown* asUnknown() {
        return static_cast<Steinberg::Vst::IComponentHandler*>(this);
    }

private:
    IParameterChangeNotify* const owner; // the instance that contains us; not owned
    // Filled by restartComponent and notifyProgramListChange from any thread
    // (often from inside setState or setActive, where acting at once would
    // re-enter the plug-in); the window thread takes them and acts.
    std::atomic<Steinberg::int32> restartRequests{0};
    std::atomic<bool> off{false}; // see switchOff
    bool switchedOff() const { return off.load(std::memory_order_acquire); }
};

} // namespace pendrel
