// `pendrel-host check` on fixtures with one audio or editor fault each: which
// steps fail and why, the exit status, and the same verdicts in --json.
#include "host_run.h"
#include "json_value.h"

#include <gtest/gtest.h>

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
    std::string text;
};

// "PASS  name: text" / "FAIL  name: text". A path in a name holds ":\", never ": ".
std::vector<StepLine> stepLines(const HostRun& run) {
    std::vector<StepLine> steps;
    std::istringstream stream(run.output);
    std::string line;
    while (std::getline(stream, line)) {
        const bool pass = line.compare(0, 6, "PASS  ") == 0;
        if (!pass && line.compare(0, 6, "FAIL  ") != 0) {
            continue;
        }
        StepLine step;
        step.passed = pass;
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
};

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
        if (!step.passed) {
            ++failed;
            EXPECT_NE(step.text.find(c.why), std::string::npos) << step.name << ": " << step.text;
        }
        // Without a view, a row of our panel is changed as a user changes it.
        if (step.name == "panel edit") {
            ++panelEdits;
            if (step.passed) {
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
            for (const std::string& name : c.effectClasses) {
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
            EXPECT_TRUE(startsWith(step.text, "\"" + second + "\" loaded, status \"" + second +
                                                  " plugin loaded!\", the saved chunk names it"))
                << step.text;
            EXPECT_NE(step.text.find("\"" + c.effectClasses[0] +
                                     "\" chosen again and its state restored"),
                      std::string::npos)
                << step.text;
        }
        if (startsWith(step.name, "process ")) {
            ++processSteps;
            if (step.passed) {
                EXPECT_NE(step.text.find(c.passingProcessText), std::string::npos) << step.text;
            }
        }
    }
    for (size_t p = 0; p < c.failing.size(); ++p) {
        EXPECT_GT(failuresPerPrefix[p], 0) << "no step " << c.failing[p] << "\n" << run.output;
    }
    EXPECT_EQ(processSteps, 7) << run.output;
    EXPECT_EQ(panelEdits, c.hasEditor ? 0 : 1) << run.output;
    EXPECT_EQ(restoredRows, c.hasEditor ? 0 : 1) << run.output;
    EXPECT_EQ(menuSteps, c.effectClasses.size() > 1 ? 2 : 0) << run.output;
    EXPECT_EQ(run.exitCode, failed == 0 ? 0 : 1) << run.output;
    EXPECT_EQ(run.exitCode, c.failing.empty() ? 0 : 1) << run.output;
    EXPECT_TRUE(run.has(failed == 0 ? "check passed"
                                    : "check failed: " + std::to_string(failed) + " step(s)"))
        << run.output;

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
    EXPECT_EQ(description->find("controllerStateBytes")->number, 12);
    const JsonValue* editor = description->find("hasEditor");
    ASSERT_TRUE(editor != nullptr && editor->is(JsonValue::Type::Boolean));
    EXPECT_EQ(editor->boolean, c.hasEditor);
    const JsonValue* buses = description->find("buses");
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
        VerdictCase{"silent_right", {"process "}, "SILENT right channel", "", true},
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
        // The controller takes the edit, the processor never does.
        VerdictCase{"processor_ignores_edits",
                    {"panel edit", "panel after restore"},
                    "did not reach the processor",
                    "level L 0.0 dB, R 0.0 dB",
                    false}),
    [](const auto& test) { return std::string(test.param.fixture); });

// Modules with several effect classes: Browse is clicked and its menu
// answered, so these run alone on the desktop (see CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(ClassMenu, CheckVerdicts,
                         ::testing::Values(VerdictCase{"three_effects",
                                                       {},
                                                       "",
                                                       "level L 0.0 dB, R 0.0 dB",
                                                       true,
                                                       0,
                                                       2,
                                                       " A",
                                                       {"Fixture three_effects A",
                                                        "Fixture three_effects B",
                                                        "Fixture three_effects C"}}),
                         [](const auto& test) { return std::string(test.param.fixture); });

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
