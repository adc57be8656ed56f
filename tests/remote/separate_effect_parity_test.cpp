// The effect with its plug-in in a worker process (PENDREL_SEPARATE_PROCESS=all)
// against the same effect with the plug-in in ours: a table of fixtures run
// both ways gives the same samples bit for bit, the same chunks byte for byte
// (and a chunk saved either way restores the other way), the same edits both
// ways, meters, restarts, classes and programs; and the plug-in's editor has
// the same geometry in our container, a child window of the worker's there.
// Wine does not draw the worker's window: structure, sizes and input are
// checked, not pixels.
#include "hosted_effect.h"
#include "loading_effect.h"
#include "test_window.h"
#include "watchdog.h"

#include "effect/editor/plugin_frame.h"
#include "vst3/module/effect_classes.h"
#include "vst3/programs.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using Steinberg::ViewRect;

constexpr int kFrames = 256;
constexpr DWORD kTestBoundMs = 90000;
constexpr char kSettingPrefix[] = "PENDREL_FIXTURE_SETTING_";
constexpr char kJournalFile[] = "PENDREL_FIXTURE_JOURNAL_FILE";

enum class Place { here, worker };

const char* placeName(Place place) {
    return place == Place::here ? "in process" : "in a worker";
}

// An environment variable set for a scope, unset after it (a worker started
// meanwhile inherits it).
class Variable {
public:
    Variable(const char* name, const std::string& value) : key(name) {
        SetEnvironmentVariableA(key.c_str(), value.c_str());
    }
    ~Variable() { SetEnvironmentVariableA(key.c_str(), nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    std::string key;
};

// Where loads made in its scope put the plug-in; in a worker, the fixture
// writes its journal to a file of the test's, and settings come from the
// environment the worker inherits.
class Placing {
public:
    explicit Placing(Place where) : place(where) {
        journal::clear();
        journal::clearSettings();
        if (place == Place::worker) {
            char folder[MAX_PATH] = {};
            GetTempPathA(MAX_PATH, folder);
            file = std::string(folder) + "pendrel-parity-" + std::to_string(GetCurrentProcessId()) +
                   ".log";
            DeleteFileA(file.c_str());
            separate = std::make_unique<Variable>("PENDREL_SEPARATE_PROCESS", "all");
            journalFile = std::make_unique<Variable>(kJournalFile, file);
        }
    }
    ~Placing() {
        journal::clearSettings();
        if (!file.empty()) {
            DeleteFileA(file.c_str());
        }
    }
    Placing(const Placing&) = delete;
    Placing& operator=(const Placing&) = delete;

    void setting(const char* key, const std::string& value) {
        if (place == Place::worker) {
            settings.push_back(
                std::make_unique<Variable>((kSettingPrefix + std::string(key)).c_str(), value));
        } else {
            journal::setSetting(key, value);
        }
    }
    // The fixture's journal lines, wherever it ran.
    Lines lines() const {
        if (place == Place::here) {
            return journal::lines();
        }
        Lines read;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            read.push_back(line);
        }
        return read;
    }

    const Place place;

private:
    std::string file;
    std::unique_ptr<Variable> separate;
    std::unique_ptr<Variable> journalFile;
    std::vector<std::unique_ptr<Variable>> settings;
};

// One effect as the host application starts one, on this thread (its window
// thread).
struct Effect {
    Effect() {
        EXPECT_EQ(face()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()), 1);
        face()->setSampleRate(48000.0f);
        face()->setBlockSize(kFrames);
    }
    RAudioEffect* face() const { return reference.get(); }
    PendrelPlugin& effect() const { return *static_cast<PendrelPlugin*>(reference.get()); }
    VST3Plugin* loaded() const { return inside(effect()).plugin(); }
    bool load(const char* fixture, bool attachEditor = false, const char* className = nullptr) {
        inside(effect()).nameModule(pendrel_test::fixturePath(fixture));
        effect().loadPlugin(attachEditor, className);
        return loaded() != nullptr;
    }
    std::string status() const { return inside(effect()).statusText(); }
    Bytes chunk() const {
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return size > 0 ? Bytes(bytes, bytes + size) : Bytes();
    }
    void restore(const Bytes& chunk) const {
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    }
    // The plug-in's controller, asked on this thread (the plug-in's).
    double value(Steinberg::Vst::ParamID id) const {
        VST3Plugin* plugin = loaded();
        if (plugin == nullptr || plugin->controller() == nullptr) {
            return -1;
        }
        plugin->checkThread("the test");
        return plugin->controller()->getParamNormalized(id);
    }
    // An edit as the parameter panel makes one: the controller, then the
    // host context, which takes it to the processor with the next block.
    void panelEdit(Steinberg::Vst::ParamID id, double to) const {
        VST3Plugin* plugin = loaded();
        plugin->checkThread("the test");
        plugin->controller()->setParamNormalized(id, to);
        Steinberg::Vst::IComponentHandler* handler = plugin->componentHandler();
        handler->beginEdit(id);
        handler->performEdit(id, to);
        handler->endEdit(id);
    }

