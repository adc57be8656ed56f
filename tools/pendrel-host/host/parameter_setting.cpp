/*
 * Makes a new effect chunk out of an old one with some parameters changed. setParameters splits
 * the chunk, loads the module, builds a component and controller pair, restores both states, lets
 * apply set the requests, then saves both sides and joins them behind the old header. Changes
 * carries the values to the processor, while the controller is told directly. Failures travel up
 * as one error text, and a chunk is returned only when the whole path succeeds. Teardown order
 * matters: the instance goes first, then the factory, then ExitDll and FreeLibrary, since the
 * objects' code lives in the module.
 */
#include "host/parameter_setting.h"

#include "formats/file_io.h"
#include "host/silent_block.h"

#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace host {

namespace {

using GetPluginFactoryFn = IPluginFactory* (*)();
using EntryFn = bool (*)();

// Null when the module lacks the export; setParameters tests each pointer before it calls through
// it.
template <class Fn> Fn entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The effect's chunk: a 1300-byte header, the component's and the
// controller's state, and a trailer "PNDL", version, two CRC-32C, two lengths.
constexpr size_t kHeaderBytes = 1300;
// Tag 4, version 4, two checksums of 4 and two lengths of 8 make 32; version 1 lacks the
// checksums, hence 24.
constexpr size_t kTrailerBytes = 32;

// Builds the number byte by byte, so neither alignment nor the machine's byte order matters: 02 01
// reads as 0x0102. At most 8 bytes fit the result.
uint64_t getLe(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return value;
}

// The inverse of getLe, lowest byte first: putLe(out, 2, 4) appends 02 00 00 00.
void putLe(std::vector<unsigned char>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Bitwise CRC-32C in its reflected form, lowest bit first, with the start value and the result
// inverted. An empty state gives 0, so it needs no special case in joinChunk.
uint32_t crc32c(const std::vector<unsigned char>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask: all ones when the low bit is set, zero otherwise, so
            // the polynomial is mixed in only for a set bit.
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Tries each trailer layout against the end of the chunk. The outputs are assigned only once tag,
// version and lengths agree, so a false return leaves them as they were.
bool splitChunk(const std::vector<unsigned char>& chunk, std::vector<unsigned char>& component,
                std::vector<unsigned char>& controller) {
    // 1324 bytes is the least possible: the header and a version 1 trailer around two empty
    // states.
    if (chunk.size() < kHeaderBytes + 24) {
        return false;
    }
    const unsigned char* end = chunk.data() + chunk.size();
    // Version 2 (what saves write) or version 1 (24 bytes, no checksums).
    for (const size_t trailer : {kTrailerBytes, size_t{24}}) {
        // Chunks of 1324 to 1331 bytes pass the first check but are too short for a 32-byte
        // trailer; they go on to the 24-byte one.
        if (chunk.size() < kHeaderBytes + trailer) {
            continue;
        }
        const unsigned char* t = end - trailer;
        const uint32_t version = static_cast<uint32_t>(getLe(t + 4, 4));
        if (std::memcmp(t, "PNDL", 4) != 0 || version != (trailer == kTrailerBytes ? 2u : 1u)) {
            continue;
        }
        // The two lengths are the last 16 bytes in both versions, so the same offsets from the
        // trailer's end serve either.
        const uint64_t c = getLe(t + trailer - 16, 8), e = getLe(t + trailer - 8, 8);
        // For example, states of 100 and 50 bytes in version 2 need a chunk of 1300 + 100 + 50 +
        // 32 = 1482 bytes; another size rejects this layout.
        if (kHeaderBytes + c + e + trailer != chunk.size()) {
            continue;
        }
        const auto first = chunk.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes);
        component.assign(first, first + static_cast<std::ptrdiff_t>(c));
        controller.assign(first + static_cast<std::ptrdiff_t>(c),
                          first + static_cast<std::ptrdiff_t>(c + e));
        return true;
    }
    return false;
}

// Writes version 2 even when the old chunk was version 1. `old` must hold at least the 1300 header
// bytes, which setParameters knows from a successful splitChunk.
std::vector<unsigned char> joinChunk(const std::vector<unsigned char>& old,
                                     const std::vector<unsigned char>& component,
                                     const std::vector<unsigned char>& controller) {
    std::vector<unsigned char> chunk(old.begin(), old.begin() + kHeaderBytes);
    chunk.insert(chunk.end(), component.begin(), component.end());
    chunk.insert(chunk.end(), controller.begin(), controller.end());
    chunk.insert(chunk.end(), {'P', 'N', 'D', 'L'});
    putLe(chunk, 2, 4);
    putLe(chunk, crc32c(component), 4);
    putLe(chunk, crc32c(controller), 4);
    putLe(chunk, component.size(), 8);
    putLe(chunk, controller.size(), 8);
    return chunk;
}

// The stream holds one reference, owned by the returned pointer. No write is made for an empty
// state, whose data pointer may be null.
IPtr<MemoryStream> streamOf(const std::vector<unsigned char>& bytes) {
    auto stream = owned(new MemoryStream());
    int32 written = 0;
    if (!bytes.empty()) {
        stream->write(const_cast<unsigned char*>(bytes.data()), static_cast<int32>(bytes.size()),
                      &written);
    }
    // Writing leaves the position at the end; without the rewind a plug-in's setState would read
    // nothing.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// Takes the size from a seek to the end, and leaves the stream there. The bytes are copied, so
// they outlive the stream; a stream without a buffer gives an empty vector.
std::vector<unsigned char> bytesOf(IPtr<MemoryStream>& stream) {
    int64 end = 0;
    stream->seek(0, IBStream::kIBSeekEnd, &end);
    const auto* data = reinterpret_cast<const unsigned char*>(stream->getData());
    return data != nullptr ? std::vector<unsigned char>(data, data + end)
                           : std::vector<unsigned char>();
}

// One value at offset 0 for each parameter: the processor takes them with a
// short block of silence (SilentBlock).
class OnePointQueue : public IParamValueQueue {
public:
    OnePointQueue(ParamID parameter, ParamValue normalized) : id(parameter), value(normalized) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& point) override {
        if (index != 0) {
            return kInvalidArgument;
        }
        sampleOffset = 0;
        point = value;
        return kResultOk;
    }
    // Read-only for the processor: the one point is fixed when the queue is made.
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    // Hands out the pointer without counting, which fits the constant addRef and release below.
    tresult PLUGIN_API queryInterface(const TUID asked, void** object) override {
        if (FUnknownPrivate::iidEqual(asked, IParamValueQueue::iid) ||
            FUnknownPrivate::iidEqual(asked, FUnknown::iid)) {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // lives on the stack of its user
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParamID id;
    ParamValue value;
};

// The whole set of changes for one processing call. getParameterData gives out pointers into the
// vector, so `queues` must not grow while a processor may hold one; apply fills it completely
// before it runs the block.
class Changes : public IParameterChanges {
public:
    std::vector<OnePointQueue> queues;
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)]
                                                         : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override {
        return nullptr;
    }
    tresult PLUGIN_API queryInterface(const TUID asked, void** object) override {
        if (FUnknownPrivate::iidEqual(asked, IParameterChanges::iid) ||
            FUnknownPrivate::iidEqual(asked, FUnknown::iid)) {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The count is constant because the object belongs to apply's stack frame; a plug-in's release
    // must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Stops at the terminator or after 128 characters, so an unterminated string from a plug-in is not
// read past its array.
std::string text(const String128& value) {
    std::wstring wide;
    for (size_t i = 0; i < 128 && value[i] != 0; ++i) {
        wide.push_back(static_cast<wchar_t>(value[i]));
    }
    return toUtf8(wide);
}

// The component and controller of one class, initialised and wired, given
// back when it goes in the order plug-ins expect: disconnected, the
// connection points released, the controller terminated and released, then
// the component.
struct Instance {
    IPtr<IComponent> component;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentPoint, controllerPoint;
    // True only when the controller is an object of its own whose initialize succeeded. When the
    // component is its own controller this stays false, so that the one object is terminated once,
    // not twice.
    bool separate = false;
    ~Instance() {
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        componentPoint = nullptr;
        controllerPoint = nullptr;
        if (separate && controller) {
            controller->terminate();
        }
        controller = nullptr;
        if (component) {
            component->terminate();
        }
        component = nullptr;
    }
};

// Uses the first audio effect class whose name matches; an empty className matches the first
// effect class there is. On false the caller's Instance may be partly filled, and its destructor
// gives back what was made.
bool makeInstance(IPluginFactory* factory, FUnknown* context, const std::string& className,
                  Instance& instance, std::string& error) {
    FUnknownPtr<IPluginFactory2> factory2(factory);
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info = {};
        if (factory->getClassInfo(i, &info) != kResultOk ||
            std::strcmp(info.category, kVstAudioEffectClass) != 0 ||
            (!className.empty() && className != std::string(info.name, strnlen(info.name, 64)))) {
            continue;
        }
        void* object = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid, &object) != kResultOk) {
            break;
        }
        // createInstance already returned a reference, so owned adopts it rather than adding
        // another.
        instance.component = owned(static_cast<IComponent*>(object));
        if (instance.component->initialize(context) != kResultOk) {
            // Cleared so that ~Instance does not call terminate on a component that never
            // initialised. The loop then ends with the error below, without trying another class.
            instance.component = nullptr;
            break;
        }
        // Asks the component first, as a plug-in may implement both interfaces in one object; only
        // if that fails is a separate controller made from its class id.
        instance.controller = FUnknownPtr<IEditController>(instance.component);
        TUID controllerId = {};
        if (!instance.controller &&
            instance.component->getControllerClassId(controllerId) == kResultOk) {
            object = nullptr;
            if (factory->createInstance(controllerId, IEditController::iid, &object) == kResultOk) {
                instance.controller = owned(static_cast<IEditController*>(object));
                instance.separate = instance.controller->initialize(context) == kResultOk;
                if (!instance.separate) {
                    // As with the component: released, but not terminated, since its initialize
                    // failed.
                    instance.controller = nullptr;
                }
            }
        }
        if (!instance.controller) {
            error = "the class \"" + className + "\" has no controller to read parameters from";
            return false;
        }
        // Only two separate objects need wiring. It is done before any state is set, so messages
        // between the two can already pass then. A side without a connection point is left
        // unconnected.
        if (instance.separate) {
            instance.componentPoint = FUnknownPtr<IConnectionPoint>(instance.component);
            instance.controllerPoint = FUnknownPtr<IConnectionPoint>(instance.controller);
            if (instance.componentPoint && instance.controllerPoint) {
                instance.componentPoint->connect(instance.controllerPoint);
                instance.controllerPoint->connect(instance.componentPoint);
            }
        }
        return true;
    }
    error = "no effect class \"" + className + "\" could be made";
    return false;
}

// Parameter ids are not indices, hence the search. On true, `found` holds the match, whose title
// apply uses in its messages; on false it may hold some other parameter's info.
bool knownParameter(IEditController* controller, ParamID id, ParameterInfo& found) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        if (controller->getParameterInfo(i, found) == kResultOk && found.id == id) {
            return true;
        }
    }
    return false;
}

