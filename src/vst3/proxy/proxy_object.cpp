/*
 * Presents one object of a plug-in, living in a worker process, as the VST3 interfaces it has
 * there. Most methods pack their arguments into a WireWriter, send them through ask under this
 * object's id, and unpack the answer with a WireReader. Numeric results travel in the result word
 * itself, larger ones in the payload, and the caller's output is written only once that payload
 * has parsed to its end. Parameter values are cached as a whole set to save trips, and a set of
 * living connection points turns a host's pointer back into its proxy.
 */
#include "vst3/proxy/proxy_object.h"

#include "vst3/proxy/proxy_view.h"
#include "vst3/proxy/stream_bytes.h"
#include "vst3/remote/plugin_methods.h"
#include "vst3/remote/sdk_wire.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {
namespace {

namespace method = remote::plugin_method;
using remote::WireReader;
using remote::WireWriter;

bool sameId(const TUID a, const TUID b) {
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// The connection faces of the proxies alive: connect() is handed another
// object's point, which is ours only if it is in here. Window thread.
std::unordered_set<IConnectionPoint*>& livingPoints() {
    static std::unordered_set<IConnectionPoint*> points;
    return points;
}

} // namespace

// The faces are fixed here for the object's life. Only an object that shows a connection face
// enters the set, and only a processor prepares for audio blocks.
ProxyObject::ProxyObject(std::shared_ptr<RemoteLink> remote, std::uint32_t object,
                         std::uint32_t shown)
    : link(std::move(remote)), id(object), faces(shown) {
    if (shows(remote::face::kConnection)) {
        livingPoints().insert(static_cast<IConnectionPoint*>(this));
    }
    if (shows(remote::face::kProcessor)) {
        prepareBlocks();
    }
}

// The point leaves the set first, as a later object could get the same address and be taken for
// this one. Erasing is harmless for a proxy that never entered. The link then learns that the id
// is done with.
ProxyObject::~ProxyObject() {
    livingPoints().erase(static_cast<IConnectionPoint*>(this));
    link->released(id);
}

// The pointer is only looked up, not followed, until it is known to be one of ours; the downcast
// is valid for exactly those. Null is never in the set and gives null.
ProxyObject* ProxyObject::fromConnection(IConnectionPoint* point) {
    return livingPoints().count(point) != 0 ? static_cast<ProxyObject*>(point) : nullptr;
}

tresult PLUGIN_API ProxyObject::queryInterface(const TUID requested, void** obj) {
    using remote::face::kComponent;
    using remote::face::kConnection;
    using remote::face::kController;
    using remote::face::kProcessor;
    using remote::face::kUnitInfo;
    // Each interface is a base at its own offset within the proxy, so the pointer must be cast to
    // the very face asked for before it becomes a void pointer.
    void* face = nullptr;
    if (sameId(requested, FUnknown::iid) || sameId(requested, IPluginBase::iid)) {
        // One identity, whichever face asks.
        if (shows(kComponent)) {
            // IPluginBase is a base of both the component and the controller, so the cast names
            // which one. An object with both always answers with the component's, since COM
            // compares objects by their FUnknown pointer.
            face = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
        } else if (shows(kController)) {
            face = static_cast<IPluginBase*>(static_cast<IEditController*>(this));
        } else if (sameId(requested, FUnknown::iid)) {
            // An object with neither component nor controller has no IPluginBase to give, so only
            // FUnknown is answered here, through a base the proxy has whatever faces it shows.
            face = static_cast<FUnknown*>(static_cast<IAudioProcessor*>(this));
        }
    } else if (sameId(requested, IComponent::iid) && shows(kComponent)) {
        face = static_cast<IComponent*>(this);
    } else if (sameId(requested, IAudioProcessor::iid) && shows(kProcessor)) {
        face = static_cast<IAudioProcessor*>(this);
    } else if (sameId(requested, IEditController::iid) && shows(kController)) {
        face = static_cast<IEditController*>(this);
    } else if (sameId(requested, IConnectionPoint::iid) && shows(kConnection)) {
        face = static_cast<IConnectionPoint*>(this);
    } else if (sameId(requested, IUnitInfo::iid) && shows(kUnitInfo)) {
        face = static_cast<IUnitInfo*>(this);
    }
    *obj = face;
    if (face == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API ProxyObject::addRef() {
    return ++refs;
}

uint32 PLUGIN_API ProxyObject::release() {
    // Kept in a local, because after the delete the member is gone.
    const uint32 left = --refs;
    if (left == 0) {
        delete this;
    }
    return left;
}

// Adds this object's id to the request. What comes back is the worker's result word, or failed
// when there is none; callers whose result word is a number choose a failed value that fits it.
tresult ProxyObject::ask(std::uint32_t methodId, const WireWriter& in,
                         std::vector<std::uint8_t>& out, tresult failed) {
    return link->ask(id, methodId, in, out, failed);
}

// For calls whose only answer is the result; the payload is dropped.
tresult ProxyObject::ask(std::uint32_t methodId, const WireWriter& in) {
    std::vector<std::uint8_t> out;
    return ask(methodId, in, out, kResultFalse);
}

// ---- IPluginBase

tresult PLUGIN_API ProxyObject::initialize(FUnknown* context) {
    // The worker gives the plug-in a context of its own, which sends the
    // plug-in's edits and restart requests here.
    link->setHandler(context);
    return ask(method::kInitialize, WireWriter());
}

tresult PLUGIN_API ProxyObject::terminate() {
    return ask(method::kTerminate, WireWriter());
}

// ---- IComponent

tresult PLUGIN_API ProxyObject::getControllerClassId(TUID classId) {
    // The id is parsed into a local first, so classId stays untouched when the answer is cut short
    // or too long.
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetControllerClassId, WireWriter(), out, kResultFalse);
    WireReader in(out.data(), out.size());
    TUID read = {};
    if (!remote::readTuid(in, read) || !in.end()) {
        return kResultFalse;
    }
    std::memcpy(classId, read, sizeof(TUID));
    return result;
}

tresult PLUGIN_API ProxyObject::setIoMode(IoMode mode) {
    WireWriter in;
    in.i32(mode);
    return ask(method::kSetIoMode, in);
}

int32 PLUGIN_API ProxyObject::getBusCount(MediaType type, BusDirection dir) {
    WireWriter in;
    in.i32(type);
    in.i32(dir);
    std::vector<std::uint8_t> out;
    // The result word is the count itself, and a failed call reads as no buses.
    return ask(method::kGetBusCount, in, out, 0);
}

tresult PLUGIN_API ProxyObject::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                           BusInfo& bus) {
    WireWriter in;
    in.i32(type);
    in.i32(dir);
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetBusInfo, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    BusInfo info{};
    // A parse failure overrides the worker's result. Otherwise the result is handed on as it came,
    // with bus filled in either way.
    if (!remote::readBusInfo(read, info) || !read.end()) {
        return kResultFalse;
    }
    bus = info;
    return result;
}

// Answered here without asking the worker.
tresult PLUGIN_API ProxyObject::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult PLUGIN_API ProxyObject::activateBus(MediaType type, BusDirection dir, int32 index,
                                            TBool state) {
    WireWriter in;
    in.i32(type);
    in.i32(dir);
    in.i32(index);
    // TBool is a byte that may hold any nonzero value for true; the wire carries a plain boolean.
    in.boolean(state != 0);
    return ask(method::kActivateBus, in);
}

tresult PLUGIN_API ProxyObject::setActive(TBool state) {
    WireWriter in;
    in.boolean(state != 0);
    return ask(method::kSetActive, in);
}

tresult ProxyObject::sendState(std::uint32_t methodId, IBStream* state) {
    // The plug-in reads what it wants of the stream; ours then stands where
    // its reader stopped, as if it had read ours (the state code finds the
    // border of two parts from it).
    std::vector<std::uint8_t> bytes;
    // Where the stream stood before it was read. The worker's count is relative to it: with start
    // 100, 50 bytes sent and 30 taken, the stream ends up at 130.
    std::int64_t start = 0;
    if (!readRest(state, bytes, start)) {
        return kResultFalse;
    }
    WireWriter in;
    in.bytes(bytes.data(), bytes.size());
    std::vector<std::uint8_t> out;
    const tresult result = ask(methodId, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    std::uint64_t taken = 0;
    // A count larger than what was sent cannot be right. It is ignored, like an answer that does
    // not parse, and the stream then stays where readRest left it.
    if (read.u64(taken) && read.end() && taken <= bytes.size()) {
        state->seek(start + static_cast<std::int64_t>(taken), IBStream::kIBSeekSet, nullptr);
    }
    return result;
}

// The worker's bytes are written to the host's stream once the answer has parsed completely. An
// incomplete write gives kResultFalse, whatever the plug-in itself answered.
tresult ProxyObject::takeState(std::uint32_t methodId, IBStream* state) {
    if (state == nullptr) {
        return kInvalidArgument;
    }
    std::vector<std::uint8_t> out;
    const tresult result = ask(methodId, WireWriter(), out, kResultFalse);
    WireReader read(out.data(), out.size());
    remote::Bytes written;
    if (!read.bytes(written, remote::kMaxPayloadBytes) || !read.end()) {
        return kResultFalse;
    }
    if (!writeAll(state, written.data, written.size)) {
        return kResultFalse;
    }
    return result;
}

// IComponent and IEditController both declare setState and getState with the same signature, so
// each side has a name and a method id of its own, and an object that is both keeps its two states
// apart.
tresult ProxyObject::componentSetState(IBStream* state) {
    return sendState(method::kSetState, state);
}

tresult ProxyObject::componentGetState(IBStream* state) {
    return takeState(method::kGetState, state);
}

// ---- IAudioProcessor (process and its setup: proxy_process.cpp)

tresult PLUGIN_API ProxyObject::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    // A null list is allowed when its count is 0. Negative counts are refused before they are cast
    // to unsigned, where they would become huge.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) ||
        (numOuts > 0 && outputs == nullptr)) {
        return kInvalidArgument;
    }
    WireWriter in;
    // Each list goes behind its own count, so the reader knows where the inputs end: one bus each
    // way is sent as 1, the input's arrangement, 1, the output's arrangement.
    in.u32(static_cast<std::uint32_t>(numIns));
    for (int32 i = 0; i < numIns; ++i) {
        in.u64(inputs[i]);
    }
    in.u32(static_cast<std::uint32_t>(numOuts));
    for (int32 i = 0; i < numOuts; ++i) {
        in.u64(outputs[i]);
    }
    return ask(method::kSetBusArrangements, in);
}

