// `pendrel-host check` on fixtures with one audio or editor fault each: which
// steps fail and why, the exit status, and the same verdicts in --json.
#include "host_run.h"
#include "json_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

std::wstring fixtureModule(const std::string& name) {
    return binDirectory() + L"\\fixtures\\" + std::wstring(name.begin(), name.end()) + L".vst3";
}

struct StepLine {
    std::string name;
    bool passed = false;
    bool warning = false;
    bool applicable = true;
    std::string text;
};

// "PASS  name: text", "WARN  ...", "N/A   ...", "FAIL  ...". A path in a name
// holds ":\", never ": ".
std::vector<StepLine> stepLines(const HostRun& run) {
    std::vector<StepLine> steps;
    std::istringstream stream(run.output);
    std::string line;
    while (std::getline(stream, line)) {
        const std::string mark = line.substr(0, 6);
        if (mark != "PASS  " && mark != "FAIL  " && mark != "WARN  " && mark != "N/A   ") {
            continue;
        }
        StepLine step;
        step.passed = mark != "FAIL  ";
        step.warning = mark == "WARN  ";
        step.applicable = mark != "N/A   ";
        const size_t colon = line.find(": ", 6);
        step.name = line.substr(6, colon == std::string::npos ? std::string::npos : colon - 6);
        step.text = colon == std::string::npos ? "" : line.substr(colon + 2);
        steps.push_back(step);
    }
    return steps;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

struct VerdictCase {
    const char* fixture;
    std::vector<std::string> failing; // name prefixes of the steps that fail; all others pass
    const char* why;                  // in the text of every failing step
    const char* passingProcessText;   // in the text of every passing process step
    bool hasEditor;
    int latency = 0;
    int parameters = 2;
    const char* classSuffix = ""; // the chosen class is "Fixture <fixture><suffix>"
    // With more than one, check clicks Browse and answers the menu of effects.
    std::vector<std::string> effectClasses = {};
    const char* verdict = nullptr;               // null: fail when a step fails, else pass
    std::vector<std::string> warning = {};       // prefixes of the steps that warn
    std::vector<std::string> notApplicable = {}; // prefixes of the steps that do not apply
    int processSteps = 7;
    bool stereoInAndOut = true; // else an output bus only
    // The menu's entries ("" a separator), when they are not `effectClasses`,
    // and the status of choosing the second, when it is not "... plugin loaded!"
    // (a prefix, for a text cut to fit the bar).
    std::vector<std::string> menuEntries = {};
    const char* chosenStatus = nullptr;
    // A single object saves its one state for both sides.
    int controllerStateBytes = 12;
};

std::string expectedVerdict(const VerdictCase& c) {
    if (c.verdict != nullptr) {
        return c.verdict;
    }
    return c.failing.empty() ? "pass" : "fail";
}

bool matchesAny(const std::string& name, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.fixture;
}

class CheckVerdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(CheckVerdicts, FailTheFaultyStepsOnlyAndJsonHoldsTheSameVerdicts) {
    const VerdictCase& c = GetParam();
    const HostRun run = runHost({L"check", fixtureModule(c.fixture)});
    const std::vector<StepLine> steps = stepLines(run);
    ASSERT_FALSE(steps.empty()) << run.output;

    int failed = 0;
    int processSteps = 0;
    int panelEdits = 0;
    int restoredRows = 0;
    int menuSteps = 0;
    std::vector<int> failuresPerPrefix(c.failing.size(), 0);
    for (const StepLine& step : steps) {
        bool expectFail = false;
        for (size_t p = 0; p < c.failing.size(); ++p) {
            if (startsWith(step.name, c.failing[p])) {
                expectFail = true;
                ++failuresPerPrefix[p];
            }
        }
        EXPECT_EQ(step.passed, !expectFail) << step.name << ": " << step.text;
        EXPECT_EQ(step.warning, matchesAny(step.name, c.warning)) << step.name << ": " << step.text;
        EXPECT_EQ(step.applicable, !matchesAny(step.name, c.notApplicable))
            << step.name << ": " << step.text;
        if (!step.passed) {
            ++failed;
            EXPECT_NE(step.text.find(c.why), std::string::npos) << step.name << ": " << step.text;
        }
        // Without a view, a row of our panel is changed as a user changes it.
        if (step.name == "panel edit") {
            ++panelEdits;
            if (step.passed && step.applicable) {
                EXPECT_NE(step.text.find("the saved state changed"), std::string::npos)
                    << step.text;
                EXPECT_NE(step.text.find("the processor's part"), std::string::npos) << step.text;
            }
        }
        // ...and the state saved after it, restored, shows the new value in that row.
        if (step.name == "panel after restore") {
            ++restoredRows;
            if (step.passed) {
                EXPECT_NE(step.text.find("the value it was changed to"), std::string::npos)
                    << step.text;
            }
        }
        // The menu lists the module's effects, Escape keeps the plug-in, the
        // second entry loads, and the first is restored for the later steps.
        if (step.name == "effect menu") {
            ++menuSteps;
            std::string names;
            for (const std::string& name :
                 c.menuEntries.empty() ? c.effectClasses : c.menuEntries) {
                names += (names.empty() ? "\"" : ", \"") + name + "\"";
            }
            EXPECT_NE(step.text.find("lists " + names + ", the module's effect classes"),
                      std::string::npos)
                << step.text;
            EXPECT_NE(step.text.find("Escape left \"" + c.effectClasses[0] + "\""),
                      std::string::npos)
                << step.text;
        }
        if (step.name == "effect chosen") {
            ++menuSteps;
            const std::string& second = c.effectClasses[1];
            const std::string status =
                c.chosenStatus != nullptr ? c.chosenStatus : second + " plugin loaded!";
            EXPECT_TRUE(startsWith(step.text, "\"" + second + "\" loaded, status \"" + status))
                << step.text;
            EXPECT_NE(step.text.find("\", the saved chunk names it"), std::string::npos)
                << step.text;
            EXPECT_NE(step.text.find("\"" + c.effectClasses[0] +
                                     "\" chosen again and its state restored"),
                      std::string::npos)
                << step.text;
        }
        if (startsWith(step.name, "process ")) {
            ++processSteps;
            if (step.passed && step.applicable) {
                EXPECT_NE(step.text.find(c.passingProcessText), std::string::npos) << step.text;
            }
        }
    }
    for (size_t p = 0; p < c.failing.size(); ++p) {
        EXPECT_GT(failuresPerPrefix[p], 0) << "no step " << c.failing[p] << "\n" << run.output;
    }
    EXPECT_EQ(processSteps, c.processSteps) << run.output;
    const bool rowEdited = !c.hasEditor && !matchesAny("panel edit", c.notApplicable);
    EXPECT_EQ(panelEdits, c.hasEditor ? 0 : 1) << run.output;
    EXPECT_EQ(restoredRows, rowEdited ? 1 : 0) << run.output;
    EXPECT_EQ(menuSteps, c.effectClasses.size() > 1 ? 2 : 0) << run.output;
    const std::string verdict = expectedVerdict(c);
    EXPECT_EQ(run.exitCode, verdict == "pass" || verdict == "warn" ? 0 : 1) << run.output;
    EXPECT_EQ(failed > 0, !c.failing.empty()) << run.output;
    EXPECT_TRUE(run.has(failed == 0 ? "check passed"
                                    : "check failed: " + std::to_string(failed) + " step(s)"))
        << run.output;
    // The verdict comes last, naming the step that decided it.
    const std::vector<std::string> verdicts = run.linesStartingWith("verdict: ");
    ASSERT_EQ(verdicts.size(), 1u) << run.output;
    EXPECT_EQ(verdicts[0].compare(0, 9 + verdict.size(), "verdict: " + verdict), 0) << verdicts[0];
    EXPECT_EQ(run.output.find_last_of('\n', run.output.size() - 2) + 1,
              run.output.rfind("verdict: "))
        << run.output;
    if (!c.failing.empty()) {
        EXPECT_NE(verdicts[0].find(c.failing[0]), std::string::npos) << verdicts[0];
        EXPECT_NE(verdicts[0].find(c.why), std::string::npos) << verdicts[0];
    }

    // The description comes before the first step.
    const std::string className = std::string("Fixture ") + c.fixture + c.classSuffix;
    const size_t described = run.output.find("class       \"" + className + "\"");
    ASSERT_NE(described, std::string::npos) << run.output;
    EXPECT_LT(described, run.output.find("PASS  effect")) << run.output;
    EXPECT_TRUE(run.has(c.hasEditor ? "editor      yes" : "editor      none")) << run.output;

    // --json: nothing but one object, with the same steps in the same order.
    const HostRun jsonRun = runHost({L"check", L"--json", fixtureModule(c.fixture)});
    EXPECT_EQ(jsonRun.exitCode, run.exitCode) << jsonRun.output;
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseJson(jsonRun.output, report, error)) << error << "\n" << jsonRun.output;
    ASSERT_TRUE(report.is(JsonValue::Type::Object));
    const JsonValue* jsonVerdict = report.find("verdict");
    ASSERT_TRUE(jsonVerdict != nullptr && jsonVerdict->is(JsonValue::Type::String))
        << jsonRun.output;
    EXPECT_EQ(jsonVerdict->text, verdict);
    const JsonValue* passed = report.find("passed");
    const JsonValue* failedCount = report.find("failed");
    const JsonValue* jsonSteps = report.find("steps");
    const JsonValue* description = report.find("description");
    ASSERT_TRUE(passed && failedCount && jsonSteps && description) << jsonRun.output;
    EXPECT_EQ(passed->boolean, failed == 0);
    EXPECT_EQ(failedCount->number, failed);
    ASSERT_EQ(jsonSteps->items.size(), steps.size()) << jsonRun.output;
    for (size_t i = 0; i < steps.size(); ++i) {
        const JsonValue& step = jsonSteps->items[i];
        const JsonValue* name = step.find("name");
        const JsonValue* stepPassed = step.find("passed");
        const JsonValue* text = step.find("text");
        ASSERT_TRUE(name && stepPassed && text) << "step " << i;
        EXPECT_EQ(name->text, steps[i].name);
        EXPECT_EQ(stepPassed->is(JsonValue::Type::Boolean) && stepPassed->boolean, steps[i].passed)
            << steps[i].name;
        EXPECT_EQ(step.find("warning")->boolean, steps[i].warning) << steps[i].name;
        EXPECT_EQ(step.find("applicable")->boolean, steps[i].applicable) << steps[i].name;
        // The level figures may differ in the last digit between two runs of a
        // plug-in; the verdict and its reason may not.
        if (!steps[i].passed) {
            EXPECT_NE(text->text.find(c.why), std::string::npos) << text->text;
        }
    }

    // What the fixture is, as its README says.
    const JsonValue* chosen = description->find("chosenClass");
    ASSERT_TRUE(chosen != nullptr && chosen->is(JsonValue::Type::String)) << jsonRun.output;
    EXPECT_EQ(chosen->text, className);
    EXPECT_EQ(description->find("effectClasses")->number,
              c.effectClasses.empty() ? 1 : static_cast<double>(c.effectClasses.size()));
    EXPECT_EQ(description->find("parameters")->number, c.parameters);
    EXPECT_EQ(description->find("latencySamples")->number, c.latency);
    EXPECT_EQ(description->find("componentStateBytes")->number, 16);
    EXPECT_EQ(description->find("controllerStateBytes")->number, c.controllerStateBytes);
    const JsonValue* editor = description->find("hasEditor");
    ASSERT_TRUE(editor != nullptr && editor->is(JsonValue::Type::Boolean));
    EXPECT_EQ(editor->boolean, c.hasEditor);
    const JsonValue* list = description->find("parameterList");
    ASSERT_TRUE(list != nullptr && list->is(JsonValue::Type::Array)) << jsonRun.output;
    EXPECT_EQ(list->items.size(), static_cast<size_t>(c.parameters));
    const JsonValue* buses = description->find("buses");
    if (!c.stereoInAndOut) {
        ASSERT_TRUE(buses != nullptr && buses->items.size() == 1) << jsonRun.output;
        EXPECT_EQ(buses->items[0].find("direction")->text, "output");
        return;
    }
    ASSERT_TRUE(buses != nullptr && buses->items.size() == 2) << jsonRun.output;
    for (const JsonValue& bus : buses->items) {
        EXPECT_EQ(bus.find("channels")->number, 2);
        EXPECT_EQ(bus.find("type")->text, "main");
        EXPECT_TRUE(bus.find("defaultActive")->boolean);
    }
    EXPECT_EQ(buses->items[0].find("direction")->text, "input");
    EXPECT_EQ(buses->items[1].find("direction")->text, "output");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CheckVerdicts,
    ::testing::Values(
        VerdictCase{"normal", {}, "", "level L 0.0 dB, R 0.0 dB", true},
        VerdictCase{"no_view", {}, "", "level L 0.0 dB, R 0.0 dB", false},
        VerdictCase{"silent_output", {"input dependence", "process "}, "SILENT", "", true},
        // One channel silent while the other carries the signal: worth knowing, no fault.
        VerdictCase{"silent_right",
                    {},
                    "",
                    "SILENT right channel while the left carries signal",
                    true,
                    0,
                    2,
                    "",
                    {},
                    "warn",
                    {"process "}},
        VerdictCase{"nan_output", {"input dependence", "process "}, "NaN or infinite", "", true},
        VerdictCase{"ignores_input",
                    {"input dependence"},
                    "DOES NOT DEPEND ON THE INPUT",
                    "out peak",
                    true},
        // The description wires the controller to its component before it asks for a view.
        VerdictCase{"view_needs_peer", {}, "", "level L 0.0 dB, R 0.0 dB", true},
        // Judged once the latency has passed, however short the blocks.
        VerdictCase{"long_latency", {}, "", "level L 0.0 dB, R 0.0 dB", true, 40000},
        // Every kind of row; the first with a control is a trackbar (Gain). Five
        // parameters, one of them hidden.
        VerdictCase{"parameter_kinds", {}, "", "level L 0.0 dB, R 0.0 dB", false, 0, 5},
        // Built like the plug-ins of a framework that reads nothing from a
        // block without frames and stops on a block without a list for its
        // output changes (its read-only Level asks for one).
        VerdictCase{"edits_need_frames", {}, "", "level L 0.0 dB, R 0.0 dB", true, 0, 3},
        VerdictCase{"edits_need_frames_panel", {}, "", "level L 0.0 dB, R 0.0 dB", false, 0, 3},
        // A single object whose controller shows a value only once a block
        // has carried it.
        VerdictCase{"controller_after_block",
                    {},
                    "",
                    "level L 0.0 dB, R 0.0 dB",
                    false,
                    0,
                    2,
                    "",
                    {},
                    nullptr,
                    {},
                    {},
                    7,
                    true,
                    {},
                    nullptr,
                    16},
        // The controller takes the edit, the processor never does.
        VerdictCase{"processor_ignores_edits",
                    {"panel edit", "panel after restore"},
                    "did not reach the processor",
                    "level L 0.0 dB, R 0.0 dB",
                    false},
        // A fully wet echo of 1 s that reports no latency, only its tail: heard
        // as what it is, not as silence.
        VerdictCase{"echo_one_second",
                    {},
                    "",
                    "level L 0.0 dB, R 0.0 dB; a delayed copy of the input by 1000.0 ms",
                    true},
        // Delays that report no tail: each run waits for what the run before
        // left in them, so every step hears the delay itself.
        VerdictCase{"delay_one_second",
                    {},
                    "",
                    "level L 0.0 dB, R 0.0 dB; a delayed copy of the input by 1000.0 ms",
                    true},
        VerdictCase{"delay_two_seconds",
                    {},
                    "",
                    "level L 0.0 dB, R 0.0 dB; a delayed copy of the input by 2000.0 ms",
                    true},
        // Its editor needs OLE on the window thread.
        VerdictCase{"view_needs_ole", {}, "", "level L 0.0 dB, R 0.0 dB", true},
        // No audio input: nothing to depend on.
        VerdictCase{"generator",
                    {},
                    "",
                    "out peak",
                    true,
                    0,
                    2,
                    "",
                    {},
                    "pass",
                    {},
                    {"input dependence"},
                    7,
                    false},
        // Known by its class; its silence without notes is no fault.
        VerdictCase{"instrument",
                    {},
                    "",
                    "",
                    true,
                    0,
                    2,
                    "",
                    {},
                    "instrument",
                    {},
                    {"input dependence", "process "},
                    7,
                    false},
        VerdictCase{"no_parameters",
                    {},
                    "",
                    "level L 0.0 dB, R 0.0 dB",
                    false,
                    0,
                    0,
                    "",
                    {},
                    "pass",
                    {},
                    {"panel edit"}},
        // Pendrel passes the input through; the failure is still one.
        VerdictCase{"process_fails",
                    {"input dependence"},
                    "The plugin failed to process audio!",
                    "level L 0.0 dB, R 0.0 dB",
                    true},
        // Pendrel switches it off in the first audio step; no more audio is judged.
        VerdictCase{"process_crashes",
                    {"input dependence"},
                    "CRASHED: Pendrel says \"The plugin crashed and was switched off!\"",
                    "",
                    true,
                    0,
                    2,
                    "",
                    {},
                    "crash",
                    {},
                    {},
                    0}),
    [](const auto& test) { return std::string(test.param.fixture); });