// A normalised value this far past an end is still taken as that end.
constexpr double kRangeSlack = 1e-9;

// What the controller shows for a normalised value.
std::string shownText(IEditController* controller, ParamID id, ParamValue normalized) {
    String128 shown = {};
    return controller->getParamStringByValue(id, normalized, shown) == kResultOk ? text(shown)
                                                                                 : std::string();
}

// "from <plain> to <plain> (shown "..." to "...")".
std::string rangeText(IEditController* controller, ParamID id) {
    // %g prints at most 13 characters, as in -1.79769e+308, so the longest text is 5 + 13 + 4 + 13
    // characters and fits.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "from %g to %g",
                  controller->normalizedParamToPlain(id, 0.0),
                  controller->normalizedParamToPlain(id, 1.0));
    const std::string low = shownText(controller, id, 0.0);
    const std::string high = shownText(controller, id, 1.0);
    return std::string(numbers) +
           (low.empty() && high.empty() ? "" : " (shown \"" + low + "\" to \"" + high + "\")");
}

// Case is ignored, so a typed "off" equals a shown "Off"; spacing and units must agree.
bool sameText(const std::string& a, const std::wstring& b) {
    const std::string wide = toUtf8(b);
    return a.size() == wide.size() && _stricmp(a.c_str(), wide.c_str()) == 0;
}