tresult PLUGIN_API ProxyObject::getBusArrangement(BusDirection dir, int32 index,
                                                  SpeakerArrangement& arr) {
    WireWriter in;
    in.i32(dir);
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetBusArrangement, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    std::uint64_t arrangement = 0;
    if (!read.u64(arrangement) || !read.end()) {
        return kResultFalse;
    }
    arr = arrangement;
    return result;
}

tresult PLUGIN_API ProxyObject::canProcessSampleSize(int32 size) {
    WireWriter in;
    in.i32(size);
    return ask(method::kCanProcessSampleSize, in);
}

uint32 PLUGIN_API ProxyObject::getLatencySamples() {
    std::vector<std::uint8_t> out;
    // The result word is signed, and the cast back gives the same 32 bits as unsigned. A failed
    // call reads as no latency.
    return static_cast<uint32>(ask(method::kGetLatencySamples, WireWriter(), out, 0));
}

tresult PLUGIN_API ProxyObject::setProcessing(TBool state) {
    WireWriter in;
    in.boolean(state != 0);
    return ask(method::kSetProcessing, in);
}

uint32 PLUGIN_API ProxyObject::getTailSamples() {
    std::vector<std::uint8_t> out;
    // The SDK's infinite tail, 0xFFFFFFFF, crosses as -1 in the signed result word and is restored
    // by the cast. A failed call reads as no tail.
    return static_cast<uint32>(ask(method::kGetTailSamples, WireWriter(), out, 0));
}