// "Fixture unicode_names Ünïcödé" in UTF-8 (octal escapes: they end after three digits).
const char kUnicodeEffect[] = "Fixture unicode_names \303\234n\303\257c\303\266d\303\251";
const std::string kUnicodeInstrument = [] {
    std::string name = "Fixture unicode_names ";
    while (name.size() < 22 + 42 * 3) {
        name += "\xE2\x82\xAC"; // the euro sign, 3 bytes, up to 64 UTF-16 units in all
    }
    return name;
}();

// Modules with several effect classes: Browse is clicked and its menu
// answered, so these run alone on the desktop (see CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(
    ClassMenu, CheckVerdicts,
    ::testing::Values(VerdictCase{"three_effects",
                                  {},
                                  "",
                                  "level L 0.0 dB, R 0.0 dB",
                                  true,
                                  0,
                                  2,
                                  " A",
                                  {"Fixture three_effects A", "Fixture three_effects B",
                                   "Fixture three_effects C"}},
                      // An effect named only in Unicode, then an
                      // instrument whose 8-bit infos fail: its name
                      // (64 units, no terminator) comes from
                      // IPluginFactory3 as well.
                      VerdictCase{
                          "unicode_names",
                          {},
                          "",
                          "level L 0.0 dB, R 0.0 dB",
                          true,
                          0,
                          2,
                          " \303\234n\303\257c\303\266d\303\251",
                          {kUnicodeEffect, kUnicodeInstrument},
                          nullptr,
                          {},
                          {},
                          7,
                          true,
                          {kUnicodeEffect, "", std::string(kUnicodeInstrument) + " (instrument)"},
                          "Fixture unicode_names\xE2\x80\xA6"}),
    [](const auto& test) { return std::string(test.param.fixture); });