// The value as the controller reads a typed text; a plain number it does
// not read is converted as a plain value. Some plug-ins read any text, one
// they cannot read as 0: a text that is no number is taken only when the
// plug-in shows the value it read so.
bool readValue(IEditController* controller, const ParameterRequest& request,
               ParamValue& normalized) {
    if (request.value.empty()) {
        return false;
    }
    wchar_t* end = nullptr;
    // `end` shows how far the number went: at the start for "Off", before " dB" for "3 dB", at the
    // terminator for "3". The tests below rest on it.
    const double plain = std::wcstod(request.value.c_str(), &end);
    const bool startsWithNumber = end != request.value.c_str();
    // The interface takes a mutable, zero-terminated TChar string, so the text is copied.
    std::vector<TChar> wide(request.value.begin(), request.value.end());
    wide.push_back(0);
    if (controller->getParamValueByString(request.id, wide.data(), normalized) == kResultOk) {
        // If a plug-in reads "xyz" as 0 and shows "Off" for 0, the texts differ and the request is
        // refused; typing "Off" is accepted. Text starting with a number skips this, since "3" may
        // well be shown as "3.00 dB".
        return startsWithNumber ||
               sameText(shownText(controller, request.id, normalized), request.value);
    }
    // The plug-in did not read the text, so only a pure number can still be used: "3" goes on to
    // the plain conversion, "3 dB" and "Off" are refused.
    if (*end != L'\0') {
        return false;
    }
    normalized = controller->plainParamToNormalized(request.id, plain);
    return true;
}