// ---- IEditController

tresult PLUGIN_API ProxyObject::setComponentState(IBStream* state) {
    return sendState(method::kSetComponentState, state);
}

tresult ProxyObject::controllerSetState(IBStream* state) {
    return sendState(method::kControllerSetState, state);
}

tresult ProxyObject::controllerGetState(IBStream* state) {
    return takeState(method::kControllerGetState, state);
}

int32 PLUGIN_API ProxyObject::getParameterCount() {
    std::vector<std::uint8_t> out;
    // A failed call gives 0, so a caller that loops over the parameters does nothing.
    return ask(method::kGetParameterCount, WireWriter(), out, 0);
}

tresult PLUGIN_API ProxyObject::getParameterInfo(int32 index, ParameterInfo& info) {
    WireWriter in;
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetParameterInfo, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    ParameterInfo got{};
    if (!remote::readParameterInfo(read, got) || !read.end()) {
        return kResultFalse;
    }
    info = got;
    return result;
}

tresult PLUGIN_API ProxyObject::getParamStringByValue(ParamID paramId, ParamValue value,
                                                      String128 text) {
    WireWriter in;
    in.u32(paramId);
    in.f64(value);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetParamStringByValue, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    String128 got = {};
    if (!remote::readText(read, got) || !read.end()) {
        return kResultFalse;
    }
    // The whole fixed array is copied, so text must have room for 128 units, as the String128
    // parameter promises but the language does not check.
    std::memcpy(text, got, sizeof(String128));
    return result;
}