// What a class is decides the verdict: its subcategories ("Instrument"
// without "Fx") or its buses (events in, no audio in), whatever of Pendrel's
// "... is an instrument: it gets no notes!" the status label has room for.
struct InstrumentCase {
    const char* what;
    const char* fixture;
    std::wstring className; // empty: the module's first
    const char* verdict;
    const char* loadStatus; // the load step's text after the module path
};

void PrintTo(const InstrumentCase& c, std::ostream* os) {
    *os << c.what;
}

class CheckTellsInstruments : public ::testing::TestWithParam<InstrumentCase> {};

TEST_P(CheckTellsInstruments, ByTheirClass) {
    const InstrumentCase& c = GetParam();
    std::vector<std::wstring> arguments = {L"check"};
    if (!c.className.empty()) {
        arguments.insert(arguments.end(), {L"--class", c.className});
    }
    arguments.push_back(fixtureModule(c.fixture));
    const HostRun run = runHost(arguments);
    const std::vector<StepLine> steps = stepLines(run);
    ASSERT_FALSE(steps.empty()) << run.output;
    for (const StepLine& step : steps) {
        EXPECT_TRUE(step.passed) << step.name << ": " << step.text;
        if (startsWith(step.name, "load ")) {
            EXPECT_EQ(step.text, c.loadStatus);
        }
    }
    const std::vector<std::string> verdicts = run.linesStartingWith("verdict: ");
    ASSERT_EQ(verdicts.size(), 1u) << run.output;
    EXPECT_EQ(
        verdicts[0].compare(0, 9 + std::strlen(c.verdict), std::string("verdict: ") + c.verdict), 0)
        << verdicts[0];
    EXPECT_EQ(run.exitCode, std::string(c.verdict) == "pass" ? 0 : 1) << run.output;
}

