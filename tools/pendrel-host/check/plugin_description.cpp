// The second look at a module: its factory, the chosen class's component and
// controller, as a host sees them before it starts processing.
#include "check/plugin_description.h"

#include "formats/file_io.h"

#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <windows.h>

#include <cstring>
#include <utility>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace host {

namespace {

using InitDllFn = bool (*)();
using ExitDllFn = bool (*)();
using GetPluginFactoryFn = IPluginFactory* (*)();

// A missing export comes back as null, which describePlugin tests before it calls.
template <class Fn> Fn entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Factory fields are outside input: a plug-in may fill one to the last byte.
template <size_t N> std::string fieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

// Also used for parameter titles, units and value texts, which are String128 too. It stops at 128
// units if no terminator comes first.
std::string busName(const String128& name) {
    std::wstring wide;
    for (size_t i = 0; i < 128 && name[i] != 0; ++i) {
        wide.push_back(static_cast<wchar_t>(name[i]));
    }
    return toUtf8(wide);
}

// The host context handed to the second instance.
class DescribingHost : public Vst::HostApplication {
public:
    tresult PLUGIN_API getName(String128 name) override {
        const char text[] = "Pendrel Host";
        // sizeof counts the closing zero, so 13 units are written for the 12 letters and the name
        // arrives terminated.
        for (size_t i = 0; i < sizeof text; ++i) {
            name[i] = static_cast<char16>(text[i]);
        }
        return kResultOk;
    }
};

// A UTF-16 field of at most `units` units, as UTF-8.
std::string unicodeText(const char16* text, size_t units) {
    std::wstring wide;
    for (size_t i = 0; i < units && text[i] != 0; ++i) {
        wide.push_back(static_cast<wchar_t>(text[i]));
    }
    return toUtf8(wide);
}

// Seeking to the end yields the size as the new position. The stream is left standing there, so
// whoever reads it next has to rewind it first.
long long stateBytes(IPtr<MemoryStream>& stream) {
    int64 end = 0;
    stream->seek(0, IBStream::kIBSeekEnd, &end);
    return end;
}

// Gathers what the factory says of each class, from the richest interface that answers:
// IPluginFactory2 for vendor, version and subcategories, else the plain class info. The Unicode
// info only fills gaps.
void readClasses(IPluginFactory* factory, PluginDescription& description) {
    PFactoryInfo info = {};
    if (factory->getFactoryInfo(&info) == kResultOk) {
        description.factoryVendor = fieldText(info.vendor);
    }
    // Both interfaces are optional; the pointers are null when the factory does not offer them,
    // hence the tests in the loop.
    FUnknownPtr<IPluginFactory2> factory2(factory);
    FUnknownPtr<IPluginFactory3> factory3(factory);
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count && i < 1024; ++i) {
        ClassDescription entry;
        PClassInfo2 info2 = {};
        PClassInfo plain = {};
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            entry.name = fieldText(info2.name);
            entry.category = fieldText(info2.category);
            entry.subCategories = fieldText(info2.subCategories);
            entry.vendor = fieldText(info2.vendor);
            entry.version = fieldText(info2.version);
        } else if (factory->getClassInfo(i, &plain) == kResultOk) {
            entry.name = fieldText(plain.name);
            entry.category = fieldText(plain.category);
        }
        // As Pendrel names a class: where the 8-bit names are empty or
        // missing, the Unicode one.
        PClassInfoW wide = {};
        if (factory3 && factory3->getClassInfoUnicode(i, &wide) == kResultOk) {
            if (entry.name.empty()) {
                entry.name = unicodeText(wide.name, sizeof(wide.name) / sizeof(wide.name[0]));
            }
            // Category and subcategories are taken together, so that both stem from the same
            // record.
            if (entry.category.empty()) {
                entry.category = fieldText(wide.category);
                entry.subCategories = fieldText(wide.subCategories);
            }
        }
        // Added even when no call gave any information: a position in this list is also the
        // factory's class index, and readInstance passes description.chosen back to the factory as
        // such.
        description.classes.push_back(entry);
    }
}