// Sets the requests on the instance; the lines for the user, or an error.
bool apply(Instance& instance, const std::vector<ParameterRequest>& requests,
           std::vector<std::string>& applied, std::string& error) {
    Changes changes;
    IEditController* controller = instance.controller;
    for (const ParameterRequest& request : requests) {
        ParameterInfo info = {};
        // Checked first because the title for the messages and the line in `applied` come from
        // `info`.
        if (!knownParameter(controller, request.id, info)) {
            error = "the plug-in has no parameter with id " + std::to_string(request.id) +
                    " (check lists them)";
            return false;
        }
        const std::string what = "'" + toUtf8(request.value) + "' as a value of \"" +
                                 text(info.title) + "\" (id " + std::to_string(request.id) + ")";
        ParamValue normalized = 0.0;
        if (!readValue(controller, request, normalized)) {
            error = "the plug-in does not read " + what;
            return false;
        }
        // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(normalized >= -kRangeSlack && normalized <= 1.0 + kRangeSlack)) {
            error = "the plug-in takes " + what + " as outside the parameter's range, " +
                    rangeText(controller, request.id);
            return false;
        }
        // Brings a value within the slack to the exact end: 1.0000000005 becomes 1.0.
        normalized = normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
        // Both sides must be told: a VST 3 controller does not pass a value set by the host on to
        // the processor, so the queue takes it there.
        changes.queues.emplace_back(request.id, normalized);
        controller->setParamNormalized(request.id, normalized);
        String128 shown = {};
        controller->getParamStringByValue(request.id, normalized, shown);
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "normalised %g", normalized);
        applied.push_back("parameter: id " + std::to_string(request.id) + " \"" + text(info.title) +
                          "\" = " + text(shown) + " (" + numbers + ")");
    }
    FUnknownPtr<IAudioProcessor> processor(instance.component);
    if (!processor) {
        error = "the plug-in's component is no audio processor";
        return false;
    }
    constexpr double kRate = 48000.0;
    // Offline, 32-bit samples, blocks of at most 512. VST 3 wants setupProcessing called while the
    // component is inactive, hence before setActive.
    ProcessSetup setup = {kOffline, kSample32, 512, kRate};
    processor->setupProcessing(setup);
    SilentBlock block(*instance.component, *processor, kRate);
    instance.component->setActive(true);
    processor->setProcessing(true);
    // The values reach the processor here, between activation and its undoing in reverse order. It
    // must come before setParameters asks the component for its state, or that state would lack
    // them.
    block.run(*processor, changes);
    processor->setProcessing(false);
    instance.component->setActive(false);
    return true;
}

} // namespace

