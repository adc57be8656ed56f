#include "plugin_host.h"

#include "base/module_entry.h"
#include "vst3/module/module_path.h"
#include "vst3/remote/call_bounds.h"
#include "vst3/remote/plugin_methods.h"
#include "vst3/remote/sdk_wire.h"
#include "vst3/state/growing_stream.h"

#include <public.sdk/source/common/memorystream.h>

#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel::worker {

namespace {
using remote::Reply;
using remote::WireReader;
using remote::WireWriter;
namespace method = remote::plugin_method;

using GetPluginFactoryFn = IPluginFactory* (*)();

Reply ok(WireWriter& out) {
    return Reply{remote::kStatusOk, out.take()};
}

Reply result(tresult answer) {
    WireWriter out;
    out.i32(answer);
    return ok(out);
}

Reply refused() {
    return Reply{remote::kStatusRefused, {}};
}

template <class I> IPtr<I> faceOf(PluginCalls& calls, FUnknown* object) {
    return calls([&] { return IPtr<I>(FUnknownPtr<I>(object)); }, IPtr<I>());
}

} // namespace

// The frame a view of the plug-in's is given: its resize requests go to
// Pendrel, whose frame answers them (a call made from inside the view's own
// call, or from its window procedure).
class WorkerFrame final : public IPlugFrame {
public:
    WorkerFrame(remote::Channel& link, std::uint32_t view) : channel(link), id(view) {}
    tresult PLUGIN_API queryInterface(const TUID requested, void** obj) override {
        if (std::memcmp(requested, FUnknown::iid, sizeof(TUID)) == 0 ||
            std::memcmp(requested, IPlugFrame::iid, sizeof(TUID)) == 0) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override {
        const uint32 left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* newSize) override {
        if (newSize == nullptr) {
            return kInvalidArgument;
        }
        WireWriter in;
        remote::writeRect(in, *newSize);
        remote::Answer answer = channel.call(
            remote::Request{id, remote::host_callback::kResizeView, remote::bytesOf(in.data())},
            remote::callBoundMs(remote::CallKind::other));
        WireReader out(remote::bytesOf(answer.payload));
        std::int32_t told = kResultFalse;
        if (!answer.ok() || !out.i32(told) || !out.end()) {
            return kResultFalse;
        }
        return told;
    }

private:
    remote::Channel& channel;
    const std::uint32_t id;
    std::atomic<uint32> refs{1};
};

PluginHost::PluginHost(remote::Channel& link)
    : channel(link), nextId(remote::kFirstPluginObject), audio(calls) {}

PluginHost::~PluginHost() {
    shutDown();
}

void PluginHost::afterCall() {
    if (calls.crashed()) {
        TerminateProcess(GetCurrentProcess(), kWorkerExitPluginCrashed);
    }
}

void PluginHost::forwardEdits() {
    auto edits = forwarder.take();
    const int32 flags = context.takeRestartRequests();
    if (edits.empty() && flags == 0) {
        return;
    }
    WireWriter in;
    in.u32(static_cast<std::uint32_t>(edits.size()));
    for (const auto& edit : edits) {
        in.u32(edit.first);
        in.f64(edit.second);
    }
    in.i32(flags);
    channel.call(remote::Request{remote::kHostObject, remote::host_callback::kEdits,
                                 remote::bytesOf(in.data())},
                 remote::callBoundMs(remote::CallKind::other));
}

remote::Reply PluginHost::serve(const remote::Request& request) {
    Reply reply;
    if (request.object == remote::kPluginHostObject) {
        reply = serveHost(request);
    } else if (Entry* entry = find(request.object)) {
        reply =
            entry->view ? serveView(request.object, *entry, request) : serveObject(*entry, request);
    } else {
        reply = Reply{remote::kStatusNoObject, {}};
    }
    afterCall();
    // What the plug-in asked of its host inside the call reaches Pendrel
    // before the call's answer, as it would in process.
    forwardEdits();
    return reply;
}

PluginHost::Entry* PluginHost::find(std::uint32_t id) {
    const auto found = objects.find(id);
    return found != objects.end() ? &found->second : nullptr;
}

remote::Reply PluginHost::serveHost(const remote::Request& request) {
    WireReader in(request.payload);
    switch (request.method) {
    case remote::host_method::kLoad:
        return load(in);
    case remote::host_method::kCreate:
        return create(in);
    case remote::host_method::kRelease:
        return release(in);
    case remote::host_method::kOpenAudio:
        return openAudio(in);
    default:
        return Reply{remote::kStatusUnknownMethod, {}};
    }
}

remote::Reply PluginHost::openAudio(WireReader& in) {
    std::u16string section;
    std::u16string request;
    std::u16string answer;
    in.utf16(section, 256);
    in.utf16(request, 256);
    in.utf16(answer, 256);
    if (!in.end()) {
        return refused();
    }
    AreaNames names;
    names.section.assign(section.begin(), section.end());
    names.request.assign(request.begin(), request.end());
    names.answer.assign(answer.begin(), answer.end());
    return audio.open(names) ? Reply{remote::kStatusOk, {}} : refused();
}

remote::Reply PluginHost::load(WireReader& in) {
    std::u16string path;
    in.utf16(path, 32767);
    if (!in.end() || factory || module) {
        return refused();
    }
    const std::wstring file(path.begin(), path.end());
    WireWriter out;
    ModuleOpen opened = ModuleOpen::notLoaded;
    module = acquireModule(file.c_str(), opened);
    if (opened == ModuleOpen::crashed) {
        TerminateProcess(GetCurrentProcess(), kWorkerExitPluginCrashed);
    }
    if (!module) {
        out.u32(static_cast<std::uint32_t>(opened == ModuleOpen::initFailed
                                               ? remote::WorkerLoad::initFailed
                                               : remote::WorkerLoad::notLoaded));
        return ok(out);
    }
    auto getPluginFactory = moduleEntry<GetPluginFactoryFn>(module.get(), "GetPluginFactory");
    if (getPluginFactory != nullptr) {
        factoryAsked = true;
        factory =
            owned(calls([&] { return getPluginFactory(); }, static_cast<IPluginFactory*>(nullptr)));
    }
    afterCall();
    if (!factory) {
        out.u32(static_cast<std::uint32_t>(remote::WorkerLoad::noFactory));
        return ok(out);
    }
    IPluginFactory* made = factory.get();
    PFactoryInfo info{};
    calls.run([&] { made->getFactoryInfo(&info); });
    if ((info.flags & PFactoryInfo::kComponentNonDiscardable) != 0) {
        module.keepLoaded();
    }
    IPtr<IPluginFactory2> factory2 = faceOf<IPluginFactory2>(calls, made);
    IPtr<IPluginFactory3> factory3 = faceOf<IPluginFactory3>(calls, made);
    if (factory3) {
        IPluginFactory3* third = factory3.get();
        calls.run([&] { third->setHostContext(context.asUnknown()); });
    }
    out.u32(static_cast<std::uint32_t>(remote::WorkerLoad::opened));
    out.u32((factory2 ? remote::face::kFactory2 : 0u) | (factory3 ? remote::face::kFactory3 : 0u));
    remote::writeText(out, info.vendor);
    remote::writeText(out, info.url);
    remote::writeText(out, info.email);
    out.i32(info.flags);
    int32 count = calls([&] { return made->countClasses(); }, int32{0});
    count = std::max<int32>(0, std::min<int32>(count, 4096));
    out.u32(static_cast<std::uint32_t>(count));
    for (int32 i = 0; i < count; ++i) {
        PClassInfo classInfo{};
        calls([&] { return made->getClassInfo(i, &classInfo); }, kResultFalse);
        remote::writeTuid(out, classInfo.cid);
        out.i32(classInfo.cardinality);
        remote::writeText(out, classInfo.category);
        remote::writeText(out, classInfo.name);
        PClassInfo2 second{};
        const bool hasSecond =
            factory2 &&
            calls([&] { return factory2->getClassInfo2(i, &second); }, kResultFalse) == kResultOk;
        out.boolean(hasSecond);
        if (hasSecond) {
            remote::writeText(out, second.subCategories);
            remote::writeText(out, second.vendor);
            remote::writeText(out, second.version);
            remote::writeText(out, second.sdkVersion);
            out.u32(second.classFlags);
        }
        PClassInfoW unicode{};
        const bool hasUnicode =
            factory3 && calls([&] { return factory3->getClassInfoUnicode(i, &unicode); },
                              kResultFalse) == kResultOk;
        out.boolean(hasUnicode);
        if (hasUnicode) {
            remote::writeText(out, unicode.name);
            remote::writeText(out, unicode.subCategories);
            remote::writeText(out, unicode.vendor);
            remote::writeText(out, unicode.version);
            remote::writeText(out, unicode.sdkVersion);
            out.u32(unicode.classFlags);
        }
    }
    calls.release(factory3);
    calls.release(factory2);
    return ok(out);
}

std::uint32_t PluginHost::enter(FUnknown* made, bool view) {
    // One id per object: a second proxy of the same one shares it.
    IPtr<FUnknown> identity = faceOf<FUnknown>(calls, made);
    for (auto& [id, entry] : objects) {
        if (entry.object.get() == identity.get()) {
            ++entry.uses;
            calls.release(identity);
            return id;
        }
    }
    Entry entry;
    entry.object = identity;
    if (view) {
        entry.view = faceOf<IPlugView>(calls, made);
        entry.scale = faceOf<IPlugViewContentScaleSupport>(calls, made);
        entry.faces = remote::face::kView | (entry.scale ? remote::face::kViewScale : 0u);
    } else {
        entry.component = faceOf<IComponent>(calls, made);
        entry.processor = faceOf<IAudioProcessor>(calls, made);
        entry.controller = faceOf<IEditController>(calls, made);
        entry.connection = faceOf<IConnectionPoint>(calls, made);
        entry.units = faceOf<IUnitInfo>(calls, made);
        entry.faces = (entry.component ? remote::face::kComponent : 0u) |
                      (entry.processor ? remote::face::kProcessor : 0u) |
                      (entry.controller ? remote::face::kController : 0u) |
                      (entry.connection ? remote::face::kConnection : 0u) |
                      (entry.units ? remote::face::kUnitInfo : 0u);
    }
    const std::uint32_t id = nextId++;
    objects.emplace(id, std::move(entry));
    return id;
}

remote::Reply PluginHost::create(WireReader& in) {
    TUID cid = {};
    TUID iid = {};
    remote::readTuid(in, cid);
    remote::readTuid(in, iid);
    if (!in.end() || !factory) {
        return refused();
    }
    IPluginFactory* made = factory.get();
    void* object = nullptr;
    const tresult answer =
        calls([&] { return made->createInstance(cid, iid, &object); }, kResultFalse);
    IPtr<FUnknown> created = owned(static_cast<FUnknown*>(object));
    WireWriter out;
    out.i32(answer);
    if (answer != kResultOk || !created) {
        calls.release(created);
        out.u32(0);
        out.u32(0);
        return ok(out);
    }
    const std::uint32_t id = enter(created.get(), false);
    out.u32(id);
    out.u32(objects.at(id).faces);
    calls.release(created);
    return ok(out);
}

remote::Reply PluginHost::release(WireReader& in) {
    std::uint32_t id = 0;
    in.u32(id);
    if (!in.end()) {
        return refused();
    }
    Entry* entry = find(id);
    if (entry == nullptr) {
        return Reply{remote::kStatusNoObject, {}};
    }
    if (--entry->uses == 0) {
        drop(id);
    }
    return Reply{remote::kStatusOk, {}};
}

void PluginHost::drop(std::uint32_t id) {
    Entry& entry = objects.at(id);
    if (entry.processor) {
        audio.clear(); // blocks stop using it before it goes
    }
    calls.release(entry.scale);
    calls.release(entry.view);
    calls.release(entry.units);
    calls.release(entry.connection);
    calls.release(entry.controller);
    calls.release(entry.processor);
    calls.release(entry.component);
    calls.release(entry.object);
    entry.frame = nullptr;
    objects.erase(id);
}

PluginHost::Entry* PluginHost::componentEntry() {
    for (auto& [id, entry] : objects) {
        if (entry.component) {
            return &entry;
        }
    }
    return nullptr;
}

void PluginHost::prepareBlocks(Entry& processor) {
    Entry* component = componentEntry();
    IEditController* controller = nullptr;
    for (auto& [id, entry] : objects) {
        if (entry.controller) {
            controller = entry.controller.get();
            break;
        }
    }
    audio.prepare(processor.processor.get(), component ? component->component.get() : nullptr,
                  controller, setup);
}

void PluginHost::shutDown() {
    audio.stop();
    while (!objects.empty()) {
        drop(objects.begin()->first);
    }
    calls.release(factory);
    if (module) {
        (void)module.release(factoryAsked && !calls.crashed());
    }
}

namespace {

// The stream's bytes, answered after the result.
Reply stateAnswer(tresult answer, GrowingMemoryStream& stream) {
    WireWriter out;
    out.i32(answer);
    out.bytes(stream.getData(), static_cast<std::size_t>(stream.getSize()));
    return ok(out);
}

} // namespace

remote::Reply PluginHost::serveObject(Entry& entry, const remote::Request& request) {
    WireReader in(request.payload);
    IComponent* component = entry.component.get();
    IAudioProcessor* processor = entry.processor.get();
    IEditController* controller = entry.controller.get();
    IUnitInfo* units = entry.units.get();
    // The IPluginBase of the object: its component face, else its controller's.
    IPluginBase* base = component != nullptr ? static_cast<IPluginBase*>(component)
                                             : static_cast<IPluginBase*>(controller);

    // A state sent as bytes, read by the plug-in from a stream of its own;
    // the answer says how far it read.
    auto withState = [&](auto&& apply) -> Reply {
        remote::Bytes bytes;
        in.bytes(bytes, remote::kMaxPayloadBytes);
        if (!in.end()) {
            return refused();
        }
        auto stream = owned(new MemoryStream(const_cast<std::uint8_t*>(bytes.data),
                                             static_cast<TSize>(bytes.size)));
        const tresult answer = apply(stream.get());
        int64 at = 0;
        stream->tell(&at);
        WireWriter out;
        out.i32(answer);
        out.u64(static_cast<std::uint64_t>(std::max<int64>(at, 0)));
        return ok(out);
    };
    auto needs = [&](const void* face) { return face != nullptr; };

    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::uint32_t u = 0;
    double value = 0;
    bool flag = false;
    switch (request.method) {
    case method::kInitialize:
        if (!in.end() || base == nullptr) {
            return refused();
        }
        return result(calls([&] { return base->initialize(context.asUnknown()); }, kResultFalse));
    case method::kTerminate:
        if (!in.end() || base == nullptr) {
            return refused();
        }
        if (processor != nullptr) {
            audio.clear();
        }
        return result(calls([&] { return base->terminate(); }, kResultFalse));
    case method::kGetControllerClassId: {
        if (!in.end() || !needs(component)) {
            return refused();
        }
        TUID id = {};
        const tresult answer =
            calls([&] { return component->getControllerClassId(id); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        remote::writeTuid(out, id);
        return ok(out);
    }
    case method::kSetIoMode:
        in.i32(a);
        if (!in.end() || !needs(component)) {
            return refused();
        }
        return result(calls([&] { return component->setIoMode(a); }, kResultFalse));
    case method::kGetBusCount:
        in.i32(a);
        in.i32(b);
        if (!in.end() || !needs(component)) {
            return refused();
        }
        return result(calls([&] { return component->getBusCount(a, b); }, int32{0}));
    case method::kGetBusInfo: {
        in.i32(a);
        in.i32(b);
        in.i32(c);
        if (!in.end() || !needs(component)) {
            return refused();
        }
        BusInfo info{};
        const tresult answer =
            calls([&] { return component->getBusInfo(a, b, c, info); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        remote::writeBusInfo(out, info);
        return ok(out);
    }
    case method::kActivateBus:
        in.i32(a);
        in.i32(b);
        in.i32(c);
        in.boolean(flag);
        if (!in.end() || !needs(component)) {
            return refused();
        }
        return result(calls([&] { return component->activateBus(a, b, c, flag); }, kResultFalse));
    case method::kSetActive: {
        in.boolean(flag);
        if (!in.end() || !needs(component)) {
            return refused();
        }
        if (!flag) {
            audio.clear();
        }
        const tresult answer = calls([&] { return component->setActive(flag); }, kResultFalse);
        if (flag && answer == kResultOk) {
            for (auto& [id, other] : objects) {
                if (other.processor) {
                    prepareBlocks(other);
                    break;
                }
            }
        }
        return result(answer);
    }
    case method::kSetState:
        if (!needs(component)) {
            return refused();
        }
        return withState([&](IBStream* s) {
            return calls([&] { return component->setState(s); }, kResultFalse);
        });
    case method::kGetState: {
        if (!in.end() || !needs(component)) {
            return refused();
        }
        auto stream = owned(new GrowingMemoryStream());
        const tresult answer = calls([&] { return component->getState(stream); }, kResultFalse);
        return stateAnswer(stream->refusedWrite() ? kResultFalse : answer, *stream);
    }
    case method::kSetBusArrangements: {
        if (!needs(processor)) {
            return refused();
        }
        std::uint32_t ins = 0;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        if (in.u32(ins) && ins <= 64) {
            inputs.resize(ins);
            for (auto& arrangement : inputs) {
                std::uint64_t read = 0;
                in.u64(read);
                arrangement = read;
            }
        }
        std::uint32_t outs = 0;
        if (in.u32(outs) && outs <= 64) {
            outputs.resize(outs);
            for (auto& arrangement : outputs) {
                std::uint64_t read = 0;
                in.u64(read);
                arrangement = read;
            }
        }
        if (!in.end() || ins > 64 || outs > 64) {
            return refused();
        }
        return result(calls(
            [&] {
                return processor->setBusArrangements(
                    inputs.empty() ? nullptr : inputs.data(), static_cast<int32>(ins),
                    outputs.empty() ? nullptr : outputs.data(), static_cast<int32>(outs));
            },
            kResultFalse));
    }
    case method::kGetBusArrangement: {
        in.i32(a);
        in.i32(b);
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        SpeakerArrangement arrangement = 0;
        const tresult answer =
            calls([&] { return processor->getBusArrangement(a, b, arrangement); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        out.u64(arrangement);
        return ok(out);
    }
    case method::kCanProcessSampleSize:
        in.i32(a);
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        return result(calls([&] { return processor->canProcessSampleSize(a); }, kResultFalse));
    case method::kGetLatencySamples:
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        return result(
            static_cast<tresult>(calls([&] { return processor->getLatencySamples(); }, uint32{0})));
    case method::kGetTailSamples:
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        return result(
            static_cast<tresult>(calls([&] { return processor->getTailSamples(); }, uint32{0})));
    case method::kSetupProcessing: {
        ProcessSetup asked{};
        in.i32(asked.processMode);
        in.i32(asked.symbolicSampleSize);
        in.i32(asked.maxSamplesPerBlock);
        in.f64(asked.sampleRate);
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        audio.clear();
        const tresult answer =
            calls([&] { return processor->setupProcessing(asked); }, kResultFalse);
        if (answer == kResultOk) {
            setup = asked;
        }
        return result(answer);
    }
    case method::kSetProcessing: {
        in.boolean(flag);
        if (!in.end() || !needs(processor)) {
            return refused();
        }
        if (flag) {
            prepareBlocks(entry);
        }
        return result(calls([&] { return processor->setProcessing(flag); }, kResultFalse));
    }
    case method::kSetComponentState:
        if (!needs(controller)) {
            return refused();
        }
        return withState([&](IBStream* s) {
            return calls([&] { return controller->setComponentState(s); }, kResultFalse);
        });
    case method::kControllerSetState:
        if (!needs(controller)) {
            return refused();
        }
        return withState([&](IBStream* s) {
            return calls([&] { return controller->setState(s); }, kResultFalse);
        });
    case method::kControllerGetState: {
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        auto stream = owned(new GrowingMemoryStream());
        const tresult answer = calls([&] { return controller->getState(stream); }, kResultFalse);
        return stateAnswer(stream->refusedWrite() ? kResultFalse : answer, *stream);
    }
    case method::kGetParameterCount:
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        return result(calls([&] { return controller->getParameterCount(); }, int32{0}));
    case method::kGetParameterInfo: {
        in.i32(a);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        ParameterInfo info{};
        const tresult answer =
            calls([&] { return controller->getParameterInfo(a, info); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        remote::writeParameterInfo(out, info);
        return ok(out);
    }
    case method::kGetParamStringByValue: {
        in.u32(u);
        in.f64(value);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        String128 text = {};
        const tresult answer =
            calls([&] { return controller->getParamStringByValue(u, value, text); }, kResultFalse);
        text[127] = 0;
        WireWriter out;
        out.i32(answer);
        remote::writeText(out, text);
        return ok(out);
    }
    case method::kGetParamValueByString: {
        in.u32(u);
        std::u16string text;
        in.utf16(text, 4096);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        std::vector<TChar> units16(text.begin(), text.end());
        units16.push_back(0);
        ParamValue got = 0;
        const tresult answer =
            calls([&] { return controller->getParamValueByString(u, units16.data(), got); },
                  kResultFalse);
        WireWriter out;
        out.i32(answer);
        out.f64(got);
        return ok(out);
    }
    case method::kNormalizedToPlain:
    case method::kPlainToNormalized: {
        in.u32(u);
        in.f64(value);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        const bool toPlain = request.method == method::kNormalizedToPlain;
        const ParamValue got = calls(
            [&] {
                return toPlain ? controller->normalizedParamToPlain(u, value)
                               : controller->plainParamToNormalized(u, value);
            },
            0.0);
        WireWriter out;
        out.i32(kResultOk);
        out.f64(got);
        return ok(out);
    }
    case method::kGetParamNormalized: {
        in.u32(u);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        const ParamValue got = calls([&] { return controller->getParamNormalized(u); }, 0.0);
        WireWriter out;
        out.i32(kResultOk);
        out.f64(got);
        return ok(out);
    }
    case method::kGetAllParamNormalized: {
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        int32 count = calls([&] { return controller->getParameterCount(); }, int32{0});
        count = std::max<int32>(0, std::min<int32>(count, 65536));
        std::vector<std::pair<ParamID, ParamValue>> read;
        read.reserve(static_cast<std::size_t>(count));
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (calls([&] { return controller->getParameterInfo(i, info); }, kResultFalse) ==
                kResultOk) {
                read.emplace_back(
                    info.id, calls([&] { return controller->getParamNormalized(info.id); }, 0.0));
            }
        }
        WireWriter out;
        out.i32(kResultOk);
        out.u32(static_cast<std::uint32_t>(read.size()));
        for (const auto& each : read) {
            out.u32(each.first);
            out.f64(each.second);
        }
        return ok(out);
    }
    case method::kSetParamNormalized:
        in.u32(u);
        in.f64(value);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        return result(
            calls([&] { return controller->setParamNormalized(u, value); }, kResultFalse));
    case method::kSetComponentHandler:
        in.boolean(flag);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        return result(
            calls([&] { return controller->setComponentHandler(flag ? &context : nullptr); },
                  kResultFalse));
    case method::kCreateView: {
        std::string name;
        in.utf8(name, 64);
        if (!in.end() || !needs(controller)) {
            return refused();
        }
        IPtr<IPlugView> view = owned(calls([&] { return controller->createView(name.c_str()); },
                                           static_cast<IPlugView*>(nullptr)));
        WireWriter out;
        if (!view) {
            out.i32(kResultFalse);
            out.u32(0);
            out.u32(0);
            return ok(out);
        }
        const std::uint32_t id = enter(view.get(), true);
        calls.release(view);
        out.i32(kResultOk);
        out.u32(id);
        out.u32(objects.at(id).faces);
        return ok(out);
    }
    case method::kConnect:
    case method::kDisconnect: {
        in.u32(u);
        Entry* other = in.end() ? find(u) : nullptr;
        if (!entry.connection || other == nullptr || !other->connection) {
            return refused();
        }
        IConnectionPoint* self = entry.connection.get();
        IConnectionPoint* peer = other->connection.get();
        const bool connecting = request.method == method::kConnect;
        return result(
            calls([&] { return connecting ? self->connect(peer) : self->disconnect(peer); },
                  kResultFalse));
    }
    case method::kGetUnitCount:
        if (!in.end() || !needs(units)) {
            return refused();
        }
        return result(calls([&] { return units->getUnitCount(); }, int32{0}));
    case method::kGetUnitInfo: {
        in.i32(a);
        if (!in.end() || !needs(units)) {
            return refused();
        }
        UnitInfo info{};
        const tresult answer = calls([&] { return units->getUnitInfo(a, info); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        out.i32(info.id);
        out.i32(info.parentUnitId);
        out.i32(info.programListId);
        remote::writeText(out, info.name);
        return ok(out);
    }
    case method::kGetProgramListCount:
        if (!in.end() || !needs(units)) {
            return refused();
        }
        return result(calls([&] { return units->getProgramListCount(); }, int32{0}));
    case method::kGetProgramListInfo: {
        in.i32(a);
        if (!in.end() || !needs(units)) {
            return refused();
        }
        ProgramListInfo info{};
        const tresult answer =
            calls([&] { return units->getProgramListInfo(a, info); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        out.i32(info.id);
        out.i32(info.programCount);
        remote::writeText(out, info.name);
        return ok(out);
    }
    case method::kGetProgramName: {
        in.i32(a);
        in.i32(b);
        if (!in.end() || !needs(units)) {
            return refused();
        }
        String128 name = {};
        const tresult answer =
            calls([&] { return units->getProgramName(a, b, name); }, kResultFalse);
        name[127] = 0;
        WireWriter out;
        out.i32(answer);
        remote::writeText(out, name);
        return ok(out);
    }
    case method::kGetSelectedUnit:
        if (!in.end() || !needs(units)) {
            return refused();
        }
        return result(calls([&] { return units->getSelectedUnit(); }, UnitID{kRootUnitId}));
    default:
        return Reply{remote::kStatusUnknownMethod, {}};
    }
}

remote::Reply PluginHost::serveView(std::uint32_t id, Entry& entry,
                                    const remote::Request& request) {
    WireReader in(request.payload);
    IPlugView* view = entry.view.get();
    std::string type;
    bool flag = false;
    ViewRect rect;
    switch (request.method) {
    case method::kIsPlatformTypeSupported:
        in.utf8(type, 64);
        if (!in.end()) {
            return refused();
        }
        return result(
            calls([&] { return view->isPlatformTypeSupported(type.c_str()); }, kResultFalse));
    case method::kAttached: {
        std::uint64_t parent = 0;
        in.u64(parent);
        in.utf8(type, 64);
        if (!in.end()) {
            return refused();
        }
        // Pendrel's container: a window of another process, which ours may
        // be a child of.
        void* window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
        return result(calls([&] { return view->attached(window, type.c_str()); }, kResultFalse));
    }
    case method::kRemoved:
        if (!in.end()) {
            return refused();
        }
        return result(calls([&] { return view->removed(); }, kResultFalse));
    case method::kOnWheel: {
        double distance = 0;
        in.f64(distance);
        if (!in.end()) {
            return refused();
        }
        return result(
            calls([&] { return view->onWheel(static_cast<float>(distance)); }, kResultFalse));
    }
    case method::kOnKeyDown:
    case method::kOnKeyUp: {
        std::uint16_t key = 0;
        std::uint16_t code = 0;
        std::uint16_t modifiers = 0;
        in.u16(key);
        in.u16(code);
        in.u16(modifiers);
        if (!in.end()) {
            return refused();
        }
        const bool down = request.method == method::kOnKeyDown;
        return result(calls(
            [&] {
                const auto k = static_cast<char16>(key);
                const auto kc = static_cast<int16>(code);
                const auto m = static_cast<int16>(modifiers);
                return down ? view->onKeyDown(k, kc, m) : view->onKeyUp(k, kc, m);
            },
            kResultFalse));
    }
    case method::kGetSize: {
        if (!in.end()) {
            return refused();
        }
        const tresult answer = calls([&] { return view->getSize(&rect); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        remote::writeRect(out, rect);
        return ok(out);
    }
    case method::kOnSize:
        remote::readRect(in, rect);
        if (!in.end()) {
            return refused();
        }
        return result(calls([&] { return view->onSize(&rect); }, kResultFalse));
    case method::kOnFocus:
        in.boolean(flag);
        if (!in.end()) {
            return refused();
        }
        return result(calls([&] { return view->onFocus(flag); }, kResultFalse));
    case method::kSetFrame:
        in.boolean(flag);
        if (!in.end()) {
            return refused();
        }
        if (flag && !entry.frame) {
            entry.frame = owned(new WorkerFrame(channel, id));
        }
        return result(calls([&] { return view->setFrame(flag ? entry.frame.get() : nullptr); },
                            kResultFalse));
    case method::kCanResize:
        if (!in.end()) {
            return refused();
        }
        return result(calls([&] { return view->canResize(); }, kResultFalse));
    case method::kCheckSizeConstraint: {
        remote::readRect(in, rect);
        if (!in.end()) {
            return refused();
        }
        const tresult answer =
            calls([&] { return view->checkSizeConstraint(&rect); }, kResultFalse);
        WireWriter out;
        out.i32(answer);
        remote::writeRect(out, rect);
        return ok(out);
    }
    case method::kSetContentScaleFactor: {
        double factor = 1.0;
        in.f64(factor);
        if (!in.end() || !entry.scale) {
            return refused();
        }
        IPlugViewContentScaleSupport* scale = entry.scale.get();
        return result(calls(
            [&] {
                return scale->setContentScaleFactor(
                    static_cast<IPlugViewContentScaleSupport::ScaleFactor>(factor));
            },
            kResultFalse));
    }
    default:
        return Reply{remote::kStatusUnknownMethod, {}};
    }
}

} // namespace pendrel::worker