// Picks the class to describe among the audio effects: the first whose name matches, else the
// first of all. With effects A and B and the name B, A is taken provisionally at index 0, then
// replaced by B at index 1. A second B changes nothing, since chosenByName is already set.
void choose(PluginDescription& description) {
    for (size_t i = 0; i < description.classes.size(); ++i) {
        const ClassDescription& entry = description.classes[i];
        if (entry.category != kVstAudioEffectClass) {
            continue;
        }
        // Counted before the choice and without leaving the loop early, because the reports give
        // the total number of effect classes.
        ++description.effectClasses;
        if (entry.name == description.effectName && !description.chosenByName) {
            description.chosen = static_cast<int>(i);
            description.chosenByName = true;
        } else if (description.chosen < 0) {
            description.chosen = static_cast<int>(i);
        }
    }
}

// Lists audio inputs, audio outputs, event inputs and event outputs in that order, at most 64 of
// each. A bus whose info is refused is left out, so the list may be shorter than the plug-in's own
// count.
void readBuses(IComponent* component, PluginDescription& description) {
    for (MediaType type : {MediaTypes::kAudio, MediaTypes::kEvent}) {
        for (BusDirection direction : {BusDirections::kInput, BusDirections::kOutput}) {
            const int32 count = component->getBusCount(type, direction);
            for (int32 i = 0; i < count && i < 64; ++i) {
                BusInfo info = {};
                if (component->getBusInfo(type, direction, i, info) != kResultOk) {
                    continue;
                }
                BusDescription bus;
                bus.input = direction == BusDirections::kInput;
                bus.audio = type == MediaTypes::kAudio;
                bus.main = info.busType == BusTypes::kMain;
                bus.channels = info.channelCount;
                bus.defaultActive = (info.flags & BusInfo::kDefaultActive) != 0;
                bus.name = busName(info.name);
                description.buses.push_back(bus);
            }
        }
    }
}

// Expects an initialised component; the controller may be null. Where neither offers
// IAudioProcessor, latency and tail keep their initial values.
void readProcessor(IComponent* component, IEditController* controller,
                   PluginDescription& description) {
    FUnknownPtr<IAudioProcessor> processor(component);
    if (!processor && controller != nullptr) {
        processor = FUnknownPtr<IAudioProcessor>(controller);
    }
    if (!processor) {
        return;
    }
    // Latency is often known only once the plug-in knows rate and block size,
    // and many plug-ins settle it in setActive.
    ProcessSetup setup = {kRealtime, kSample32, 4096, 48000.0};
    processor->setupProcessing(setup);
    // Latency and tail are asked for while the component is active. It is switched off again below
    // because a component has to be inactive before it is terminated.
    component->setActive(true);
    description.latencySamples = processor->getLatencySamples();
    const uint32 tail = processor->getTailSamples();
    // Widened before it is stored: a tail above 2147483647 samples would turn negative in 32
    // signed bits and be taken for a mark. Infinite becomes -2, which the reports look for.
    description.tailSamples = tail == kInfiniteTail ? -2 : static_cast<long long>(tail);
    component->setActive(false);
}

// More than a user reads: the count says the rest.
constexpr int32 kListedParameters = 1000;