const std::wstring kLongUnicodeInstrument = [] {
    std::wstring name = L"Fixture unicode_names ";
    name.append(42, L'\u20AC');
    return name;
}();

// Modules of several effects: the menu is clicked through too (see
// CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(
    ClassMenu, CheckTellsInstruments,
    ::testing::Values(
        InstrumentCase{"fx_instrument", "subcategory_kinds", L"Fixture subcategory_kinds E", "pass",
                       "status \"Fixture subcategory_kinds E plugin loaded!\""},
        InstrumentCase{"spatial_fx_up_downmix_instrument", "subcategory_kinds",
                       L"Fixture subcategory_kinds U", "pass",
                       "status \"Fixture subcategory_kinds U plugin loaded!\""},
        InstrumentCase{"instrument_synth", "subcategory_kinds", L"Fixture subcategory_kinds S",
                       "instrument",
                       "error text \"Fixture subcategory_kinds S is an instrument: it gets no "
                       "notes!\""},
        InstrumentCase{
            "events_in_no_audio_in", "event_generator", L"", "instrument",
            "error text \"Fixture event_generator is an instrument: it gets no notes!\""},
        // A name too long for the label: the text is cut before it says why.
        InstrumentCase{"long_name_cut_in_the_label", "unicode_names", kLongUnicodeInstrument,
                       "instrument", "error text \"Fixture unicode_names\xE2\x80\xA6\""}),
    [](const auto& test) { return std::string(test.param.what); });

