// What the host context tells a plug-in it uses (IPlugInterfaceSupport),
// against what a whole session really asks the plug-in's objects for: a load
// with the editor open, blocks, a save and a restore, restarts, closing. A
// plug-in that offers an interface because we said yes must find it asked
// for; one we ask for must not have been told no.
#include "loading_effect.h"
#include "test_window.h"
#include "vst3/programs.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using namespace Steinberg;
using namespace Steinberg::Vst;

// The plug-in interfaces the fixture's journal names, which a plug-in may ask
// about before offering them.
struct Known {
    const char* name;
    const TUID& iid;
};
const Known kPluginInterfaces[] = {
    {"IComponent", IComponent::iid},
    {"IAudioProcessor", IAudioProcessor::iid},
    {"IEditController", IEditController::iid},
    {"IEditController2", IEditController2::iid},
    {"IConnectionPoint", IConnectionPoint::iid},
    {"IUnitInfo", IUnitInfo::iid},
    {"IUnitData", IUnitData::iid},
    {"IProgramListData", IProgramListData::iid},
    {"IMidiMapping", IMidiMapping::iid},
    {"IProcessContextRequirements", IProcessContextRequirements::iid},
    {"IAudioPresentationLatency", IAudioPresentationLatency::iid},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid},
};
// Asked for by any host of any object, and no plug-in interface to offer.
const std::set<std::string> kNotPluginInterfaces = {"FUnknown", "IPluginBase", "IDependent"};

// The interface named after "iid=" in a journal line, up to the next blank.
std::string askedName(const std::string& line) {
    const size_t at = line.find(" iid=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + 5;
    return line.substr(from, line.find(' ', from) - from);
}

// The interfaces asked of the plug-in's component, controller and view, by
// query or by creating a class (the factory's own interfaces are not among
// what a plug-in asks about).
std::set<std::string> askedOfThePlugin() {
    std::set<std::string> asked;
    for (const std::string& line : journal::lines()) {
        const bool query = line.rfind("component.queryInterface ", 0) == 0 ||
                           line.rfind("controller.queryInterface ", 0) == 0 ||
                           line.rfind("view.queryInterface ", 0) == 0;
        if (query || line.rfind("factory.createInstance ", 0) == 0) {
            asked.insert(askedName(line));
        }
    }
    return asked;
}

class InterfaceSupport : public LoadingEffect {
protected:
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
            face()->shutdown();
        }
        LoadingEffect::TearDown();
    }
    void runBlock() {
        std::vector<float> buffer(4 * 64, 0.25f);
        float* in[2] = {buffer.data(), buffer.data() + 64};
        float* out[2] = {buffer.data() + 128, buffer.data() + 192};
        face()->processAudio(in, out, 64);
    }
    // One session with `fixture`: the interfaces it asked of the plug-in, and
    // what the host context says of each known one.
    void session(const char* fixture, std::set<std::string>& asked,
                 std::set<std::string>& saidUsed) {
        journal::clear();
        face()->openEditor(parent.handle());
        ASSERT_TRUE(load(fixture, true)) << journal::dump();
        runBlock();
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        ASSERT_GT(size, 0);
        const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
        const int restarted = journal::countOf(kStartProcessing);
        inside(*loaded()).hostContext().restartComponent(kReloadComponent | kIoChanged);
        ASSERT_TRUE(pumpUntil([&] { return journal::countOf(kStartProcessing) > restarted; }))
            << journal::dump();
        runBlock();
        // What the Presets button lists when the user opens its menu.
        (void)listPrograms(*loaded());
        face()->closeEditor();
        face()->openEditor(parent.handle());

        // The answers, asked the way a plug-in asks: through its host context.
        FUnknownPtr<IPlugInterfaceSupport> support(inside(*loaded()).hostContext().asUnknown());
        ASSERT_TRUE(support);
        for (const Known& known : kPluginInterfaces) {
            if (support->isPlugInterfaceSupported(known.iid) == kResultTrue) {
                saidUsed.insert(known.name);
            }
        }
        asked = askedOfThePlugin();
        face()->closeEditor();
    }
    ParentWindow parent;
};

// Each session asks only for what the context says it uses; together the
// sessions ask for all of it (a plug-in without a view is never asked for
// its view's interfaces).
TEST_F(InterfaceSupport, EveryAnswerMatchesWhatSessionsAskThePluginFor) {
    ASSERT_NE(parent.handle(), nullptr);
    // Two objects with a view; one that scales; one object as both sides (the
    // controller is asked of the component); the processor on the
    // controller; a program list.
    const char* const fixtures[] = {"normal", "view_scale", "single_object",
                                    "processor_on_controller", "program_list"};
    std::set<std::string> askedInAll;
    std::set<std::string> saidUsed;
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::set<std::string> asked;
        std::set<std::string> said;
        session(fixture, asked, said);
        if (saidUsed.empty()) {
            saidUsed = said;
        }
        EXPECT_EQ(said, saidUsed) << "the answers depend on the plug-in";
        for (const std::string& name : asked) {
            if (kNotPluginInterfaces.count(name) != 0) {
                continue;
            }
            bool known = false;
            for (const Known& entry : kPluginInterfaces) {
                known = known || name == entry.name;
            }
            EXPECT_TRUE(known) << "asked for " << name << ", which no row judges";
            EXPECT_EQ(said.count(name), 1u) << "asked for " << name << ", said to be unused";
            askedInAll.insert(name);
        }
    }
    for (const std::string& name : saidUsed) {
        EXPECT_EQ(askedInAll.count(name), 1u) << name << " said to be used, never asked for";
    }
}

} // namespace