tresult PLUGIN_API ProxyObject::getParamValueByString(ParamID paramId, TChar* text,
                                                      ParamValue& value) {
    if (text == nullptr) {
        return kInvalidArgument;
    }
    WireWriter in;
    in.u32(paramId);
    // The caller gives no length, so the search for the terminating zero is bounded; a longer text
    // is sent cut to 4096 units.
    std::size_t units = 0;
    while (units < 4096 && text[units] != 0) {
        ++units;
    }
    in.utf16(reinterpret_cast<const char16_t*>(text), units);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetParamValueByString, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    double got = 0;
    if (!read.f64(got) || !read.end()) {
        return kResultFalse;
    }
    value = got;
    return result;
}

namespace {
// A value answered after the result word (which the worker sends as 0).
ParamValue valueOf(const std::vector<std::uint8_t>& out, ParamValue failed) {
    WireReader read(out.data(), out.size());
    double got = 0;
    return read.f64(got) && read.end() ? got : failed;
}
} // namespace

ParamValue PLUGIN_API ProxyObject::normalizedParamToPlain(ParamID paramId, ParamValue value) {
    WireWriter in;
    in.u32(paramId);
    in.f64(value);
    std::vector<std::uint8_t> out;
    ask(method::kNormalizedToPlain, in, out, kResultFalse);
    return valueOf(out, 0.0);
}

ParamValue PLUGIN_API ProxyObject::plainParamToNormalized(ParamID paramId, ParamValue value) {
    WireWriter in;
    in.u32(paramId);
    in.f64(value);
    std::vector<std::uint8_t> out;
    ask(method::kPlainToNormalized, in, out, kResultFalse);
    return valueOf(out, 0.0);
}

// Fetches the values of all parameters in one trip and replaces the cached set. False means that
// the set cannot be used and the caller has to ask for its one value.
bool ProxyObject::readAllValues() {
    std::vector<std::uint8_t> out;
    if (ask(method::kGetAllParamNormalized, WireWriter(), out, kResultFalse) != kResultOk) {
        return false;
    }
    WireReader read(out.data(), out.size());
    std::uint32_t count = 0;
    // An entry takes 12 bytes, a 4-byte id and an 8-byte value, so 100 entries need 1200 bytes
    // still unread. Dividing what remains avoids an overflow in the product, and having checked
    // this, the loop need not check its reads.
    if (!read.u32(count) || count > 65536 || count > read.remaining() / 12) {
        return false;
    }
    values.byId.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamID param = 0;
        double value = 0;
        read.u32(param);
        read.f64(value);
        // Should an id come twice, the later value wins.
        values.byId[param] = value;
    }
    // Bytes after the last entry cast doubt on all of them, so the set is emptied; a lookup then
    // finds nothing and goes to the worker.
    if (!read.end()) {
        values.byId.clear();
        return false;
    }
    // Read after the answer, so that whatever this call itself added to the link's traffic does
    // not make the new values look stale.
    values.traffic = link->traffic();
    values.takenAt = GetTickCount64();
    values.taken = true;
    return true;
}

// A host that reads many parameters in a row costs one trip, as long as the link's traffic count
// stays the same and the set is no older than kValuesGoodMs. Otherwise the set is read again
// first.
ParamValue PLUGIN_API ProxyObject::getParamNormalized(ParamID paramId) {
    const bool fresh = values.taken && values.traffic == link->traffic() &&
                       GetTickCount64() - values.takenAt <= kValuesGoodMs;
    if (fresh || readAllValues()) {
        const auto found = values.byId.find(paramId);
        if (found != values.byId.end()) {
            return found->second;
        }
    }
    // Reached when the set could not be read or does not hold this id, so the value is asked for
    // alone; 0.0 if that fails too.
    WireWriter in;
    in.u32(paramId);
    std::vector<std::uint8_t> out;
    ask(method::kGetParamNormalized, in, out, kResultFalse);
    return valueOf(out, 0.0);
}

// The cached value is not changed here; whether the set still holds is decided by the traffic
// count and its age in getParamNormalized.
tresult PLUGIN_API ProxyObject::setParamNormalized(ParamID paramId, ParamValue value) {
    WireWriter in;
    in.u32(paramId);
    in.f64(value);
    return ask(method::kSetParamNormalized, in);
}

tresult PLUGIN_API ProxyObject::setComponentHandler(IComponentHandler* handler) {
    // The handler stays in this process. The worker is told only whether there is one, and the
    // link has it before the worker hears of it.
    link->setHandler(handler);
    WireWriter in;
    in.boolean(handler != nullptr);
    return ask(method::kSetComponentHandler, in);
}