// Relies on description.parameters, which readController sets just before. Entries the controller
// refuses are skipped, so positions in the list need not match parameter indexes; the id
// identifies a parameter.
void readParameters(IEditController* controller, PluginDescription& description) {
    for (int32 i = 0; i < description.parameters && i < kListedParameters; ++i) {
        ParameterInfo info = {};
        if (controller->getParameterInfo(i, info) != kResultOk) {
            continue;
        }
        ParameterDescription parameter;
        parameter.id = info.id;
        parameter.title = busName(info.title);
        parameter.units = busName(info.units);
        parameter.defaultNormalized = info.defaultNormalizedValue;
        // The controller does the conversion, since only it knows the plain range: a normalised
        // 0.5 may stand for 0 dB or 1000 Hz.
        parameter.defaultPlain =
            controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue);
        String128 text = {};
        if (controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text) ==
            kResultOk) {
            parameter.defaultText = busName(text);
        }
        parameter.stepCount = info.stepCount;
        parameter.flags = info.flags;
        description.parameterList.push_back(parameter);
    }
}

// Run after the controller is connected and has received the component's state, so the parameters,
// view and state read here are those of a fully set up pair.
void readController(IEditController* controller, PluginDescription& description) {
    description.parameters = controller->getParameterCount();
    readParameters(controller, description);
    // createView hands over a reference, which owned takes without adding another. The view is
    // only questioned, never attached to a window.
    IPtr<IPlugView> view = owned(controller->createView(ViewType::kEditor));
    description.editorKnown = true;
    // A view that cannot live in a window is nothing Pendrel can show.
    description.viewWithoutWindow =
        view != nullptr && view->isPlatformTypeSupported(kPlatformTypeHWND) != kResultTrue;
    description.hasEditor = view != nullptr && !description.viewWithoutWindow;
    // Released at once, while the controller that made it is still alive and not yet terminated.
    view = nullptr;
    auto stream = owned(new MemoryStream());
    description.controllerStateBytes =
        controller->getState(stream) == kResultOk ? stateBytes(stream) : kStateRefused;
}

