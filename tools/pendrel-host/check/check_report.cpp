/*
 * Collects the results of check's steps and turns them into printed lines or one JSON object, a
 * verdict and an exit status. Each step is stored as it arrives; in text mode it is printed at
 * once, or held until the description or the end releases it. The first begin() also hooks the
 * process's unhandled-exception filter, so a fault still ends in a finished report that names the
 * step last begun. That path reaches the report through a file-level pointer, which the destructor
 * clears.
 */
#include "check/check_report.h"

#include "commands.h"
#include "formats/json_writer.h"

#include <windows.h>

#include <cstdio>

namespace host {

namespace {

// The report a fault anywhere in the process is told to; check runs one.
CheckReport* faultReport = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// Runs inside the faulting process and does not return to the faulting code: the report is
// finished, then the process ended.
LONG WINAPI reportFault(EXCEPTION_POINTERS* fault) {
    CheckReport* report = faultReport;
    faultReport = nullptr; // a fault while reporting ends the process plainly
    if (report != nullptr) {
        report->finishAfterFault(fault->ExceptionRecord->ExceptionCode);
    }
    // TerminateProcess does not flush the C streams, so buffered report text would be lost without
    // this.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitFailure);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::string hex(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

} // namespace

// Only a report that installed the filter puts the previous one back; one that never began leaves
// the process's filter alone.
CheckReport::~CheckReport() {
    if (guarding) {
        faultReport = nullptr;
        SetUnhandledExceptionFilter(previousFilter);
    }
}

// A failure outranks a warning, and a warning outranks "not applicable": a failed step with a
// warning reads FAIL.
std::string CheckReport::lineOf(const Step& step) {
    const char* mark = !step.passed       ? "FAIL  "
                       : step.warning     ? "WARN  "
                       : !step.applicable ? "N/A   "
                                          : "PASS  ";
    return mark + step.name + (step.detail.empty() ? "" : ": " + step.detail);
}

void CheckReport::begin(const std::string& name) {
    current = name;
    // Hooked once: a second call would save reportFault itself as the previous filter, and the
    // destructor would then reinstate it.
    if (!guarding) {
        guarding = true;
        faultReport = this;
        previousFilter = SetUnhandledExceptionFilter(reportFault);
    }
}

void CheckReport::step(bool passed, const std::string& name, const std::string& detail) {
    Verdict verdict;
    verdict.passed = passed;
    verdict.detail = detail;
    step(verdict, name);
}

void CheckReport::step(const Verdict& verdict, const std::string& name) {
    failures += verdict.passed ? 0 : 1;
    steps.push_back({name, verdict.passed, verdict.detail, verdict.warning, verdict.applicable});
    if (!json && !holding) {
        flushSteps();
    }
}

// The first crash told is kept; later ones are ignored. It adds no step and no failure count, but
// it decides the verdict.
void CheckReport::crashed(const std::string& name, const std::string& why) {
    if (crashStep.empty()) {
        crashStep = name;
        crashReason = why;
    }
}

// `printed` lives across calls, so a step is printed once however often this runs.
void CheckReport::flushSteps() {
    for (; printed < steps.size(); ++printed) {
        printer.line(lineOf(steps[printed]));
    }
}

void CheckReport::describe(const PluginDescription& read) {
    description = read;
    described = true;
    if (json) {
        return;
    }
    for (const std::string& line : descriptionLines(description)) {
        printer.line(line);
    }
    // Steps held so far come out below the description; later ones print as they arrive.
    holding = false;
    flushSteps();
}

// Precedence is crash, first failed step, instrument, first warning, pass. An instrument with a
// warning therefore stays "instrument", even when strict.
CheckReport::Outcome CheckReport::outcome() const {
    if (!crashStep.empty()) {
        return {"crash", crashStep, crashReason};
    }
    for (const Step& step : steps) {
        if (!step.passed) {
            return {"fail", step.name, step.detail};
        }
    }
    if (described && description.isInstrument()) {
        return {"instrument", "",
                "it needs notes, which check does not play: its sound is not judged"};
    }
    for (const Step& step : steps) {
        if (step.warning) {
            return {strict ? "fail" : "warn", step.name, step.detail};
        }
    }
    return {"pass", "", ""};
}

int CheckReport::finish() {
    const Outcome result = outcome();
    // "instrument" is not among the good verdicts, so it exits with kExitFailure even when no step
    // failed.
    const bool good = result.verdict == "pass" || result.verdict == "warn";
    const int status = good ? 0 : kExitFailure;
    if (!json) {
        holding = false;
        flushSteps();
        printer.line(failures == 0 ? "check passed"
                                   : "check failed: " + std::to_string(failures) + " step(s)");
        std::string line = "verdict: " + result.verdict;
        if (!result.step.empty()) {
            line += result.verdict == "crash" ? " in " + result.step + ": " + result.reason
                                              : " (" + result.step + "): " + result.reason;
        } else if (!result.reason.empty()) {
            line += ": " + result.reason;
        }
        printer.line(line);
        return status;
    }
    JsonWriter out;
    out.beginObject();
    out.key("verdict").string(result.verdict);
    out.key("verdictStep").string(result.step);
    out.key("verdictReason").string(result.reason);
    out.key("passed").boolean(failures == 0);
    out.key("failed").number(failures);
    out.key("description");
    if (described) {
        writeDescription(out, description);
    } else {
        out.null();
    }
    out.key("steps").beginArray();
    for (const Step& step : steps) {
        out.beginObject();
        out.key("name").string(step.name);
        out.key("passed").boolean(step.passed);
        out.key("warning").boolean(step.warning);
        out.key("applicable").boolean(step.applicable);
        out.key("text").string(step.detail);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    printer.line(out.text());
    return status;
}

void CheckReport::finishAfterFault(unsigned long code) {
    const std::string step = current.empty() ? "the start" : current;
    // Emptied so that crashed() accepts this fault over a crash told earlier.
    crashStep.clear();
    crashed(step, "the process faulted (exception " + hex(code) +
                      ") in a call the reference host made itself");
    Verdict fault;
    fault.passed = false;
    fault.detail = "CRASHED: exception " + hex(code);
    // The local `step` hides the method, hence `this->`.
    this->step(fault, step);
    finish();
}

} // namespace host
