// The description as check prints it: aligned text lines, or one JSON object.
#include "formats/file_io.h"
#include "formats/json_writer.h"
#include "check/plugin_description.h"

#include <cstdio>
#include <utility>

namespace host {

namespace {

// A negative value means nothing was read, while zero is a real answer: 0 gives "0 samples" and -1
// gives "unknown".
std::string count(long long value, const char* unit) {
    return value < 0 ? "unknown" : std::to_string(value) + " " + unit;
}

// The refusal mark is tested before count sees the value, so that a plug-in that declined getState
// is told apart from a state that was not asked for.
std::string stateText(long long bytes) {
    return bytes == kStateRefused ? "refused by getState" : count(bytes, "bytes");
}

// readProcessor stores -2 for VST 3's infinite tail. It has to be caught here, because count would
// turn it into "unknown" like other negative values.
std::string tailText(long long samples) {
    return samples == -2 ? "infinite" : count(samples, "samples");
}

// Builds one bus entry for the "buses" line. A stereo main input named "In" that is on by default
// reads: audio in main "In" 2 ch, active.
std::string busText(const BusDescription& bus) {
    std::string text = std::string(bus.audio ? "audio " : "event ") + (bus.input ? "in " : "out ") +
                       (bus.main ? "main" : "aux");
    text +=
        " \"" + bus.name + "\" " + std::to_string(bus.channels) + (bus.audio ? " ch" : " MIDI ch");
    return text + (bus.defaultActive ? ", active" : ", inactive");
}

// editorKnown is tested first because hasEditor and viewWithoutWindow are set only when a
// controller was read; without one, "none" would claim something that was not observed.
std::string editorText(const PluginDescription& d) {
    if (!d.editorKnown) {
        return "unknown (no controller)";
    }
    if (d.hasEditor) {
        return "yes, createView gives a view";
    }
    return d.viewWithoutWindow ? "none Pendrel can show: the view does not take HWND"
                               : "none, createView gives no view";
}

// Dereferences the chosen class without a test, so it may be called only when chosenClass() is not
// null. With one effect among three classes the text runs: "Name", 1 effect class of 3 in the
// module.
std::string chosenText(const PluginDescription& d) {
    const ClassDescription* chosen = d.chosenClass();
    std::string text = "\"" + chosen->name + "\", " + std::to_string(d.effectClasses) +
                       " effect class" + (d.effectClasses == 1 ? "" : "es") + " of " +
                       std::to_string(d.classes.size()) + " in the module";
    // A match by name is worth a remark only when there were other effect classes to choose from.
    // The two branches below cover the fallback to the first effect class: no name was given to
    // look for, or no class bears it.
    if (d.chosenByName) {
        text += d.effectClasses > 1 ? ", the one Pendrel loaded" : "";
    } else if (d.effectName.empty()) {
        text += ", the first (Pendrel loaded none)";
    } else {
        text += ", the first (none is named \"" + d.effectName + "\")";
    }
    return text;
}

std::string parameterText(const ParameterDescription& p) {
    char numbers[96];
    // %g prints at most six significant digits, so two doubles and the fixed words stay well
    // inside the 96 bytes, even with three-digit exponents.
    std::snprintf(numbers, sizeof numbers, "default %g (normalised %g)", p.defaultPlain,
                  p.defaultNormalized);
    std::string text = "id " + std::to_string(p.id) + " \"" + p.title + "\"" +
                       (p.units.empty() ? "" : " [" + p.units + "]") + ", " + numbers;
    if (!p.defaultText.empty()) {
        text += " shown as \"" + p.defaultText + "\"";
    }
    // In VST 3 a stepCount of 0 marks a continuous parameter, so nothing is added for it. The
    // number is one less than the count of values: 3 steps means four positions.
    if (p.stepCount > 0) {
        text += ", " + std::to_string(p.stepCount) + " steps";
    }
    for (const std::string& flag : p.flagNames()) {
        text += ", " + flag;
    }
    return text;
}

} // namespace

// Lines come in a fixed order with the label padded to twelve columns. A module without a chosen
// class gets only its path and, if set, the problem.
std::vector<std::string> descriptionLines(const PluginDescription& d) {
    std::vector<std::string> lines;
    lines.push_back("module      " + toUtf8(d.modulePath));
    if (d.chosenClass() != nullptr) {
        const ClassDescription& chosen = *d.chosenClass();
        lines.push_back("class       " + chosenText(d));
        if (d.effectClasses > 1) {
            lines.push_back("effects     " + d.effectClassList());
        }
        // The class's own vendor wins; the factory's stands in when it is empty, as it is for a
        // class known only through the plain class info, which has no vendor field.
        const std::string vendor = chosen.vendor.empty() ? d.factoryVendor : chosen.vendor;
        lines.push_back("vendor      " + (vendor.empty() ? "unknown" : vendor) + ", version " +
                        (chosen.version.empty() ? "unknown" : chosen.version) +
                        (chosen.subCategories.empty() ? "" : ", " + chosen.subCategories));
    }
    // Must stay ahead of the early return below, or a module that could not be loaded would be
    // listed without its reason.
    if (!d.problem.empty()) {
        lines.push_back("unreadable  " + d.problem);
    }
    if (d.chosenClass() == nullptr) {
        return lines;
    }
    // The count leads and each bus follows after a semicolon, so a plug-in without buses still
    // gives a line: "0".
    std::string buses = std::to_string(d.buses.size());
    for (const BusDescription& bus : d.buses) {
        buses += "; " + busText(bus);
    }
    lines.push_back("buses       " + buses);
    lines.push_back("parameters  " +
                    (d.parameters < 0 ? "unknown"
                                      : std::to_string(d.parameters) + ", " +
                                            std::to_string(d.editableParameters()) + " editable"));
    for (const ParameterDescription& parameter : d.parameterList) {
        lines.push_back("            " + parameterText(parameter));
    }
    lines.push_back("latency     " + count(d.latencySamples, "samples") + ", tail " +
                    tailText(d.tailSamples));
    lines.push_back("editor      " + editorText(d));
    lines.push_back("state       component " + stateText(d.componentStateBytes) + ", controller " +
                    stateText(d.controllerStateBytes) + "; Pendrel's chunk " +
                    count(d.stateChunkBytes, "bytes"));
    return lines;
}

// Writes one complete object. The keys are the same for every plug-in: what could not be read
// appears as null or as an empty string or array, so a reader need not test whether a key exists.
void writeDescription(JsonWriter& json, const PluginDescription& d) {
    // Keeps the negative marks used inside the description from reaching the JSON as if they were
    // measured numbers.
    auto numberOrNull = [&](const char* name, long long value) {
        json.key(name);
        if (value < 0) {
            json.null();
        } else {
            json.number(value);
        }
    };
    json.beginObject();
    json.key("module").string(toUtf8(d.modulePath));
    json.key("problem").string(d.problem);
    json.key("effectName").string(d.effectName);
    json.key("factoryVendor").string(d.factoryVendor);
    // Lists the classes of all categories, in factory order; effectClasses below counts just the
    // audio effects among them.
    json.key("classes").beginArray();
    for (const ClassDescription& entry : d.classes) {
        json.beginObject();
        json.key("name").string(entry.name);
        json.key("category").string(entry.category);
        json.key("subCategories").string(entry.subCategories);
        json.key("vendor").string(entry.vendor);
        json.key("version").string(entry.version);
        json.endObject();
    }
    json.endArray();
    json.key("effectClasses").number(d.effectClasses);
    json.key("chosenClass");
    // Null says that no class was chosen, which an empty string could not, since a class may have
    // an empty name.
    if (d.chosenClass() != nullptr) {
        json.string(d.chosenClass()->name);
    } else {
        json.null();
    }
    json.key("chosenByName").boolean(d.chosenByName);
    json.key("isEffect").boolean(d.isEffect());
    json.key("buses").beginArray();
    for (const BusDescription& bus : d.buses) {
        json.beginObject();
        json.key("media").string(bus.audio ? "audio" : "event");
        json.key("direction").string(bus.input ? "input" : "output");
        json.key("type").string(bus.main ? "main" : "aux");
        json.key("name").string(bus.name);
        json.key("channels").number(bus.channels);
        json.key("defaultActive").boolean(bus.defaultActive);
        json.endObject();
    }
    json.endArray();
    numberOrNull("parameters", d.parameters);
    json.key("parameterList").beginArray();
    for (const ParameterDescription& parameter : d.parameterList) {
        json.beginObject();
        json.key("id").number(static_cast<long long>(parameter.id));
        json.key("title").string(parameter.title);
        json.key("units").string(parameter.units);
        json.key("default").real(parameter.defaultPlain);
        json.key("defaultNormalized").real(parameter.defaultNormalized);
        json.key("defaultText").string(parameter.defaultText);
        json.key("stepCount").number(parameter.stepCount);
        json.key("editable").boolean(parameter.editable());
        json.key("flags").beginArray();
        for (const std::string& flag : parameter.flagNames()) {
            json.string(flag);
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    numberOrNull("latencySamples", d.latencySamples);
    json.key("tailSamples");
    // The order matters as in tailText: -2 is negative too and would come out as null if the next
    // test ran first.
    if (d.tailSamples == -2) {
        json.string("infinite");
    } else if (d.tailSamples < 0) {
        json.null();
    } else {
        json.number(d.tailSamples);
    }
    json.key("hasEditor");
    // Without a controller the answer is null, not false: false is kept for a plug-in that was
    // asked for a view and gave none that fits a window.
    if (d.editorKnown) {
        json.boolean(d.hasEditor);
    } else {
        json.null();
    }
    // A refused getState is "refused"; a state never asked for is null.
    for (const auto& state : {std::make_pair("componentStateBytes", d.componentStateBytes),
                              std::make_pair("controllerStateBytes", d.controllerStateBytes)}) {
        if (state.second == kStateRefused) {
            json.key(state.first).string("refused");
        } else {
            numberOrNull(state.first, state.second);
        }
    }
    numberOrNull("stateChunkBytes", d.stateChunkBytes);
    json.endObject();
}

} // namespace host
