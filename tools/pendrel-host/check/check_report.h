// check's results: one line per step as it happens (PASS, WARN, N/A or FAIL),
// or, with --json, one JSON object at the end that holds the same steps and
// the description; and the plug-in's one verdict, printed last.
#pragma once

#include "check/audio_verdict.h"
#include "check/plugin_description.h"
#include "host/status_printer.h"

#include <string>
#include <vector>

namespace host {

class CheckReport {
public:
    CheckReport(StatusPrinter& out, bool asJson) : printer(out), json(asJson) {}
    ~CheckReport();
    CheckReport(const CheckReport&) = delete;
    CheckReport& operator=(const CheckReport&) = delete;

    void step(bool passed, const std::string& name, const std::string& detail);
    void step(const Verdict& verdict, const std::string& name);
    // The step about to run: a fault that ends the process is reported in it.
    // Catches such faults from the first call on.
    void begin(const std::string& name);
    // The plug-in crashed in this step (Pendrel switched it off).
    void crashed(const std::string& name, const std::string& why);
    // Step lines wait while held, so that the description, read once the
    // effect has named the plug-in, comes first.
    void hold() { holding = true; }
    void describe(const PluginDescription& description);
    void setStrict(bool value) { strict = value; }
    int failed() const { return failures; }
    // The closing lines or the JSON object; the exit status.
    int finish();
    // From the fault filter: everything so far and the verdict, now.
    void finishAfterFault(unsigned long code);

private:
    struct Step {
        std::string name;
        bool passed;
        std::string detail;
        bool warning = false;
        bool applicable = true;
    };
    struct Outcome {
        std::string verdict; // pass, warn, fail, instrument, crash
        std::string step;    // the step that decided it, when one did
        std::string reason;
    };
    static std::string lineOf(const Step& step);
    Outcome outcome() const;
    void flushSteps();
    StatusPrinter& printer;
    const bool json;
    bool holding = false;
    bool described = false;
    bool strict = false;
    bool guarding = false;
    std::vector<Step> steps;
    size_t printed = 0; // steps already on the console
    PluginDescription description;
    int failures = 0;
    std::string current;
    std::string crashStep, crashReason;
};

} // namespace host