// One fact of the description per row, read from --json.
struct DescriptionCase {
    const char* fixture;
    const char* key;
    const char* text; // the value as a string, or null for a number
    double number;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) {
    *os << c.fixture << "." << c.key;
}

class CheckDescribes : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(CheckDescribes, WhatTheModuleIs) {
    const DescriptionCase& c = GetParam();
    const HostRun run = runHost({L"check", L"--json", fixtureModule(c.fixture)});
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseJson(run.output, report, error)) << error << "\n" << run.output;
    const JsonValue* description = report.find("description");
    ASSERT_TRUE(description != nullptr && description->is(JsonValue::Type::Object)) << run.output;
    const JsonValue* value = description->find(c.key);
    ASSERT_NE(value, nullptr) << run.output;
    if (c.text != nullptr) {
        ASSERT_TRUE(value->is(JsonValue::Type::String)) << run.output;
        EXPECT_EQ(value->text, c.text);
    } else {
        ASSERT_TRUE(value->is(JsonValue::Type::Number)) << run.output;
        EXPECT_EQ(value->number, c.number);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CheckDescribes,
    ::testing::Values(
        // The effect class is found by its category and name, not by its place
        // in the factory: here class 0 is the controller.
        DescriptionCase{"controller_class_first", "chosenClass", "Fixture controller_class_first",
                        0},
        DescriptionCase{"controller_class_first", "effectClasses", nullptr, 1},
        DescriptionCase{"controller_class_first", "parameters", nullptr, 2},
        DescriptionCase{"getstate_fails", "componentStateBytes", "refused", 0},
        DescriptionCase{"no_controller_state", "controllerStateBytes", nullptr, 0},
        DescriptionCase{"large_state", "componentStateBytes", nullptr, 16777216}),
    [](const auto& test) {
        return std::string(test.param.fixture) + "_" + std::string(test.param.key);
    });

