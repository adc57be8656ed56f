// The host context as a plug-in reaches it: seven faces at the start of the
// object, each a table of operations whose positions come from the VST 3
// interface headers. Most cases call by position through the table below, so a
// drift in our class's base order or a misplaced operation shows here.
#include "abi_call.h"
#include "vst3/pendrel_context.h"
#include "vst3/vst3_plugin.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "plugin_probe.h"

namespace {

using pendrel::test::inside;

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace abi = pendrel::test::abi;

// The binding layout: face order inside the object, and each operation's slot
// in its face's table (queryInterface, addRef and release are 0, 1, 2 on all).
enum Face : int {
    kHandlerFace = 0,     // IComponentHandler, also the FUnknown
    kHandler2Face = 1,    // IComponentHandler2
    kHandler3Face = 2,    // IComponentHandler3
    kMenuTargetFace = 3,  // IContextMenuTarget
    kApplicationFace = 4, // IHostApplication
    kUnitHandlerFace = 5, // IUnitHandler
    kSupportFace = 6,     // IPlugInterfaceSupport
    kFaceCount = 7
};
struct Slot {
    Face face;
    int position;
};
constexpr Slot kBeginEdit{kHandlerFace, 3};
constexpr Slot kPerformEdit{kHandlerFace, 4};
constexpr Slot kEndEdit{kHandlerFace, 5};
constexpr Slot kRestartComponent{kHandlerFace, 6};
constexpr Slot kSetDirty{kHandler2Face, 3};
constexpr Slot kRequestOpenEditor{kHandler2Face, 4};
constexpr Slot kStartGroupEdit{kHandler2Face, 5};
constexpr Slot kFinishGroupEdit{kHandler2Face, 6};
constexpr Slot kCreateContextMenu{kHandler3Face, 3};
constexpr Slot kExecuteMenuItem{kMenuTargetFace, 3};
constexpr Slot kGetName{kApplicationFace, 3};
constexpr Slot kCreateInstance{kApplicationFace, 4};
constexpr Slot kNotifyUnitSelection{kUnitHandlerFace, 3};
constexpr Slot kNotifyProgramListChange{kUnitHandlerFace, 4};
constexpr Slot kIsPlugInterfaceSupported{kSupportFace, 3};

// Results are written out as the binary values that cross the interface, so the tests do not lean
// on the SDK's own constants. The two 0x8000 codes are too large for a positive int32_t, and the
// cast turns them into the negative numbers a caller sees.
constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);
constexpr int32_t kNoIface = static_cast<int32_t>(0x80004002u);

// Records what the context hands on to its owner.
class RecordingOwner final : public pendrel::IParameterChangeNotify {
public:
    // Keeps each call in arrival order, with no merging by id, so a test can check the count, the
    // order and the exact values.
    void notifyParameterChange(ParamID id, ParamValue value) override {
        edits.emplace_back(id, value);
    }
    std::vector<std::pair<ParamID, ParamValue>> edits;
};

// googletest builds a new fixture for each test, so every case starts with a fresh context and an
// empty edit list.
class HostContext : public ::testing::Test {
protected:
    // Finds a face by plain arithmetic, without asking the compiler for a cast. Each face takes
    // one pointer, so with 8-byte pointers kApplicationFace lies 4 * 8 = 32 bytes into the object.
    // This holds only while the bases come first and add nothing but their table pointer.
    void* face(Face which) {
        return reinterpret_cast<char*>(context.get()) + sizeof(void*) * which;
    }
    // The argument types are deduced from the call, and no header prototype converts them. Callers
    // therefore spell them out, as in ParamID{7} or ParamValue{0.5}; a bare literal would be
    // passed with its own type.
    template <class Result, class... Args> Result call(Slot slot, Args... args) {
        return abi::call<Result>(face(slot.face), slot.position, args...);
    }
    // The face to ask through is a parameter of its own because each face has its own
    // queryInterface entry, and all of them must agree.
    int32_t queryInterface(Face through, const TUID iid, void** out) {
        return abi::call<int32_t>(face(through), abi::kQueryInterface, iid, out);
    }
    // Takes plain pointers for both ids so that a test can also pass null for either one.
    int32_t createInstance(const char* classId, const char* interfaceId, void** out) {
        return call<int32_t>(kCreateInstance, classId, interfaceId, out);
    }