// Splits at the first equals sign, so the value may contain more: "12=a=b" is id 12 and value
// "a=b". "=5" and "12x=5" are refused, and `request` is written only on success. "12=" passes
// here, but readValue refuses its empty value.
bool parseParameterRequest(const std::wstring& text, ParameterRequest& request) {
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
        return false;
    }
    wchar_t* end = nullptr;
    const std::wstring id = text.substr(0, equals);
    const unsigned long value = std::wcstoul(id.c_str(), &end, 10);
    if (*end != L'\0' || value > 0xFFFFFFFFul) {
        return false;
    }
    request.id = static_cast<unsigned>(value);
    request.value = text.substr(equals + 1);
    return true;
}

ParameterSetting setParameters(const std::wstring& modulePath, const std::string& className,
                               const std::vector<unsigned char>& chunk,
                               const std::vector<ParameterRequest>& requests) {
    ParameterSetting result;
    std::vector<unsigned char> componentState, controllerState;
    // Done before the module is loaded, so a chunk of unknown layout costs no plug-in code a run.
    if (!splitChunk(chunk, componentState, controllerState)) {
        result.error = "the effect's saved state has no layout this host knows";
        return result;
    }
    const std::wstring binary = bundleBinary(modulePath);
    // Pendrel holds the module, initialised: InitDll is not ours to call then.
    const bool ownsInit = GetModuleHandleW(binary.c_str()) == nullptr;
    // With this flag Windows looks for the module's own DLLs in the module's folder first. If the
    // module is already loaded, this only adds a reference, which FreeLibrary below gives back.
    HMODULE module = LoadLibraryExW(binary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        result.error = "cannot load " + toUtf8(binary) + ": " + lastErrorText(GetLastError());
        return result;
    }
    auto initDll = entryPoint<EntryFn>(module, "InitDll");
    auto exitDll = entryPoint<EntryFn>(module, "ExitDll");
    auto getFactory = entryPoint<GetPluginFactoryFn>(module, "GetPluginFactory");
    // Also true when the module was already in the process or exports no InitDll; only an InitDll
    // that returns false stops the work.
    const bool initialised = !ownsInit || initDll == nullptr || initDll();
    IPtr<IPluginFactory> factory = initialised && getFactory ? owned(getFactory()) : nullptr;
    if (!factory) {
        result.error = "the module gives no factory";
    } else {
        // Declared before the instance and so destroyed after it: the plug-in's objects were
        // initialised with this context and may use it until they terminate.
        auto context = owned(new Vst::HostApplication());
        Instance instance; // given back before the factory
        if (makeInstance(factory, context, className, instance, result.error)) {
            auto componentIn = streamOf(componentState);
            instance.component->setState(componentIn);
            // The controller reads the same component state as the component just did, so the
            // stream must start over.
            componentIn->seek(0, IBStream::kIBSeekSet, nullptr);
            instance.controller->setComponentState(componentIn);
            if (!controllerState.empty()) {
                auto controllerIn = streamOf(controllerState);
                instance.controller->setState(controllerIn);
            }
            if (apply(instance, requests, result.applied, result.error)) {
                auto componentOut = owned(new MemoryStream());
                auto controllerOut = owned(new MemoryStream());
                // A side whose getState fails adds no bytes, as in the effect's own saves.
                const bool controllerSaved =
                    instance.controller->getState(controllerOut) == kResultOk;
                // Without the component's state there is no chunk, whereas a controller that fails
                // to save merely leaves its part empty.
                if (instance.component->getState(componentOut) == kResultOk) {
                    result.chunk = joinChunk(chunk, bytesOf(componentOut),
                                             controllerSaved ? bytesOf(controllerOut)
                                                             : std::vector<unsigned char>());
                } else {
                    result.error = "the plug-in would not save its state with the parameters set";
                    // The lines would otherwise report values that never reach the effect.
                    result.applied.clear();
                }
            }
        }
    }
    // Released by hand, because the pointer's own destructor would run only after FreeLibrary,
    // when the factory's code may be gone.
    factory = nullptr;
    // ExitDll pairs with an initialisation done here; if the module was in use before, its other
    // user still needs it initialised.
    if (ownsInit && initialised && exitDll != nullptr) {
        exitDll();
    }
    FreeLibrary(module);
    return result;
}

} // namespace host