TEST(CheckVerdict, StrictTurnsAWarningIntoAFailure) {
    const HostRun run = runHost({L"check", L"--strict", fixtureModule("silent_right")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> verdicts = run.linesStartingWith("verdict: ");
    ASSERT_EQ(verdicts.size(), 1u) << run.output;
    EXPECT_EQ(verdicts[0].compare(0, 40, "verdict: fail (process 1-sample blocks):"), 0)
        << verdicts[0];
}

// A fault in a call the reference host makes itself (here while it reads the
// module for the description) still ends with the step and the verdict.
TEST(CheckVerdict, AFaultInTheHostsOwnCallsIsReportedInItsStep) {
    HostRun run = runHost({L"check", fixtureModule("tail_crashes")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.has("FAIL  description: CRASHED: exception 0xC0000005")) << run.output;
    EXPECT_TRUE(run.has("verdict: crash in description:")) << run.output;

    run = runHost({L"check", L"--json", fixtureModule("tail_crashes")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseJson(run.output, report, error)) << error << "\n" << run.output;
    EXPECT_EQ(report.find("verdict")->text, "crash");
    EXPECT_EQ(report.find("verdictStep")->text, "description");
}

// A bundle folder is read where Pendrel reads it, with its own libraries.
TEST(CheckDescription, ReadsABundleFolderAndListsTheParameters) {
    const HostRun run =
        runHost({L"check", L"--json", binDirectory() + L"\\fixtures\\bundled_helper.vst3"});
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseJson(run.output, report, error)) << error << "\n" << run.output;
    const JsonValue* description = report.find("description");
    ASSERT_TRUE(description != nullptr && description->is(JsonValue::Type::Object)) << run.output;
    EXPECT_EQ(description->find("problem")->text, "") << run.output;
    EXPECT_EQ(description->find("chosenClass")->text, "Fixture bundled_helper");
    const JsonValue* list = description->find("parameterList");
    ASSERT_TRUE(list != nullptr && list->items.size() == 2) << run.output;
    const JsonValue& gain = list->items[0];
    EXPECT_EQ(gain.find("title")->text, "Gain");
    EXPECT_EQ(gain.find("units")->text, "x");
    EXPECT_EQ(gain.find("defaultNormalized")->number, 0.5);
    EXPECT_TRUE(gain.find("editable")->boolean);
    ASSERT_EQ(gain.find("flags")->items.size(), 1u);
    EXPECT_EQ(gain.find("flags")->items[0].text, "automatable");

    const HostRun text = runHost({L"check", fixtureModule("parameter_kinds")});
    EXPECT_TRUE(text.has("parameters  5, 3 editable")) << text.output;
    EXPECT_TRUE(text.has("\"Secret\"")) << text.output;
    EXPECT_TRUE(text.has(", read-only")) << text.output;
    EXPECT_TRUE(text.has(", hidden")) << text.output;
}

TEST(CheckDescription, SaysWhyAModuleCannotBeRead) {
    const HostRun run = runHost({L"check", L"--json", fixtureModule("not_a_dll")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseJson(run.output, report, error)) << error << "\n" << run.output;
    EXPECT_FALSE(report.find("passed")->boolean);
    const JsonValue* description = report.find("description");
    ASSERT_TRUE(description != nullptr && description->is(JsonValue::Type::Object)) << run.output;
    EXPECT_FALSE(description->find("problem")->text.empty()) << run.output;
    EXPECT_TRUE(description->find("chosenClass")->is(JsonValue::Type::Null));
}

} // namespace
} // namespace e2e