    // Declared before the context, which is given its address. Members are destroyed in reverse
    // order, so the context goes while its owner still exists.
    RecordingOwner owner;
    std::unique_ptr<pendrel::PendrelContext> context =
        std::make_unique<pendrel::PendrelContext>(&owner);
};

// A recognisable pointer value that is neither null nor a real object. Out parameters start with
// it, so a test can tell "cleared to null" from "left alone". It is only compared, never followed.
void* const kUntouched = reinterpret_cast<void*>(uintptr_t{0x5a5a5a5a});

// Our class's own view of where its faces lie must be the binding one.
TEST_F(HostContext, FacesLieInBindingOrderAtTheStartOfTheObject) {
    pendrel::PendrelContext& c = *context;
    EXPECT_EQ(static_cast<void*>(static_cast<IComponentHandler*>(&c)), face(kHandlerFace));
    EXPECT_EQ(static_cast<void*>(static_cast<IComponentHandler2*>(&c)), face(kHandler2Face));
    EXPECT_EQ(static_cast<void*>(static_cast<IComponentHandler3*>(&c)), face(kHandler3Face));
    EXPECT_EQ(static_cast<void*>(static_cast<IContextMenuTarget*>(&c)), face(kMenuTargetFace));
    EXPECT_EQ(static_cast<void*>(static_cast<IHostApplication*>(&c)), face(kApplicationFace));
    EXPECT_EQ(static_cast<void*>(static_cast<IUnitHandler*>(&c)), face(kUnitHandlerFace));
    EXPECT_EQ(static_cast<void*>(static_cast<IPlugInterfaceSupport*>(&c)), face(kSupportFace));
    EXPECT_EQ(static_cast<void*>(c.asUnknown()), face(kHandlerFace));
}

struct OfferedInterface {
    const char* name;
    const TUID& iid;
    Face answer;
};
const OfferedInterface kOffered[] = {
    {"FUnknown", FUnknown::iid, kHandlerFace},
    {"IComponentHandler", IComponentHandler::iid, kHandlerFace},
    {"IComponentHandler2", IComponentHandler2::iid, kHandler2Face},
    {"IComponentHandler3", IComponentHandler3::iid, kHandler3Face},
    {"IContextMenuTarget", IContextMenuTarget::iid, kMenuTargetFace},
    {"IHostApplication", IHostApplication::iid, kApplicationFace},
    {"IUnitHandler", IUnitHandler::iid, kUnitHandlerFace},
    {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, kSupportFace},
};

// Whichever face a plug-in holds, it reaches the same faces: FUnknown and
// IComponentHandler are one pointer, and IHostApplication is one face for all.
TEST_F(HostContext, EveryFaceAnswersEveryOfferedInterfaceWithTheSameFace) {
    // Six faces times seven ids makes 42 queries, each compared by address.
    for (int through = 0; through < kFaceCount; ++through) {
        for (const OfferedInterface& offered : kOffered) {
            SCOPED_TRACE(std::string(offered.name) + " through face " + std::to_string(through));
            // Reset for each query, so an answer left over from the previous one cannot pass as
            // this one's.
            void* out = kUntouched;
            EXPECT_EQ(queryInterface(static_cast<Face>(through), offered.iid, &out), kOk);
            EXPECT_EQ(out, face(offered.answer));
        }
    }
}

