// What check tells about a plug-in before its steps: read partly through
// Pendrel (the effect's name, its state chunk) and partly by loading the module
// once more here, since the effect contract says nothing about classes, buses,
// parameters, latency or the editor.
#pragma once

#include <string>
#include <vector>

namespace host {

class JsonWriter;

struct ClassDescription {
    std::string name;
    std::string category;
    std::string subCategories; // empty when the factory offers no PClassInfo2
    std::string vendor;
    std::string version;
};

struct BusDescription {
    bool input = true;
    bool audio = true; // else an event bus
    bool main = true;  // else aux (a side-chain, for instance)
    int channels = 0;
    bool defaultActive = false;
    std::string name;
};

struct ParameterDescription {
    unsigned id = 0;
    std::string title;
    std::string units;
    double defaultNormalized = 0.0;
    double defaultPlain = 0.0;
    std::string defaultText; // the controller's text for the default
    int stepCount = 0;
    int flags = 0; // ParameterInfo::ParameterFlags
    bool editable() const;
    std::vector<std::string> flagNames() const;
};

// getState answered with a failure.
constexpr long long kStateRefused = -2;

// -1 in a number and `editorKnown` false mean the value could not be read.
struct PluginDescription {
    std::wstring modulePath;
    std::string problem; // why the module could not be read; empty when it could

    std::string factoryVendor;
    std::vector<ClassDescription> classes;
    int effectClasses = 0;
    int chosen = -1;           // index into `classes`
    bool chosenByName = false; // matched the name Pendrel reports

    std::vector<BusDescription> buses;
    int parameters = -1;
    std::vector<ParameterDescription> parameterList;
    long long latencySamples = -1;
    long long tailSamples = -1; // kInfiniteTail shows as -2
    bool editorKnown = false;
    bool hasEditor = false;             // a view that takes an HWND parent
    bool viewWithoutWindow = false;     // a view, but not for HWND
    long long componentStateBytes = -1; // or kStateRefused
    long long controllerStateBytes = -1;

    // Through Pendrel.
    std::string effectName;
    long long stateChunkBytes = -1;

    const ClassDescription* chosenClass() const {
        return chosen >= 0 ? &classes[static_cast<size_t>(chosen)] : nullptr;
    }
    // An effect works on its input; an instrument or a generator may not.
    bool isEffect() const;
    // It needs notes, and Pendrel gives none: its subcategories say so
    // (instrumentBySubCategories), or it takes events and no audio.
    bool isInstrument() const;
    int audioBuses(bool input) const;
    int editableParameters() const;
    // The module's effect classes as --class takes them, in the factory's
    // order, quoted and separated by commas; an instrument says so.
    std::string effectClassList() const;
};

// Whether a class's '|'-separated subcategories make it an instrument: they
// name "Instrument" and not "Fx" ("Fx|Instrument" is an effect that may also
// be loaded as an instrument).
bool instrumentBySubCategories(const std::string& subCategories);

// Reads the module at `path` on the calling (window) thread and gives every
// object back before it returns. The effect class is the one named
// `effectName`, or else the module's first effect class.
PluginDescription describePlugin(const std::wstring& path, const std::string& effectName);

// One line per item, for check's text output.
std::vector<std::string> descriptionLines(const PluginDescription& description);
void writeDescription(JsonWriter& json, const PluginDescription& description);

} // namespace host