IPlugView* PLUGIN_API ProxyObject::createView(FIDString name) {
    WireWriter in;
    // A null name is sent as an empty one, and at most 64 characters are looked at, so a name
    // without an end cannot run on.
    in.utf8(name != nullptr ? name : "", name != nullptr ? strnlen(name, 64) : 0);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kCreateView, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    std::uint32_t view = 0;
    std::uint32_t shown = 0;
    // Null is the only way to report failure here, so the result, the parse and the id must all be
    // good before a view is made.
    if (result != kResultOk || !read.u32(view) || !read.u32(shown) || !read.end() ||
        view < remote::kFirstPluginObject) {
        return nullptr;
    }
    return new ProxyView(link, view, shown);
}

// ---- IConnectionPoint

tresult PLUGIN_API ProxyObject::connect(IConnectionPoint* other) {
    // The worker knows the peer only by its id, so the pointer has to be one of our living
    // proxies. Null or a point of the host's own is refused without a call.
    ProxyObject* peer = fromConnection(other);
    if (peer == nullptr) {
        return kInvalidArgument; // only the plug-in's own objects meet there
    }
    WireWriter in;
    in.u32(peer->objectId());
    return ask(method::kConnect, in);
}

tresult PLUGIN_API ProxyObject::disconnect(IConnectionPoint* other) {
    // The peer must still be alive, as its destructor takes it out of the set; disconnect two
    // objects before letting go of either.
    ProxyObject* peer = fromConnection(other);
    if (peer == nullptr) {
        return kInvalidArgument;
    }
    WireWriter in;
    in.u32(peer->objectId());
    return ask(method::kDisconnect, in);
}

tresult PLUGIN_API ProxyObject::notify(IMessage*) {
    // Messages pass between the plug-in's own objects, in the worker.
    return kNotImplemented;
}

// ---- IUnitInfo

int32 PLUGIN_API ProxyObject::getUnitCount() {
    std::vector<std::uint8_t> out;
    return ask(method::kGetUnitCount, WireWriter(), out, 0);
}

tresult PLUGIN_API ProxyObject::getUnitInfo(int32 index, UnitInfo& info) {
    WireWriter in;
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetUnitInfo, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    UnitInfo got{};
    // The single reads are not checked; the test for the end after them decides for all of them,
    // and info is written only when it holds.
    read.i32(got.id);
    read.i32(got.parentUnitId);
    read.i32(got.programListId);
    remote::readText(read, got.name);
    if (!read.end()) {
        return kResultFalse;
    }
    info = got;
    return result;
}

// A failed call reads as no program lists.
int32 PLUGIN_API ProxyObject::getProgramListCount() {
    std::vector<std::uint8_t> out;
    return ask(method::kGetProgramListCount, WireWriter(), out, 0);
}

tresult PLUGIN_API ProxyObject::getProgramListInfo(int32 index, ProgramListInfo& info) {
    WireWriter in;
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetProgramListInfo, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    ProgramListInfo got{};
    read.i32(got.id);
    read.i32(got.programCount);
    remote::readText(read, got.name);
    // As with the unit info, one test covers the reads above, and the caller's info stays as it
    // was when it fails.
    if (!read.end()) {
        return kResultFalse;
    }
    info = got;
    return result;
}

tresult PLUGIN_API ProxyObject::getProgramName(ProgramListID list, int32 index, String128 name) {
    WireWriter in;
    in.i32(list);
    in.i32(index);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetProgramName, in, out, kResultFalse);
    WireReader read(out.data(), out.size());
    String128 got = {};
    if (!remote::readText(read, got) || !read.end()) {
        return kResultFalse;
    }
    std::memcpy(name, got, sizeof(String128));
    return result;
}

tresult PLUGIN_API ProxyObject::getProgramInfo(ProgramListID, int32, Vst::CString, String128) {
    return kNotImplemented;
}

// Always says that there are no pitch names, in line with getProgramPitchName, which does not
// provide them.
tresult PLUGIN_API ProxyObject::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}

tresult PLUGIN_API ProxyObject::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kNotImplemented;
}

UnitID PLUGIN_API ProxyObject::getSelectedUnit() {
    std::vector<std::uint8_t> out;
    // The result word is the unit's id. The root unit is the fallback, as every plug-in with units
    // has one.
    return ask(method::kGetSelectedUnit, WireWriter(), out, kRootUnitId);
}

// Like the two methods below, answered here without a trip: the worker's plug-in does not learn
// that the host asked.
tresult PLUGIN_API ProxyObject::selectUnit(UnitID) {
    return kNotImplemented;
}

tresult PLUGIN_API ProxyObject::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) {
    return kNotImplemented;
}

tresult PLUGIN_API ProxyObject::setUnitProgramData(int32, int32, IBStream*) {
    return kNotImplemented;
}

} // namespace pendrel