// Anything else is kResultFalse (not kNoInterface) with a cleared out pointer.
TEST_F(HostContext, InterfacesNotOfferedGiveResultFalseAndNull) {
    static const TUID kZero = {};
    // Mostly interfaces that a host or plug-in really uses, but which this object does not offer.
    const std::pair<const char*, const TUID*> notOffered[] = {
        {"IPlugFrame", &IPlugFrame::iid.toTUID()},
        {"IComponent", &IComponent::iid.toTUID()},
        {"IConnectionPoint", &IConnectionPoint::iid.toTUID()},
        {"IMessage", &IMessage::iid.toTUID()},
        {"all zero", &kZero},
    };
    for (int through = 0; through < kFaceCount; ++through) {
        for (const auto& [name, iid] : notOffered) {
            SCOPED_TRACE(std::string(name) + " through face " + std::to_string(through));
            // Starts as a non-null value, so finding null afterwards proves that the call wrote
            // it.
            void* out = kUntouched;
            EXPECT_EQ(queryInterface(static_cast<Face>(through), *iid, &out), kFalse);
            EXPECT_EQ(out, nullptr);
        }
    }
}

// What a plug-in may ask before it offers an interface: yes for exactly those
// our code asks a plug-in's objects for and uses (the session test in the
// effect's tests checks this list against what a load really asks), no for
// the host's own interfaces and for everything a plug-in might offer that we
// never use. The answers are the same through every face.
TEST_F(HostContext, PlugInterfaceSupportAnswersForWhatWeUse) {
    struct Case {
        const char* name;
        const TUID& iid;
        int32_t answer;
    };
    const Case cases[] = {
        {"IComponent", IComponent::iid, kOk},
        {"IAudioProcessor", IAudioProcessor::iid, kOk},
        {"IEditController", IEditController::iid, kOk},
        {"IConnectionPoint", IConnectionPoint::iid, kOk},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, kOk},
        {"IEditController2", IEditController2::iid, kFalse},
        {"IUnitInfo", IUnitInfo::iid, kOk},
        {"IUnitData", IUnitData::iid, kFalse},
        {"IProgramListData", IProgramListData::iid, kFalse},
        {"IMidiMapping", IMidiMapping::iid, kFalse},
        {"IAudioPresentationLatency", IAudioPresentationLatency::iid, kFalse},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, kFalse},
        {"IPlugView (made by createView, never asked for)", IPlugView::iid, kFalse},
        {"IComponentHandler (ours, not the plug-in's)", IComponentHandler::iid, kFalse},
        {"FUnknown", FUnknown::iid, kFalse},
    };
    // Asking through the face a plug-in holds once it has queried for it.
    void* support = nullptr;
    ASSERT_EQ(queryInterface(kHandlerFace, IPlugInterfaceSupport::iid, &support), kOk);
    ASSERT_EQ(support, face(kSupportFace));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call<int32_t>(kIsPlugInterfaceSupported, static_cast<const char*>(c.iid)),
                  c.answer);
        EXPECT_EQ(static_cast<IPlugInterfaceSupport*>(support)->isPlugInterfaceSupported(c.iid),
                  c.answer);
    }
    EXPECT_EQ(call<int32_t>(kIsPlugInterfaceSupported, static_cast<const char*>(nullptr)), kFalse);
}

// No count: a plug-in that over-releases must not end us, and the context
// keeps answering afterwards.
TEST_F(HostContext, AddRefAndReleaseReturnOneOnEveryFaceAndChangeNothing) {
    // Each visit to a face makes one addRef and two releases, a net loss of one. Three rounds over
    // six faces come to 18 releases too many, which would exhaust a real count.
    for (int round = 0; round < 3; ++round) {
        for (int through = 0; through < kFaceCount; ++through) {
            SCOPED_TRACE("face " + std::to_string(through));
            EXPECT_EQ(abi::call<uint32_t>(face(static_cast<Face>(through)), abi::kAddRef), 1u);
            EXPECT_EQ(abi::call<uint32_t>(face(static_cast<Face>(through)), abi::kRelease), 1u);
            EXPECT_EQ(abi::call<uint32_t>(face(static_cast<Face>(through)), abi::kRelease), 1u);
        }
    }
    // Uses the object after the surplus releases: a query from one face to another, then an edit
    // that still has to arrive at the owner.
    void* out = nullptr;
    EXPECT_EQ(queryInterface(kUnitHandlerFace, IHostApplication::iid, &out), kOk);
    EXPECT_EQ(out, face(kApplicationFace));
    EXPECT_EQ(call<int32_t>(kPerformEdit, ParamID{1}, ParamValue{0.5}), kOk);
    EXPECT_EQ(owner.edits.size(), 1u);
}

