// Loading a module into a VST3Plugin: every way a load can fail, the loads that
// must go on despite a refusal, and the order in which a good module is wired.
#include "loaded_fixture.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel::test;
using pendrel::VST3Plugin;

// Fields a failed load must leave empty, so the teardown after it does nothing.
::testing::AssertionResult holdsNothing(const VST3Plugin& plugin) {
    // Gathers the names of all the fields still set instead of stopping at the first, so one
    // failing check tells the whole story. With a module and a view left over, the message reads
    // "still held: module view".
    std::string held;
    if (inside(plugin).module())
        held += " module";
    if (inside(plugin).factory())
        held += " factory";
    if (inside(plugin).component())
        held += " component";
    if (inside(plugin).controller())
        held += " controller";
    if (inside(plugin).processor())
        held += " processor";
    if (inside(plugin).view())
        held += " view";
    if (inside(plugin).componentConnection())
        held += " componentConnection";
    if (inside(plugin).controllerConnection())
        held += " controllerConnection";
    if (held.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "still held:" << held;
}

// The recorded status texts carry this prefix, so an expected text has to be wrapped the same way
// before the two lists are compared. A plain message in the list would therefore not match a text
// shown as an error.
std::string errorText(const char* text) {
    return std::string("error: ") + text;
}

// These must equal the loader's messages character for character, since the lists are compared as
// whole strings. Rewording a message in the loader means changing it here too.
const char kNotADll[] = "Selected file is not a dll!";
const char kNotAPlugin[] = "Selected file is not a VST3 plugin!";
// Also serves as a key: the failed-load test compares a row's first text with this one to
// recognise the row without an effect class, and expects a different number of class counts there.
const char kNotAnEffect[] = "Selected plugin is not a VST Effect!";
const char kNoComponent[] = "Cannot create instance of IComponent object!";
const char kComponentInit[] = "ProcessorComponent initialization failed!";
const char kControllerInit[] = "EditController initialization failed!";
const char kNoController[] = "Cannot create instance of IEditController object!";
const char kNoProcessor[] = "Cannot create instance of IAudioProcessor object!";
const char kNo32Bit[] = "Plugin does not support 32bit samples!";
const char kNoFormat[] = "Plugin does not support current audio format!";

// Rows are filled by position and five of the fields are plain bools, so a field added or moved
// here silently shifts the meaning of the table below. Keep the order of both in step.
struct FailedLoad {
    const char* fixture;
    // More than one text is possible: a controller that fails to initialise is reported first for
    // that and then for the missing controller, because the load carries on to the next check
    // without one.
    std::vector<const char*> texts; // shown with showError, in this order
    bool reports;                   // a fixture module that writes to the journal
    // Stands for two expected counts, that of ExitDll and that of GetPluginFactory. Where the
    // module's factory function was never called, as for initdll_false and no_factory_export,
    // neither is expected in the journal.
    bool exitDll;
    // Differs from the controller's flag where the load stops between the two. For
    // controller_init_fails the component was initialised and must be terminated, while the
    // controller was not and must only be destroyed.
    bool componentTerminated; // initialize succeeded, so terminate pairs it
    bool controllerTerminated;
    bool disconnected; // both connection points were connected
};

// Ordered by how far the load gets, so the flags switch on from left to right going down: first
// the journal, then the factory and ExitDll, then the component's terminate, and in the last three
// rows the controller's terminate and the disconnect as well.
const FailedLoad kFailedLoads[] = {
    {"not_a_dll", {kNotADll}, false, false, false, false, false},
    {"plain_dll", {kNotAPlugin}, false, false, false, false, false},
    {"initdll_false", {kNotAPlugin}, true, false, false, false, false},
    {"no_factory_export", {kNotAPlugin}, true, false, false, false, false},
    {"null_factory", {kNotAPlugin}, true, true, false, false, false},
    {"no_effect_class", {kNotAnEffect}, true, true, false, false, false},
    {"create_fails", {kNoComponent}, true, true, false, false, false},
    {"create_fails_with_object", {kNoComponent}, true, true, false, false, false},
    {"component_init_fails", {kComponentInit}, true, true, false, false, false},
    {"controller_init_fails", {kControllerInit, kNoController}, true, true, true, false, false},
    {"no_controller_class", {kNoController}, true, true, true, false, false},
    {"no_processor", {kNoProcessor}, true, true, true, true, true},
    {"refuse_sample32", {kNo32Bit}, true, true, true, true, true},
    {"refuse_setup", {kNoFormat}, true, true, true, true, true},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as raw bytes.
void PrintTo(const FailedLoad& row, std::ostream* out) {
    *out << row.fixture;
}

class FailedLoadTest : public ::testing::TestWithParam<FailedLoad> {};

// A failed load shows its texts, returns false, holds nothing, and has given
// back every object before the module went; the teardown after it calls
// nothing in the module.
TEST_P(FailedLoadTest, ShowsItsTextsAndGivesEverythingBackBeforeTheModuleGoes) {
    const FailedLoad& row = GetParam();
    const std::wstring path = fixture(row.fixture);
    // The later check that the module is gone means something only if it was not mapped before the
    // load. A copy left by an earlier test would spoil both, so the test stops here.
    ASSERT_FALSE(moduleMapped(path));
    // The journal and the counters outlast a single test and are reset separately. Stale lines
    // would break the exact counts below, and a stale counter would hide or fake an object left
    // alive.
    journal::clear();
    journal::resetCounters();

    auto plugin = std::make_unique<VST3Plugin>();
    RecordingStatus status;
    EXPECT_FALSE(plugin->loadModule(path.c_str(), nullptr, status));

    std::vector<std::string> expectedTexts;
    for (const char* text : row.texts) {
        expectedTexts.push_back(errorText(text));
    }
    // Compares the whole list, so an extra text, a missing one or a different order fails. The
    // controller_init_fails row needs exactly two entries, the initialisation failure first.
    EXPECT_EQ(status.shown, expectedTexts);
    EXPECT_TRUE(holdsNothing(*plugin));
    EXPECT_FALSE(moduleMapped(path));
    // Objects and references are checked apart, as an object can be gone while the count of
    // references taken and given back does not balance. Both are read while the plugin still
    // exists, so the failed load itself must have cleaned up.
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(journal::counter("references"), 0) << journal::dump();

    const std::vector<std::string> calls = callsWithoutQueries();
    if (!row.reports) {
        EXPECT_TRUE(calls.empty()) << journal::dump();
    } else {
        // Nothing reaches the module once it is unloaded.
        ASSERT_FALSE(calls.empty());
        // Searching backwards from position 0 can match only at the start of the string, which
        // makes this a prefix test: 0 means the last line begins with module.unload, whatever
        // follows it.
        EXPECT_EQ(calls.back().rfind("module.unload", 0), 0u) << journal::dump();
        EXPECT_EQ(journal::countOf("module.ExitDll"), row.exitDll ? 1 : 0) << journal::dump();
        // Uses the ExitDll flag on purpose: in this table the two calls occur together or not at
        // all. The null_factory row counts as having called it, since the function ran and
        // returned null.
        EXPECT_EQ(journal::countOf("module.GetPluginFactory"), row.exitDll ? 1 : 0);
        if (row.exitDll) {
            EXPECT_TRUE(inOrder(calls, {"module.ExitDll", "module.unload"}));
        }
    }
    // Checks both directions: a missing terminate after a successful initialize fails, and so does
    // one sent to a component whose initialize failed, as in component_init_fails, where the count
    // must be 0.
    EXPECT_EQ(journal::countOf("component.terminate"), row.componentTerminated ? 1 : 0)
        << journal::dump();
    EXPECT_EQ(journal::countOf("controller.terminate"), row.controllerTerminated ? 1 : 0)
        << journal::dump();
    if (row.componentTerminated && row.controllerTerminated) {
        // On the way out as at any teardown: the controller, then its component.
        EXPECT_TRUE(inOrder(calls, {"controller.terminate", "component.terminate"}));
    }
    // The peer is part of the text searched for, so a disconnect naming the wrong object would not
    // be counted. The three rows that expect it fail after the wiring, at the processor, the
    // sample size or the setup.
    EXPECT_EQ(journal::countOf("component.disconnect other=controller"), row.disconnected ? 1 : 0);
    EXPECT_EQ(journal::countOf("controller.disconnect other=component"), row.disconnected ? 1 : 0);
    // Class 0 answers when it is an effect (every row but the one without an
    // effect class); nothing is activated.
    const bool noEffect = std::string(row.texts.front()) == kNotAnEffect;
    // Class 1 is not asked for even in the row whose first class is no effect. There the classes
    // are counted once and the load gives up, while in the other rows the count stays at 0.
    EXPECT_EQ(journal::countOf("factory.getClassInfo index=1"), 0);
    EXPECT_EQ(journal::countOf("factory.countClasses"), noEffect ? 1 : 0);
    EXPECT_EQ(journal::countOf("component.setActive"), 0);

    // The count is taken after the failed load and before the destructor runs. Since the module is
    // already unmapped, one more line here would mean that the teardown repeated work the load had
    // done.
    const size_t before = journal::lines().size();
    plugin.reset();
    EXPECT_EQ(journal::lines().size(), before) << journal::dump();
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, FailedLoadTest, ::testing::ValuesIn(kFailedLoads),
                         [](const ::testing::TestParamInfo<FailedLoad>& test) {
                             // The fixture name becomes part of the test name, so it must be
                             // unique in the table and use only letters, digits and underscores.
                             return std::string(test.param.fixture);
                         });

// The object a failing createInstance handed back all the same goes before the
// module does, and a controller class listed first is not taken even though a
// later class would qualify.
TEST(FailedLoadDetails, OrderOfGivingBackOnTheWayOut) {
    struct Case {
        const char* fixture;
        std::vector<std::string> order;
    };
    // Entries may be just the beginning of a journal line, which leaves addresses and results
    // open. "object=0x" fits any pointer, so it is the component.destroy after it that shows an
    // object really came back. In controller_init_fails, controller.destroy follows initialize
    // without a terminate, but the component, which did initialise, is terminated before it is
    // destroyed.
    const Case cases[] = {
        {"create_fails_with_object",
         {"factory.createInstance class=component iid=IComponent result=false object=0x",
          "component.destroy", "factory.destroy", "module.ExitDll", "module.unload"}},
        {"component_init_fails",
         {"component.initialize", "component.destroy", "factory.destroy", "module.ExitDll"}},
        {"controller_init_fails",
         {"controller.initialize", "controller.destroy", "component.terminate", "component.destroy",
          "factory.destroy", "module.ExitDll"}},
        {"null_factory", {"module.GetPluginFactory result=0x0", "module.ExitDll", "module.unload"}},
        {"no_processor",
         {"component.disconnect other=controller", "controller.disconnect other=component",
          "controller.setComponentHandler handler=0x0", "controller.terminate",
          "controller.destroy", "component.terminate", "component.destroy", "factory.destroy",
          "module.ExitDll", "module.unload"}},
        {"refuse_setup",
         {"processor.setupProcessing", "component.disconnect other=controller",
          "controller.disconnect other=component", "controller.setComponentHandler handler=0x0",
          "controller.terminate", "controller.destroy", "component.terminate", "component.destroy",
          "factory.destroy", "module.ExitDll", "module.unload"}},
    };
    // The plugin lives for one round. Its destructor runs at the end of the body, before the next
    // round clears the journal, so no teardown line leaks into the following case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        journal::clear();
        VST3Plugin plugin;
        RecordingStatus status;
        EXPECT_FALSE(plugin.loadModule(fixture(c.fixture).c_str(), nullptr, status));
        // Checked while the plugin is still alive, so the sequence found here is produced by the
        // failing load and not by the destructor.
        EXPECT_TRUE(inOrder(callsWithoutQueries(), c.order));
    }
    journal::clear();
    VST3Plugin plugin;
    RecordingStatus status;
    EXPECT_FALSE(plugin.loadModule(fixture("no_effect_class").c_str(), nullptr, status));
    // Shows that the class is refused by its information alone: the later class is not tried and
    // no object is created that would have to be given back.
    EXPECT_EQ(journal::countOf("factory.createInstance"), 0) << journal::dump();
}

// Refusals and missing pieces that must not stop a load.
struct GoodLoad {
    const char* fixture;
    // Looked for in the full journal, interface queries included. The processor_on_controller row
    // depends on that, as its first two entries are the query the component refuses and the one
    // the controller answers.
    std::vector<std::string> present; // in this order
    // Counted before the plugin is destroyed, so these calls must be missing from the load itself.
    std::vector<std::string> absent;
    bool connected; // both sides offer a connection point
};

// Each row pairs the refusal with a later step that must still happen. When setBusArrangements
// answers false, both buses are activated anyway. When getState fails with 0 bytes, the controller
// is given no state, yet setupProcessing follows.
const GoodLoad kGoodLoads[] = {
    {"refuse_arrangement",
     {"processor.setBusArrangements inputs=1 outputs=1 in0=3 out0=3 result=false",
      "component.activateBus type=0 dir=0 index=0 state=1",
      "component.activateBus type=0 dir=1 index=0 state=1"},
     {},
     true},
    {"getstate_fails",
     {"component.getState bytes=0 result=false", "processor.setupProcessing"},
     {"controller.setComponentState"},
     true},
    {"connection_component_only",
     {"controller.setComponentHandler", "component.getState", "processor.setupProcessing"},
     {"component.connect", "controller.connect", "controller.sendMessage"},
     false},
    {"connection_controller_only",
     {"controller.setComponentHandler", "component.getState", "processor.setupProcessing"},
     {"component.connect", "controller.connect", "controller.sendMessage"},
     false},
    {"processor_on_controller",
     {"component.queryInterface iid=IAudioProcessor result=noInterface",
      "controller.queryInterface iid=IAudioProcessor result=ok",
      "processor.canProcessSampleSize size=0 result=ok", "processor.setupProcessing"},
     {},
     true},
};

void PrintTo(const GoodLoad& row, std::ostream* out) {
    *out << row.fixture;
}

class GoodLoadTest : public ::testing::TestWithParam<GoodLoad> {};

TEST_P(GoodLoadTest, LoadsAndLaterGivesEverythingBack) {
    const GoodLoad& row = GetParam();
    const std::wstring path = fixture(row.fixture);
    journal::clear();
    journal::resetCounters();
    auto plugin = std::make_unique<VST3Plugin>();
    RecordingStatus status;
    // Stops the test on failure, because the checks below look into objects that exist only after
    // a successful load.
    ASSERT_TRUE(plugin->loadModule(path.c_str(), nullptr, status)) << journal::dump();
    EXPECT_TRUE(status.shown.empty());
    EXPECT_TRUE(inside(*plugin).module() && inside(*plugin).factory() &&
                inside(*plugin).component() && inside(*plugin).controller() &&
                inside(*plugin).processor());
    // Read before the reset below, so a line written during teardown cannot stand in for one that
    // the load should have produced.
    EXPECT_TRUE(inOrder(journal::lines(), row.present));
    for (const std::string& call : row.absent) {
        EXPECT_EQ(journal::countOf(call), 0) << call << "\n" << journal::dump();
    }
    // Destroys the plugin now instead of at the end of the test, so that unmapping, counters and
    // disconnects can be checked afterwards.
    plugin.reset();
    EXPECT_FALSE(moduleMapped(path));
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(journal::counter("references"), 0) << journal::dump();
    // Only a connected pair is disconnected.
    EXPECT_EQ(journal::countOf("component.disconnect other=controller"), row.connected ? 1 : 0);
    EXPECT_EQ(journal::countOf("controller.disconnect other=component"), row.connected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(NotFailures, GoodLoadTest, ::testing::ValuesIn(kGoodLoads),
                         [](const ::testing::TestParamInfo<GoodLoad>& test) {
                             return std::string(test.param.fixture);
                         });

// The plug-in whose processor lives on its controller uses that object.
TEST(ProcessorOnController, TheControllerObjectServesAsProcessor) {
    VST3Plugin plugin;
    RecordingStatus status;
    ASSERT_TRUE(plugin.loadModule(fixture("processor_on_controller").c_str(), nullptr, status));
    // Asks the controller for the processor interface and keeps a reference of its own. It is
    // declared after the plugin and so destroyed before it, which matters: releasing it once the
    // module is unloaded would call into code that is gone.
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> fromController(
        inside(plugin).controller());
    ASSERT_TRUE(fromController);
    // Both sides are pointers to the same interface type, so equal addresses mean the same object.
    // Comparing a controller pointer with a processor pointer directly could differ even for one
    // object.
    EXPECT_EQ(inside(plugin).processor().get(), fromController.get());
}

// A lone connection point is held (and given back at teardown), never connected.
TEST(LoneConnectionPoint, IsHeldButNeverConnected) {
    struct Case {
        const char* fixture;
        bool componentSide;
    };
    for (const Case& c :
         {Case{"connection_component_only", true}, Case{"connection_controller_only", false}}) {
        SCOPED_TRACE(c.fixture);
        VST3Plugin plugin;
        RecordingStatus status;
        ASSERT_TRUE(plugin.loadModule(fixture(c.fixture).c_str(), nullptr, status));
        // One flag serves both checks: the side that offers a connection point must be held and
        // the other must be empty. For connection_component_only that means component true and
        // controller false.
        EXPECT_EQ(static_cast<bool>(inside(plugin).componentConnection()), c.componentSide);
        EXPECT_EQ(static_cast<bool>(inside(plugin).controllerConnection()), !c.componentSide);
    }
}

// The whole wiring of a good two-object plug-in, call by call.
TEST(SuccessfulLoad, WiresTheTwoObjectPluginInOrder) {
    journal::clear();
    journal::resetCounters();
    VST3Plugin plugin;
    RecordingStatus status;
    ASSERT_TRUE(plugin.loadModule(fixture("normal").c_str(), nullptr, status)) << journal::dump();
    EXPECT_TRUE(status.shown.empty());
    const std::string context = journal::pointerText(inside(plugin).hostContext().asUnknown());
    const std::string handler = journal::pointerText(
        static_cast<Steinberg::Vst::IComponentHandler*>(&inside(plugin).hostContext()));
    // Once the two texts are known to be equal, one string can stand for the context passed to
    // initialize and for the handler passed to setComponentHandler in the list below.
    ASSERT_EQ(context, handler);
    // This is equality over the whole list, so an added, dropped or moved call fails here. Lines
    // holding addresses that vary from run to run are copied from the journal with matching(),
    // which fixes their place but not their content. If such a line is missing, at() throws and
    // the test fails. A line that reports a result is written when its call is done, so
    // component.notify comes before the controller.sendMessage that delivered it.
    EXPECT_EQ(callsWithoutQueries(),
              (std::vector<std::string>{
                  "module.load name=normal",
                  "module.InitDll result=1",
                  journal::matching("factory.create ").at(0),
                  journal::matching("module.GetPluginFactory").at(0),
                  "factory.getFactoryInfo result=ok",
                  "factory.getClassInfo index=0 result=ok",
                  "factory.getClassInfo2 index=0 result=ok",
                  journal::matching("component.create ").at(0),
                  journal::matching("factory.createInstance ").at(0),
                  "component.initialize context=" + context + " host=Pendrel Plugin result=ok",
                  "component.getControllerClassId result=ok",
                  journal::matching("controller.create ").at(0),
                  journal::matching("factory.createInstance ").at(1),
                  "controller.initialize context=" + context + " result=ok",
                  "controller.setComponentHandler handler=" + context + " result=ok",
                  "component.connect other=controller result=ok",
                  "controller.connect other=component result=ok",
                  journal::matching("component.notify").at(0),
                  journal::matching("controller.sendMessage").at(0),
                  "component.getState bytes=16 result=ok",
                  "controller.setParamNormalized id=100 value=0.5 result=ok",
                  "controller.setParamNormalized id=101 value=0.25 result=ok",
                  "controller.setComponentState bytes=16 gain=0.5 "
                  "tone=0.25 result=ok",
                  "processor.canProcessSampleSize size=0 result=ok",
                  "processor.setupProcessing mode=0 size=0 max=1024 "
                  "rate=44100 result=ok",
                  // The buses are read, stereo asked for and the result read back.
                  "component.getBusCount type=0 dir=0 count=1",
                  "component.getBusInfo type=0 dir=0 index=0 result=ok",
                  "processor.getBusArrangement dir=0 index=0 result=ok",
                  "component.getBusCount type=0 dir=1 count=1",
                  "component.getBusInfo type=0 dir=1 index=0 result=ok",
                  "processor.getBusArrangement dir=1 index=0 result=ok",
                  "processor.setBusArrangements inputs=1 outputs=1 in0=3 "
                  "out0=3 result=ok",
                  "processor.getBusArrangement dir=0 index=0 result=ok",
                  "processor.getBusArrangement dir=1 index=0 result=ok",
                  "component.activateBus type=0 dir=0 index=0 state=1 "
                  "result=ok",
                  "component.activateBus type=0 dir=1 index=0 state=1 "
                  "result=ok",
                  "component.getBusCount type=1 dir=0 count=0",
                  "component.getBusCount type=1 dir=1 count=0",
                  // No latency yet: it is read once the plug-in is switched on.
                  "controller.getParameterCount count=2",
                  "controller.getParameterInfo index=0 result=ok",
                  "controller.getParameterInfo index=1 result=ok",
              }))
        << journal::dump();
    // Makes up for the copied lines above: the beginning of the first creation line is checked for
    // class, interface and result, and the address after it is left open. The second one is
    // checked likewise for the controller.
    EXPECT_EQ(journal::matching("factory.createInstance ")
                  .at(0)
                  .rfind("factory.createInstance class=component iid=IComponent result=ok", 0),
              0u);
    EXPECT_EQ(
        journal::matching("factory.createInstance ")
            .at(1)
            .rfind("factory.createInstance class=controller iid=IEditController result=ok", 0),
        0u);
    EXPECT_STREQ(inside(plugin).classInfo().category, "Audio Module Class");
    EXPECT_STREQ(plugin.name(), "Fixture normal");
    EXPECT_STREQ(inside(plugin).factoryInfo().vendor, "Pendrel Test Fixtures");
    EXPECT_FALSE(plugin.isActive());
    EXPECT_TRUE(inside(plugin).componentConnection() && inside(plugin).controllerConnection());
    // Queues for the controller's parameters are there before the first block.
    EXPECT_GE(inside(plugin).inputChanges().queueCapacity(), 2u);
    // The bound is 2 because this fixture reports two parameters, ids 100 and 101. More room is
    // allowed, less is not.
    EXPECT_GE(inside(plugin).outputChanges().queueCapacity(), 2u);
    EXPECT_GE(inside(plugin).pendingChanges().queueCapacity(), 2u);
    // Capacity and use are different things: the queues are reserved, but no parameter has a
    // change in the input list yet.
    EXPECT_EQ(inside(plugin).inputChanges().getParameterCount(), 0);
}

// Component and controller really talk through their connection: the message
// and its attributes come from our host context and arrive at the component.
TEST(SuccessfulLoad, ControllerMessageReachesTheComponent) {
    for (const char* name : {"normal"}) {
        SCOPED_TRACE(name);
        journal::clear();
        VST3Plugin plugin;
        RecordingStatus status;
        ASSERT_TRUE(plugin.loadModule(fixture(name).c_str(), nullptr, status));
        // Comparing whole lists also proves that exactly one message was sent. The same id and
        // sequence number must turn up on the component's side below, which ties the two lines to
        // one message.
        EXPECT_EQ(journal::matching("controller.sendMessage"),
                  (std::vector<std::string>{"controller.sendMessage id=fixture.hello sequence=1 "
                                            "allocated=yes result=ok"}))
            << journal::dump();
        EXPECT_EQ(journal::matching("component.notify"),
                  (std::vector<std::string>{
                      "component.notify id=fixture.hello sequence=1 attributes=yes result=ok"}))
            << journal::dump();
    }
}

// A component that is its own controller: initialised once, never connected
// to itself (it has no peer), handed the same context.
TEST(SuccessfulLoad, SingleObjectIsInitialisedOnceAndNotConnectedToItself) {
    journal::clear();
    VST3Plugin plugin;
    RecordingStatus status;
    ASSERT_TRUE(plugin.loadModule(fixture("single_object").c_str(), nullptr, status))
        << journal::dump();
    const std::string context = journal::pointerText(inside(plugin).hostContext().asUnknown());
    EXPECT_EQ(journal::countOf("component.initialize"), 1);
    EXPECT_EQ(journal::countOf("controller.initialize"), 0);
    // One creation is enough because the controller is obtained from the component itself. A
    // second would mean that a separate controller object had been made.
    EXPECT_EQ(journal::countOf("factory.createInstance"), 1);
    EXPECT_EQ(journal::countOf("component.connect"), 0);
    EXPECT_FALSE(inside(plugin).componentConnection());
    EXPECT_FALSE(inside(plugin).controllerConnection());
    EXPECT_TRUE(
        inOrder(journal::lines(),
                {"component.initialize context=" + context,
                 "controller.setComponentHandler handler=" + context, "component.getState",
                 "controller.setComponentState", "processor.canProcessSampleSize",
                 "processor.setupProcessing", "processor.setBusArrangements",
                 "component.activateBus type=0 dir=0", "component.activateBus type=0 dir=1"}));
    // Queries the component for its controller interface, to compare like with like. The reference
    // it holds is released before the plugin goes, since locals are destroyed in reverse order.
    Steinberg::FUnknownPtr<Steinberg::Vst::IEditController> fromComponent(
        inside(plugin).component());
    EXPECT_EQ(inside(plugin).controller().get(), fromComponent.get());
}

// Class info is outside input: an unterminated 64-byte name (and vendor
// fields filled to the last byte) must not be read past.
TEST(ClassInfo, FieldsFilledToTheLastByteAreCutAtTheirSize) {
    VST3Plugin plugin;
    RecordingStatus status;
    ASSERT_TRUE(plugin.loadModule(fixture("unterminated_names").c_str(), nullptr, status))
        << journal::dump();
    // A 64-byte field has room for 63 characters and the terminator, so the last of the 64 bytes
    // the fixture fills gives way to a zero. Without that zero, strlen would run on into whatever
    // follows the field.
    EXPECT_EQ(std::strlen(plugin.name()), 63u);
    EXPECT_EQ(std::string(plugin.name()), std::string(63, 'N'));
    // The same rule for the factory's fields, with the limit taken from each field's own size: a
    // field of n bytes must come out as n - 1 characters. A shorter result would mean text was
    // lost, a longer one that the terminator is missing.
    EXPECT_EQ(std::strlen(inside(plugin).factoryInfo().vendor),
              sizeof(inside(plugin).factoryInfo().vendor) - 1);
    EXPECT_EQ(std::strlen(inside(plugin).factoryInfo().url),
              sizeof(inside(plugin).factoryInfo().url) - 1);
    EXPECT_EQ(std::strlen(inside(plugin).factoryInfo().email),
              sizeof(inside(plugin).factoryInfo().email) - 1);
}

} // namespace
