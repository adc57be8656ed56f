// check's results: one PASS/FAIL line per step as it happens, or, with --json,
// one JSON object at the end that holds the same steps and the description.
#pragma once

#include "check/plugin_description.h"
#include "host/status_printer.h"

#include <string>
#include <vector>

namespace host {

class CheckReport {
public:
    CheckReport(StatusPrinter& out, bool asJson) : printer(out), json(asJson) {}
    void step(bool passed, const std::string& name, const std::string& detail);
    // Step lines wait while held, so that the description, read once the
    // effect has named the plug-in, comes first.
    void hold() { holding = true; }
    void describe(const PluginDescription& description);
    int failed() const { return failures; }
    // The closing line or the JSON object; the exit status.
    int finish();

private:
    struct Step {
        std::string name;
        bool passed;
        std::string detail;
    };
    static std::string lineOf(const Step& step);
    StatusPrinter& printer;
    const bool json;
    bool holding = false;
    bool described = false;
    std::vector<Step> steps;
    size_t printed = 0; // steps already on the console
    PluginDescription description;
    int failures = 0;
};

} // namespace host
