#include "check/check_report.h"

#include "commands.h"
#include "formats/json_writer.h"

namespace host {

std::string CheckReport::lineOf(const Step& step) {
    return std::string(step.passed ? "PASS  " : "FAIL  ") + step.name +
           (step.detail.empty() ? "" : ": " + step.detail);
}

void CheckReport::step(bool passed, const std::string& name, const std::string& detail) {
    failures += passed ? 0 : 1;
    steps.push_back({name, passed, detail});
    if (!json && !holding) {
        printer.line(lineOf(steps.back()));
        printed = steps.size();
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
    holding = false;
    for (; printed < steps.size(); ++printed) {
        printer.line(lineOf(steps[printed]));
    }
}

int CheckReport::finish() {
    const int status = failures == 0 ? 0 : kExitFailure;
    if (!json) {
        holding = false;
        for (; printed < steps.size(); ++printed) {
            printer.line(lineOf(steps[printed]));
        }
        printer.line(failures == 0 ? "check passed"
                                   : "check failed: " + std::to_string(failures) + " step(s)");
        return status;
    }
    JsonWriter out;
    out.beginObject();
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
        out.key("text").string(step.detail);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    printer.line(out.text());
    return status;
}

} // namespace host