// The text and its terminator, nothing more: the caller's buffer beyond them
// keeps what it held.
TEST_F(HostContext, GetNameWritesOnlyTheHostNameAndItsTerminator) {
    String128 name;
    // Gives each unit its own non-zero value, from 0xA500 to 0xA57F. None of them is an ASCII
    // character or a terminator, so any unit that the call writes stands out.
    for (size_t i = 0; i < 128; ++i) {
        name[i] = static_cast<TChar>(0xA500 + i);
    }
    EXPECT_EQ(call<int32_t>(kGetName, &name[0]), kOk);
    const std::string ascii = "Pendrel Plugin";
    // Widens the ASCII text character by character to the SDK's character type. It has 14
    // characters, so the terminator belongs at index 14, and units 15 to 127 must keep their fill.
    const std::basic_string<TChar> expected(ascii.begin(), ascii.end());
    EXPECT_EQ(std::basic_string<TChar>(name), expected);
    EXPECT_EQ(name[expected.size()], 0);
    for (size_t i = expected.size() + 1; i < 128; ++i) {
        ASSERT_EQ(name[i], static_cast<TChar>(0xA500 + i)) << "unit " << i << " was written";
    }
}

// Every notification but performEdit has a fixed answer and reaches nobody.
TEST_F(HostContext, NotificationsOtherThanEditsGiveFixedResultsAndReachNoOne) {
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    const Case cases[] = {
        {"beginEdit", call<int32_t>(kBeginEdit, ParamID{7}), kOk},
        {"endEdit", call<int32_t>(kEndEdit, ParamID{7}), kOk},
        {"restartComponent kReloadComponent",
         call<int32_t>(kRestartComponent, int32{kReloadComponent}), kOk},
        {"restartComponent all flags", call<int32_t>(kRestartComponent, int32{-1}), kNotImpl},
        {"restartComponent no flags", call<int32_t>(kRestartComponent, int32{0}), kOk},
        {"restartComponent kParamValuesChanged",
         call<int32_t>(kRestartComponent, int32{kParamValuesChanged}), kOk},
        {"setDirty true", call<int32_t>(kSetDirty, TBool{1}), kOk},
        {"setDirty false", call<int32_t>(kSetDirty, TBool{0}), kOk},
        {"requestOpenEditor", call<int32_t>(kRequestOpenEditor, ViewType::kEditor), kFalse},
        {"requestOpenEditor, no name",
         call<int32_t>(kRequestOpenEditor, static_cast<const char*>(nullptr)), kFalse},
        {"startGroupEdit", call<int32_t>(kStartGroupEdit), kOk},
        {"finishGroupEdit", call<int32_t>(kFinishGroupEdit), kOk},
        {"executeMenuItem", call<int32_t>(kExecuteMenuItem, int32{3}), kFalse},
        {"notifyUnitSelection", call<int32_t>(kNotifyUnitSelection, UnitID{2}), kFalse},
        {"notifyProgramListChange",
         call<int32_t>(kNotifyProgramListChange, ProgramListID{4}, int32{1}), kOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    const ParamID parameter = 9;
    EXPECT_EQ(call<void*>(kCreateContextMenu, static_cast<void*>(nullptr), &parameter), nullptr);
    EXPECT_EQ(call<void*>(kCreateContextMenu, static_cast<void*>(nullptr),
                          static_cast<const ParamID*>(nullptr)),
              nullptr);
    EXPECT_TRUE(owner.edits.empty());
}

// Each edit goes to the owner as it came, in order, on the calling thread.
TEST_F(HostContext, PerformEditHandsIdAndValueToTheOwnerUnchanged) {
    // Covers both ends of the value range, a very large id and an id used three times, which must
    // not be merged. A value such as 1.0 / 3.0 would change if it passed through a float on the
    // way.
    const std::pair<ParamID, ParamValue> edits[] = {
        {0, 0.0}, {1, 1.0}, {0xFFFFFFFEu, 0.123456789012345}, {1, 1.0 / 3.0}, {1, 0.75}};
    for (const auto& [id, value] : edits) {
        EXPECT_EQ(call<int32_t>(kPerformEdit, id, value), kOk);
    }
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(owner.edits.size(), std::size(edits));
    for (size_t i = 0; i < std::size(edits); ++i) {
        EXPECT_EQ(owner.edits[i].first, edits[i].first) << "edit " << i;
        // Exact comparison is right here because the value is only handed on, never calculated
        // with.
        EXPECT_EQ(owner.edits[i].second, edits[i].second) << "edit " << i;
    }
}

// The context inside an instance reports to that instance.
TEST(HostContextInInstance, PerformEditReachesTheInstancesPendingEdits) {
    pendrel::VST3Plugin plugin;
    EXPECT_EQ(inside(plugin).hostContext().performEdit(42, 0.625), kResultOk);
    ASSERT_EQ(inside(plugin).pendingChanges().getParameterCount(), 1);
    IParamValueQueue* queue = inside(plugin).pendingChanges().getParameterData(0);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->getParameterId(), 42u);
    ASSERT_EQ(queue->getPointCount(), 1);
    int32 offset = -1;
    ParamValue value = -1;
    EXPECT_EQ(queue->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(value, 0.625);
}

// createInstance: the class id chooses the class, the new object judges the
// interface id.
TEST_F(HostContext, CreateInstanceResultsByClassAndInterface) {
    static const TUID kZero = {};
    static const TUID kOther = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char* message = IMessage::iid;
    const char* attributes = IAttributeList::iid;
    const char* unknown = FUnknown::iid;
    const char* component = IComponent::iid;
    // What the out pointer must hold afterwards: a new object, null, or the value the caller had
    // put there.
    enum Out { kObject, kNull, kAsCallerSet };
    struct Case {
        const char* name;
        const char* classId;
        const char* interfaceId;
        int32_t result;
        Out out;
        const char* answers; // an interface the object handed out must answer
    };
    // Two kinds of refusal are kept apart. With a known class but an unsuitable interface id the
    // result is kNoIface and the pointer is cleared. With an unknown class the result is kNotImpl
    // and the pointer is not touched, even though IMessage is a valid interface id.
    const Case cases[] = {
        {"message as IMessage", message, message, kOk, kObject, message},
        {"message as FUnknown", message, unknown, kOk, kObject, message},
        {"message as IAttributeList", message, attributes, kNoIface, kNull, nullptr},
        {"message, null interface id", message, nullptr, kNoIface, kNull, nullptr},
        {"attribute list as IAttributeList", attributes, attributes, kOk, kObject, attributes},
        {"attribute list as FUnknown", attributes, unknown, kOk, kObject, attributes},
        {"attribute list as IMessage", attributes, message, kNoIface, kNull, nullptr},
        {"other class", kOther, message, kNotImpl, kAsCallerSet, nullptr},
        {"all-zero class", kZero, message, kNotImpl, kAsCallerSet, nullptr},
        {"null class", nullptr, message, kNotImpl, kAsCallerSet, nullptr},
        {"IComponent class", component, component, kNotImpl, kAsCallerSet, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = kUntouched;
        EXPECT_EQ(createInstance(c.classId, c.interfaceId, &out), c.result);
        switch (c.out) {
        case kAsCallerSet:
            EXPECT_EQ(out, kUntouched);
            break;
        case kNull:
            EXPECT_EQ(out, nullptr);
            break;
        case kObject: {
            ASSERT_NE(out, nullptr);
            // Both checks must stop the test, because the pointer is used as an object right after
            // them.
            ASSERT_NE(out, kUntouched);
            auto* object = static_cast<FUnknown*>(out);
            // Hides the fixture's face() inside this block and receives the extra reference that
            // the query adds.
            void* face = nullptr;
            EXPECT_EQ(object->queryInterface(c.answers, &face), kResultOk);
            ASSERT_NE(face, nullptr);
            // The query's reference goes first. Otherwise the release below would return 1 and say
            // nothing about who else holds the object.
            static_cast<FUnknown*>(face)->release();
            // The caller holds the only reference.
            EXPECT_EQ(object->release(), 0u);
            break;
        }
        }
    }
}

// A message belongs to the plug-in alone: one release by the caller ends it.
TEST_F(HostContext, CreatedMessageWorksAndOneReleaseEndsIt) {
    void* out = nullptr;
    ASSERT_EQ(createInstance(IMessage::iid, IMessage::iid, &out), kOk);
    auto* message = static_cast<IMessage*>(out);
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("Hello");
    EXPECT_STREQ(message->getMessageID(), "Hello");
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->setFloat("gain", 0.5), kResultOk);
    double gain = 0;
    // Asks the message for its list a second time: the value set through the first pointer must be
    // there, so both calls lead to the same attributes. The list is borrowed from the message and
    // is not released here.
    EXPECT_EQ(message->getAttributes()->getFloat("gain", gain), kResultOk);
    EXPECT_EQ(gain, 0.5);
    EXPECT_EQ(message->addRef(), 2u); // exactly one reference was ours
    EXPECT_EQ(message->release(), 1u);
    // The count has gone 1, 2, 1 and now 0, so the message must not be used after this line.
    EXPECT_EQ(message->release(), 0u);
}

// Asks for the list as FUnknown and then queries for its real interface, so two references are
// held until the end: one from creation and one from the query.
TEST_F(HostContext, CreatedAttributeListKeepsValuesAndOneReleaseEndsIt) {
    void* out = nullptr;
    ASSERT_EQ(createInstance(IAttributeList::iid, FUnknown::iid, &out), kOk);
    auto* unknown = static_cast<FUnknown*>(out);
    void* face = nullptr;
    ASSERT_EQ(unknown->queryInterface(IAttributeList::iid, &face), kResultOk);
    auto* list = static_cast<IAttributeList*>(face);
    int64 missing = 7;
    EXPECT_NE(list->getInt("level", missing), kResultOk); // starts empty
    // Negative and far beyond 32 bits, so a lost sign or a cut to int32 would show when it is read
    // back.
    EXPECT_EQ(list->setInt("level", -1234567890123), kResultOk);
    int64 level = 0;
    EXPECT_EQ(list->getInt("level", level), kResultOk);
    EXPECT_EQ(level, -1234567890123);
    EXPECT_EQ(list->release(), 1u); // the query's reference
    EXPECT_EQ(unknown->release(), 0u);
}

// Objects made for the plug-in outlive the context that made them.
TEST_F(HostContext, CreatedObjectsOutliveTheContext) {
    void* out = nullptr;
    ASSERT_EQ(createInstance(IMessage::iid, IMessage::iid, &out), kOk);
    // Destroys the context while the message is still held. Setting and reading the id afterwards
    // must not need anything that belonged to it.
    context.reset();
    auto* message = static_cast<IMessage*>(out);
    message->setMessageID("after");
    EXPECT_STREQ(message->getMessageID(), "after");
    EXPECT_EQ(message->release(), 0u);
}

} // namespace