// The chosen class made, read and given back.
void readInstance(IPluginFactory* factory, FUnknown* context, PluginDescription& description) {
    const ClassDescription* chosen = description.chosenClass();
    if (chosen == nullptr) {
        return;
    }
    TUID cid = {};
    PClassInfo info = {};
    PClassInfoW wide = {};
    FUnknownPtr<IPluginFactory3> factory3(factory);
    // The class id is fetched again by index because the description does not keep it. The Unicode
    // record serves for a class that the plain call refuses.
    if (factory->getClassInfo(description.chosen, &info) == kResultOk) {
        std::memcpy(cid, info.cid, sizeof(TUID));
    } else if (factory3 && factory3->getClassInfoUnicode(description.chosen, &wide) == kResultOk) {
        std::memcpy(cid, wide.cid, sizeof(TUID));
    } else {
        return;
    }
    void* object = nullptr;
    const tresult created = factory->createInstance(cid, IComponent::iid, &object);
    IPtr<IComponent> component = owned(static_cast<IComponent*>(object));
    // The pointer is tested as well as the result, so a factory that reports success without an
    // object ends here and not in a null call.
    if (created != kResultOk || !component) {
        description.problem = "the class \"" + chosen->name + "\" gives no component";
        return;
    }
    if (component->initialize(context) != kResultOk) {
        description.problem = "the component of \"" + chosen->name + "\" refuses initialize";
        return;
    }
    readBuses(component, description);
    // Kept beyond the size reading: the same stream is handed to the controller further down.
    auto componentState = owned(new MemoryStream());
    description.componentStateBytes = component->getState(componentState) == kResultOk
                                          ? stateBytes(componentState)
                                          : kStateRefused;

    // A plug-in may implement component and controller in one object. Then separate stays false,
    // and the object is neither initialised, connected nor terminated a second time.
    IPtr<IEditController> controller = FUnknownPtr<IEditController>(component);
    bool separate = false;
    TUID controllerId = {};
    if (!controller && component->getControllerClassId(controllerId) == kResultOk) {
        object = nullptr;
        const tresult made = factory->createInstance(controllerId, IEditController::iid, &object);
        controller = owned(static_cast<IEditController*>(object));
        // A controller that cannot be made or initialised is dropped and the rest is still read;
        // parameters and editor then remain unknown. This is not recorded as a problem.
        if (made != kResultOk || (controller && controller->initialize(context) != kResultOk)) {
            controller = nullptr;
        }
        separate = controller != nullptr;
    }
    // Wired as a host wires them: many controllers know their parameters and
    // can make a view only once they are connected to their component.
    IPtr<IConnectionPoint> componentPoint = FUnknownPtr<IConnectionPoint>(component);
    IPtr<IConnectionPoint> controllerPoint;
    if (separate) {
        controllerPoint = FUnknownPtr<IConnectionPoint>(controller);
    }
    // Both sides must offer a connection point; with a single object controllerPoint stays null
    // and nothing is wired.
    const bool connected = componentPoint && controllerPoint;
    if (connected) {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    if (controller && description.componentStateBytes >= 0) {
        // Rewound because stateBytes left the stream at its end, where the controller would find
        // nothing to read.
        componentState->seek(0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(componentState);
    }
    if (controller) {
        readController(controller, description);
    }
    readProcessor(component, controller, description);
    // Given back in the order plug-ins expect: disconnected, the connection
    // points released, the controller terminated and released, then the
    // component.
    if (connected) {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    componentPoint = nullptr;
    controllerPoint = nullptr;
    // Only a controller of its own is terminated here; for a combined object the component's
    // terminate below does it for both.
    if (separate) {
        controller->terminate();
    }
    controller = nullptr;
    component->terminate();
    component = nullptr;
}

} // namespace

// Rules out instruments and anything with "Generator" in its subcategories, such as
// "Fx|Generator". After that the buses decide, and an empty bus list does not count against the
// plug-in.
bool PluginDescription::isEffect() const {
    const ClassDescription* entry = chosenClass();
    if (isInstrument() ||
        (entry != nullptr && entry->subCategories.find("Generator") != std::string::npos)) {
        return false;
    }
    // Known buses without an audio input: nothing the output could follow.
    return buses.empty() || audioBuses(true) > 0;
}

// One of the two flags is enough to make a parameter not editable.
bool ParameterDescription::editable() const {
    return (flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden)) == 0;
}

// Names come in the order of the table, whatever the bits' values; a bit without an entry is
// passed over. A parameter with kCanAutomate and kIsList gives "automatable" and "list".
std::vector<std::string> ParameterDescription::flagNames() const {
    const std::pair<int, const char*> known[] = {
        {ParameterInfo::kCanAutomate, "automatable"},
        {ParameterInfo::kIsReadOnly, "read-only"},
        {ParameterInfo::kIsWrapAround, "wrap-around"},
        {ParameterInfo::kIsList, "list"},
        {ParameterInfo::kIsHidden, "hidden"},
        {ParameterInfo::kIsProgramChange, "program change"},
        {ParameterInfo::kIsBypass, "bypass"}};
    std::vector<std::string> names;
    for (const auto& flag : known) {
        if ((flags & flag.first) != 0) {
            names.push_back(flag.second);
        }
    }
    return names;
}

int PluginDescription::editableParameters() const {
    int count = 0;
    for (const ParameterDescription& parameter : parameterList) {
        count += parameter.editable() ? 1 : 0;
    }
    return count;
}

// Gives quoted names parted by commas, for example: "Echo", "Piano" (instrument). The remark rests
// on the subcategories alone, since buses are read for the chosen class only.
std::string PluginDescription::effectClassList() const {
    std::string text;
    for (const ClassDescription& entry : classes) {
        if (entry.category == kVstAudioEffectClass) {
            text += (text.empty() ? "\"" : ", \"") + entry.name + "\"" +
                    (instrumentBySubCategories(entry.subCategories) ? " (instrument)" : "");
        }
    }
    return text;
}

// The declared subcategories are enough by themselves; the buses are consulted only when those do
// not say so.
bool PluginDescription::isInstrument() const {
    const ClassDescription* entry = chosenClass();
    if (entry != nullptr && instrumentBySubCategories(entry->subCategories)) {
        return true;
    }
    // Notes in and no audio in, whatever the class is called.
    bool eventInput = false;
    for (const BusDescription& bus : buses) {
        eventInput = eventInput || (!bus.audio && bus.input);
    }
    return eventInput && audioBuses(true) == 0;
}

namespace {
// Compares whole parts between the '|' signs, so "Instrument" is found in "Instrument|Synth" but
// not in "Instruments". There the first part spans 0 to 10 and the next starts at 11. After the
// last part start becomes size + 1, which ends the loop.
bool namesPart(const std::string& subCategories, const char* wanted) {
    size_t start = 0;
    while (start <= subCategories.size()) {
        size_t end = subCategories.find('|', start);
        if (end == std::string::npos) {
            end = subCategories.size();
        }
        if (subCategories.compare(start, end - start, wanted) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}
} // namespace

// "Fx" outweighs "Instrument": "Instrument|Synth" is an instrument, "Fx|Instrument" is not.
bool instrumentBySubCategories(const std::string& subCategories) {
    return namesPart(subCategories, "Instrument") && !namesPart(subCategories, "Fx");
}

// Counts main and aux buses alike, so a side-chain input alone makes audioBuses(true) 1.
int PluginDescription::audioBuses(bool input) const {
    int count = 0;
    for (const BusDescription& bus : buses) {
        count += bus.audio && bus.input == input ? 1 : 0;
    }
    return count;
}

// Loads the module, reads it and lets it go again. It always returns a description; when a step
// fails, the fields filled so far remain and problem holds the reason.
PluginDescription describePlugin(const std::wstring& path, const std::string& effectName) {
    PluginDescription description;
    description.modulePath = path;
    description.effectName = effectName;
    // A bundle folder is read where Pendrel reads it: its binary, with the
    // libraries beside that binary found first.
    const std::wstring binary = bundleBinary(path);
    // A module Pendrel holds is initialised already: InitDll and ExitDll are
    // its to call, not ours.
    const bool ownsInit = GetModuleHandleW(binary.c_str()) == nullptr;
    HMODULE module = LoadLibraryExW(binary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        description.problem = "not a library Windows can load: " + lastErrorText(GetLastError());
        return description;
    }
    auto initDll = entryPoint<InitDllFn>(module, "InitDll");
    auto exitDll = entryPoint<ExitDllFn>(module, "ExitDll");
    auto getFactory = entryPoint<GetPluginFactoryFn>(module, "GetPluginFactory");
    bool initialised = true;
    // A module without InitDll counts as initialised, and so does one that was already loaded.
    if (ownsInit && initDll != nullptr) {
        initialised = initDll();
    }
    if (!initialised) {
        description.problem = "InitDll failed";
    } else if (getFactory == nullptr) {
        description.problem = "no GetPluginFactory export: not a VST 3 module";
    } else {
        // The factory pointer lives only in this block, so it is released before ExitDll and
        // FreeLibrary; its code lies in the module, and a later release would call into memory
        // already unloaded.
        IPtr<IPluginFactory> factory = owned(getFactory());
        if (!factory) {
            description.problem = "GetPluginFactory gave no factory";
        } else {
            readClasses(factory, description);
            choose(description);
            if (description.effectClasses == 0) {
                description.problem = "no class of category \"Audio Module Class\"";
            } else {
                // Declared outside readInstance so that the host context outlives the component
                // and controller that were initialised with it.
                auto context = owned(new DescribingHost());
                readInstance(factory, context, description);
            }
        }
    }
    // ExitDll is the counterpart of a successful InitDll and is therefore left out after a failed
    // one.
    if (ownsInit && initialised && exitDll != nullptr) {
        exitDll();
    }
    // Undoes the one LoadLibraryExW above. Windows counts references, so a module Pendrel holds
    // stays loaded.
    FreeLibrary(module);
    return description;
}

} // namespace host