    FakeHost host;
    EffectReference reference{PendrelPlugin::create()};
};

// Feeds one block of a fixed signal through the effect; the output appended.
void runBlock(RAudioEffect& effect, std::vector<float>& out, float scale = 1.0f) {
    std::vector<float> in[2];
    std::vector<float> got[2];
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        got[c].assign(kFrames, -9.0f);
        for (int i = 0; i < kFrames; ++i) {
            in[c][static_cast<size_t>(i)] =
                scale * (c == 0 ? 0.001f * static_cast<float>(i) - 0.1f
                                : 0.3f - 0.002f * static_cast<float>(i));
        }
        inputs[c] = in[c].data();
        outputs[c] = got[c].data();
    }
    effect.processAudio(inputs, outputs, kFrames);
    out.insert(out.end(), got[0].begin(), got[0].end());
    out.insert(out.end(), got[1].begin(), got[1].end());
}

// Dispatches this thread's messages (the effect's timer, the worker's
// requests) until `done`, at most `boundMs`.
template <class Done> bool pumpFor(DWORD boundMs, Done done) {
    const DWORD start = GetTickCount();
    for (;;) {
        pumpMessages();
        if (done()) {
            return true;
        }
        if (GetTickCount() - start > boundMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// ---- audio, state, edits, meters, restarts, programs, classes

struct Case {
    const char* fixture;
    const char* className; // null: the first effect class
    bool meters;           // parameter 102 carries the output's peak
    bool latencyRestart;   // a restore asks for kLatencyChanged (512 samples)
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.fixture << (c.className != nullptr ? std::string(" ") + c.className : "");
}

struct Outcome {
    bool loaded = false;
    std::string status;
    Lines hostCalls; // what the effect asked of the host
    std::vector<float> samples;
    Bytes chunk;
    double editedShown = -1;
    double meter = -1;
    unsigned latency = 0;
    unsigned latencyAfterRestart = 0;
    Bytes chunkAfterRestart;
    std::vector<std::string> programs;
    int currentProgram = -2;
    bool programsSelectable = false;
    std::vector<std::string> classes;
    int linesHere = 0; // fixture calls reported to this process
};

Outcome run(const Case& c, Place place) {
    Outcome got;
    Placing placing(place);
    Effect effect;
    got.loaded = effect.load(c.fixture, false, c.className);
    got.status = effect.status();
    if (!got.loaded) {
        return got;
    }
    VST3Plugin& plugin = *effect.loaded();
    plugin.checkThread("the test");
    // The first parameter the user could edit: JUCE's ids are its own.
    Steinberg::Vst::ParamID edited = Steinberg::Vst::kNoParamId;
    const Steinberg::int32 count = plugin.controller()->getParameterCount();
    for (Steinberg::int32 i = 0; i < count && edited == Steinberg::Vst::kNoParamId; ++i) {
        Steinberg::Vst::ParameterInfo info{};
        if (plugin.controller()->getParameterInfo(i, info) == Steinberg::kResultOk &&
            (info.flags & (Steinberg::Vst::ParameterInfo::kIsReadOnly |
                           Steinberg::Vst::ParameterInfo::kIsProgramChange)) == 0) {
            edited = info.id;
        }
    }
    effect.face()->resume();
    runBlock(*effect.face(), got.samples);
    if (edited != Steinberg::Vst::kNoParamId) {
        effect.panelEdit(edited, 0.8);
    }
    runBlock(*effect.face(), got.samples, 0.5f);
    runBlock(*effect.face(), got.samples);
    got.editedShown = edited != Steinberg::Vst::kNoParamId ? effect.value(edited) : -1;
    if (c.meters) {
        // The timer hands the processor's last output value to the controller.
        pumpFor(5000, [&] { return effect.value(102) > 0; });
        got.meter = effect.value(102);
    }
    got.chunk = effect.chunk();
    effect.loaded()->checkThread("the test");
    got.latency = effect.loaded()->latency();
    if (c.latencyRestart) {
        effect.restore(got.chunk);
        pumpFor(5000, [&] {
            effect.loaded()->checkThread("the test");
            return effect.loaded()->latency() != got.latency;
        });
        effect.loaded()->checkThread("the test");
        got.latencyAfterRestart = effect.loaded()->latency();
        runBlock(*effect.face(), got.samples);
        got.chunkAfterRestart = effect.chunk();
    }
    VST3Plugin& current = *effect.loaded();
    current.checkThread("the test");
    const Programs programs = listPrograms(current);
    got.programs = programs.names;
    got.currentProgram = programs.current;
    got.programsSelectable = programs.canSelect();
    for (const EffectClass& listed :
         listEffectClasses(current.calls(), inside(current).factory().get())) {
        got.classes.push_back(listed.name + (listed.instrument ? " (instrument)" : ""));
    }
    effect.face()->suspend();
    got.hostCalls = effect.host.calls();
    effect.face()->shutdown();
    got.linesHere = static_cast<int>(journal::lines().size());
    return got;
}

// A load's status in a worker says where it runs; any other text is the same.
std::string whereItRuns(const std::string& status) {
    const std::string loaded = " plugin loaded!";
    if (status.size() >= loaded.size() &&
        status.compare(status.size() - loaded.size(), loaded.size(), loaded) == 0) {
        return status.substr(0, status.size() - loaded.size()) +
               " plugin loaded in a separate process!";
    }
    return status;
}

class SeparateEffectParity : public testing::TestWithParam<Case> {};

TEST_P(SeparateEffectParity, RunsAsInProcess) {
    Watchdog dog(kTestBoundMs, "the parity of the effect's runs");
    const Outcome here = run(GetParam(), Place::here);
    const Outcome there = run(GetParam(), Place::worker);
    ASSERT_TRUE(here.loaded) << here.status;
    ASSERT_TRUE(there.loaded) << there.status;
    EXPECT_EQ(there.status, whereItRuns(here.status));
    EXPECT_EQ(there.hostCalls, here.hostCalls);
    ASSERT_EQ(there.samples.size(), here.samples.size());
    EXPECT_EQ(0, std::memcmp(there.samples.data(), here.samples.data(), here.samples.size() * 4))
        << "the samples differ";
    EXPECT_EQ(there.chunk, here.chunk);
    EXPECT_EQ(there.editedShown, here.editedShown);
    EXPECT_DOUBLE_EQ(there.editedShown, 0.8) << "the panel's edit reached the controller";
    EXPECT_EQ(there.meter, here.meter);
    if (GetParam().meters) {
        EXPECT_GT(there.meter, 0) << "the meter reached the controller";
    }
    EXPECT_EQ(there.latency, here.latency);
    EXPECT_EQ(there.latencyAfterRestart, here.latencyAfterRestart);
    if (GetParam().latencyRestart) {
        EXPECT_EQ(there.latencyAfterRestart, 512u);
    }
    EXPECT_EQ(there.chunkAfterRestart, here.chunkAfterRestart);
    EXPECT_EQ(there.programs, here.programs);
    EXPECT_EQ(there.currentProgram, here.currentProgram);
    EXPECT_EQ(there.programsSelectable, here.programsSelectable);
    EXPECT_EQ(there.classes, here.classes);
    EXPECT_GT(here.linesHere, 0);
    EXPECT_EQ(there.linesHere, 0) << "the plug-in ran in this process";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeparateEffectParity,
                         testing::Values(Case{"normal", nullptr, false, false},
                                         Case{"single_object", nullptr, false, false},
                                         Case{"program_list", nullptr, false, false},
                                         Case{"program_parameter", nullptr, false, false},
                                         Case{"output_changes", nullptr, true, false},
                                         Case{"latency_from_setstate", nullptr, false, true},
                                         Case{"long_latency", nullptr, false, false},
                                         Case{"echo_one_second", nullptr, false, false},
                                         Case{"three_effects", "Fixture three_effects B", false,
                                              false},
                                         Case{"view_scale", nullptr, false, false},
                                         Case{"juce_gain", nullptr, false, false}));

// A chunk saved with the plug-in in one place restores with it in the other,
// into an effect with nothing loaded (the module is loaded from the chunk),
// and saves again byte for byte.
TEST(SeparateEffectChunks, ASavedChunkRestoresTheOtherWay) {
    Watchdog dog(kTestBoundMs, "chunks restored across places");
    for (const Place from : {Place::here, Place::worker}) {
        const Place to = from == Place::here ? Place::worker : Place::here;
        SCOPED_TRACE(std::string("saved ") + placeName(from) + ", restored " + placeName(to));
        Bytes saved;
        {
            Placing placing(from);
            Effect effect;
            ASSERT_TRUE(effect.load("normal"));
            effect.panelEdit(100, 0.3);
            effect.face()->resume();
            std::vector<float> ignored;
            runBlock(*effect.face(), ignored);
            saved = effect.chunk();
            effect.face()->shutdown();
        }
        Placing placing(to);
        Effect effect;
        effect.restore(saved);
        ASSERT_NE(effect.loaded(), nullptr) << effect.status();
        EXPECT_DOUBLE_EQ(effect.value(100), 0.3);
        EXPECT_EQ(effect.chunk(), saved);
        std::vector<float> out;
        effect.face()->resume();
        runBlock(*effect.face(), out);
        EXPECT_FLOAT_EQ(out[10], 0.6f * (0.001f * 10 - 0.1f)) << "the restored gain plays";
        effect.face()->shutdown();
        EXPECT_EQ(static_cast<int>(journal::lines().size()) > 0, to == Place::here);
    }
}

// ---- the editor

// The one child window of `parent`, or null.
HWND onlyChild(HWND parent) {
    HWND child = GetWindow(parent, GW_CHILD);
    return child != nullptr && GetWindow(child, GW_HWNDNEXT) == nullptr ? child : nullptr;
}

std::string className(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The file name of the program that made `window`.
std::string programOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    char path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (opened != nullptr) {
        QueryFullProcessImageNameA(opened, 0, path, &length);
        CloseHandle(opened);
    }
    const std::string full(path);
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

RECT placeIn(HWND child, HWND parent) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string rectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

std::string rectText(const ViewRect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// Lines with their pointers and window handles blanked: they differ from run
// to run.
Lines blanked(const Lines& lines) {
    static const std::regex pointer("\\b0x[0-9a-f]+");
    Lines kept;
    for (const std::string& line : lines) {
        kept.push_back(std::regex_replace(line, pointer, "0x?"));
    }
    return kept;
}

// The fixture's view calls, the interface queries left out (the worker asks
// for the view's faces when it makes it).
Lines viewCalls(const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
        if (line.rfind("view.", 0) == 0 && line.rfind("view.queryInterface", 0) != 0) {
            kept.push_back(line);
        }
    }
    return blanked(kept);
}

struct EditorOutcome {
    bool attached = false;
    std::string childClass;
    std::string childProgram;
    std::string childPlace;    // in the container, after the plug-in asked for 800 x 600
    std::string container;     // its client size then
    std::string resizedPlace;  // after our onSize of 500 x 400
    std::string resizedClient; // the child's client size then
    Lines hostCalls;           // the editor host's, to the view's resize
    std::string constrained;   // checkSizeConstraint of 123 x 45: result and rect
    int canResize = -1;
    bool scaleFace = false;
    double editValue = -1; // the controller's gain after a click at 3/4 of the width
    std::vector<float> samples;
    bool childGoneAfterClose = false;
    std::string reopenedProgram;
    bool childGoneAfterShutdown = false;
    Lines viewCalls;
};

EditorOutcome runEditor(const char* fixture, Place place) {
    EditorOutcome got;
    Placing placing(place);
    placing.setting("view.requestResize", "800,600");
    ParentWindow parent;
    Effect effect;
    effect.face()->openEditor(parent.handle());
    const HWND container = inside(effect.effect()).containerWindow();
    if (container == nullptr || !effect.load(fixture, true)) {
        return got;
    }
    VST3Plugin& plugin = *effect.loaded();
    plugin.checkThread("the test");
    got.attached = inside(plugin).viewAttached();
    const HWND child = onlyChild(container);
    if (child == nullptr) {
        return got;
    }
    got.childClass = className(child);
    got.childProgram = programOf(child);
    got.childPlace = rectText(placeIn(child, container));
    const ClientSize size = clientSize(container);
    got.container = std::to_string(size.width) + "x" + std::to_string(size.height);
    got.hostCalls = blanked(effect.host.calls("editorHost."));

    Steinberg::IPlugView* view = inside(plugin).view().get();
    ViewRect smaller(0, 0, 500, 400);
    view->onSize(&smaller);
    got.resizedPlace = rectText(placeIn(child, container));
    const ClientSize resized = clientSize(child);
    got.resizedClient = std::to_string(resized.width) + "x" + std::to_string(resized.height);
    ViewRect asked(0, 0, 123, 45);
    const Steinberg::tresult constrained = view->checkSizeConstraint(&asked);
    got.constrained = std::to_string(constrained) + " " + rectText(asked);
    got.canResize = view->canResize();
    Steinberg::IPlugViewContentScaleSupport* scale = nullptr;
    got.scaleFace = view->queryInterface(Steinberg::IPlugViewContentScaleSupport::iid,
                                         reinterpret_cast<void**>(&scale)) == Steinberg::kResultOk;
    if (scale != nullptr) {
        scale->setContentScaleFactor(2.0f);
        scale->release();
    }

    // A click reaches the plug-in's window, whose edit reaches the controller,
    // then the processor with the next block.
    effect.face()->resume();
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(375, 10));
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(375, 10));
    pumpFor(5000, [&] { return effect.value(100) == 0.75; });
    got.editValue = effect.value(100);
    runBlock(*effect.face(), got.samples);

    effect.face()->closeEditor();
    got.childGoneAfterClose = !IsWindow(child);
    // Opened again, a new view of the same plug-in; the effect's end takes it
    // down with the panel still open.
    effect.face()->openEditor(parent.handle());
    const HWND again = onlyChild(inside(effect.effect()).containerWindow());
    got.reopenedProgram = again != nullptr ? programOf(again) : "";
    effect.face()->suspend();
    effect.face()->shutdown();
    got.childGoneAfterShutdown = again != nullptr && !IsWindow(again);
    got.viewCalls = viewCalls(placing.lines());
    return got;
}

class SeparateEditor : public testing::TestWithParam<const char*> {};

TEST_P(SeparateEditor, HasTheGeometryAndInputOfOneInProcess) {
    Watchdog dog(kTestBoundMs, "the editor's parity");
    const EditorOutcome here = runEditor(GetParam(), Place::here);
    const EditorOutcome there = runEditor(GetParam(), Place::worker);
    ASSERT_TRUE(here.attached);
    ASSERT_TRUE(there.attached);
    EXPECT_EQ(there.childClass, "PendrelFixtureEditor");
    EXPECT_EQ(there.childClass, here.childClass);
    EXPECT_EQ(there.childProgram, "pendrel-worker.exe") << "a child window of the worker's";
    EXPECT_NE(here.childProgram, there.childProgram);
    EXPECT_EQ(there.childPlace, "0,0,800,600") << "the plug-in's own resize request";
    EXPECT_EQ(there.childPlace, here.childPlace);
    EXPECT_EQ(there.container, "800x600");
    EXPECT_EQ(there.container, here.container);
    EXPECT_EQ(there.hostCalls, here.hostCalls);
    EXPECT_EQ(there.resizedPlace, "0,0,500,400") << "our onSize";
    EXPECT_EQ(there.resizedPlace, here.resizedPlace);
    EXPECT_EQ(there.resizedClient, here.resizedClient);
    EXPECT_EQ(there.constrained, here.constrained);
    EXPECT_EQ(there.canResize, here.canResize);
    EXPECT_EQ(there.scaleFace, here.scaleFace);
    EXPECT_EQ(there.editValue, 0.75) << "the click reached the plug-in's window";
    EXPECT_EQ(there.editValue, here.editValue);
    ASSERT_EQ(there.samples.size(), here.samples.size());
    EXPECT_EQ(0, std::memcmp(there.samples.data(), here.samples.data(), here.samples.size() * 4))
        << "the editor's edit did not reach the processor alike";
    EXPECT_FLOAT_EQ(there.samples[10], 1.5f * (0.001f * 10 - 0.1f));
    EXPECT_TRUE(here.childGoneAfterClose);
    EXPECT_TRUE(there.childGoneAfterClose);
    EXPECT_EQ(there.reopenedProgram, there.childProgram);
    EXPECT_EQ(here.reopenedProgram, here.childProgram);
    EXPECT_TRUE(here.childGoneAfterShutdown);
    EXPECT_TRUE(there.childGoneAfterShutdown);
    EXPECT_FALSE(there.viewCalls.empty());
    EXPECT_EQ(there.viewCalls, here.viewCalls);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeparateEditor, testing::Values("normal", "view_scale"));

// JUCE's editor, made on JUCE's message thread (the worker's main thread
// there), in our container as its own would be.
struct JuceEditor {
    std::string program;
    std::string classPrefix;
    std::string place;
    Lines hostCalls;
    bool goneAfterClose = false;
};

JuceEditor runJuceEditor(Place place) {
    JuceEditor got;
    Placing placing(place);
    ParentWindow parent;
    Effect effect;
    effect.face()->openEditor(parent.handle());
    const HWND container = inside(effect.effect()).containerWindow();
    if (container == nullptr || !effect.load("juce_gain", true)) {
        return got;
    }
    const HWND child = onlyChild(container);
    if (child == nullptr) {
        return got;
    }
    got.program = programOf(child);
    got.classPrefix = className(child).substr(0, 5);
    got.place = rectText(placeIn(child, container));
    got.hostCalls = blanked(effect.host.calls("editorHost."));
    effect.face()->closeEditor();
    got.goneAfterClose = !IsWindow(child);
    effect.face()->shutdown();
    return got;
}

TEST(SeparateJuceEditor, SitsInOurContainerAsInProcess) {
    Watchdog dog(kTestBoundMs, "JUCE's editor both ways");
    const JuceEditor here = runJuceEditor(Place::here);
    const JuceEditor there = runJuceEditor(Place::worker);
    EXPECT_EQ(here.classPrefix, "JUCE_");
    EXPECT_EQ(there.classPrefix, here.classPrefix);
    EXPECT_EQ(there.program, "pendrel-worker.exe");
    EXPECT_EQ(there.place, here.place);
    EXPECT_FALSE(there.hostCalls.empty());
    EXPECT_EQ(there.hostCalls, here.hostCalls);
    EXPECT_TRUE(here.goneAfterClose);
    EXPECT_TRUE(there.goneAfterClose);
}

// ---- a container whose size changes call the view back, while the worker
// waits for us

PluginFrameImpl* sizedFrame = nullptr;
int sizesPassedOn = 0;

LRESULT CALLBACK passSizeOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR) {
    if (message == WM_SIZE && sizedFrame != nullptr && sizedFrame->currentView != nullptr) {
        ViewRect rect(0, 0, LOWORD(lParam), HIWORD(lParam));
        ++sizesPassedOn;
        sizedFrame->currentView->onSize(&rect);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The worker's view asks for a size, from inside our call (attached) and on
// its own (a timer of the plug-in's); our frame sizes the container, whose
// WM_SIZE calls the view's onSize in the worker, which is still waiting for
// the answer to its request: the call is served inside that wait, and
// nothing waits for the other.
TEST(SeparateEditorNesting, AContainerResizedInsideTheWorkersRequestCallsItBack) {
    Watchdog dog(kTestBoundMs, "a resize nested in the worker's request");
    Placing placing(Place::worker);
    const std::string eventName = "pendrel-parity-later-" + std::to_string(GetCurrentProcessId());
    HANDLE later = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(later, nullptr);
    placing.setting("later.event", eventName);
    placing.setting("view.requestResize", "800,600");
    ParentWindow parent;
    Effect effect;
    effect.face()->openEditor(parent.handle());
    const HWND container = inside(effect.effect()).containerWindow();
    ASSERT_NE(container, nullptr);
    sizedFrame = &inside(effect.effect()).plugFrame();
    sizesPassedOn = 0;
    ASSERT_TRUE(SetWindowSubclass(container, &passSizeOn, 1, 0));

    ASSERT_TRUE(effect.load("normal", true)) << effect.status();
    const HWND child = onlyChild(container);
    ASSERT_NE(child, nullptr);
    EXPECT_GT(sizesPassedOn, 0);
    EXPECT_EQ(clientSize(container), (ClientSize{800, 600}));
    EXPECT_EQ(clientSize(child), (ClientSize{800, 600}));

    const int before = sizesPassedOn;
    SetEvent(later);
    EXPECT_TRUE(pumpFor(10000, [&] {
        return clientSize(container) == (ClientSize{320, 240}) &&
               clientSize(child) == (ClientSize{320, 240});
    })) << "the plug-in's own request did not settle";
    EXPECT_GT(sizesPassedOn, before);
    // The host's window keeps the bar's least width.
    EXPECT_EQ(effect.host.editorHost().lastWidth(), 480);
    EXPECT_EQ(effect.host.editorHost().lastHeight(), 240 + 43);

    RemoveWindowSubclass(container, &passSizeOn, 1);
    sizedFrame = nullptr;
    effect.face()->closeEditor();
    EXPECT_FALSE(IsWindow(child));
    effect.face()->shutdown();
    CloseHandle(later);
    const Lines lines = placing.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "later.resizeView result=ok"), lines.end());
}

} // namespace
