#include "vst3/proxy/remote_link.h"

#include "vst3/remote/plugin_methods.h"
#include "vst3/remote/sdk_wire.h"

#include <cstdlib>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {
namespace {

// The block area's room: every bus of the plug-in's, flattened, and blocks
// as large as hosts set up (larger ones pass through dry: the status of the
// effect says nothing, the counts do).
AreaLimits areaLimits() {
    AreaLimits limits;
    limits.maxChannels = 32;
    limits.maxSamples = 8192;
    limits.pointCapacity = 4096;
    limits.eventCapacity = 256;
    return limits;
}

std::wstring workerProgram() {
    // Tests and studios may run a worker from elsewhere.
    wchar_t named[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"PENDREL_WORKER_PROGRAM", named, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return named;
    }
    return remote::workerBesideThisModule();
}

} // namespace

std::shared_ptr<RemoteLink> RemoteLink::start(PluginCalls& calls, std::string& failure) {
    const std::wstring program = workerProgram();
    if (program.empty()) {
        failure = "no worker program";
        return nullptr;
    }
    std::unique_ptr<remote::WorkerProcess> worker = remote::WorkerProcess::start(program, failure);
    if (!worker) {
        return nullptr;
    }
    std::unique_ptr<AudioBlockHost> area = AudioBlockHost::create(areaLimits());
    if (!area || !area->attachPeer(worker->process())) {
        failure = "no block area";
        worker->end();
        return nullptr;
    }
    std::shared_ptr<RemoteLink> link(new RemoteLink(calls, std::move(worker), std::move(area)));
    remote::WireWriter names;
    const AreaNames& areaNames = link->area->names();
    names.utf16(reinterpret_cast<const char16_t*>(areaNames.section.c_str()),
                areaNames.section.size());
    names.utf16(reinterpret_cast<const char16_t*>(areaNames.request.c_str()),
                areaNames.request.size());
    names.utf16(reinterpret_cast<const char16_t*>(areaNames.answer.c_str()),
                areaNames.answer.size());
    if (!link->call(remote::kPluginHostObject, remote::host_method::kOpenAudio, names)) {
        failure = "the worker did not open the block area";
        link->end();
        return nullptr;
    }
    return link;
}

RemoteLink::RemoteLink(PluginCalls& pluginCalls, std::unique_ptr<remote::WorkerProcess> process,
                       std::unique_ptr<AudioBlockHost> blockArea)
    : calls(&pluginCalls), worker(std::move(process)), area(std::move(blockArea)) {
    worker->channel().setHandler([this](const remote::Request& request) { return serve(request); });
}

RemoteLink::~RemoteLink() {
    end();
}

bool RemoteLink::call(std::uint32_t object, std::uint32_t method, const remote::WireWriter& in,
                      std::vector<std::uint8_t>& out, remote::CallKind kind) {
    out.clear();
    if (calls->crashed() || !worker || !onOwnerThread()) {
        return false;
    }
    ++exchanges;
    remote::Answer answer = worker->channel().call(
        remote::Request{object, method, remote::bytesOf(in.data())}, remote::callBoundMs(kind));
    settle(answer);
    if (!answer.ok()) {
        return false;
    }
    out = std::move(answer.payload);
    return true;
}

tresult RemoteLink::ask(std::uint32_t object, std::uint32_t method, const remote::WireWriter& in,
                        std::vector<std::uint8_t>& out, tresult failed) {
    if (!call(object, method, in, out)) {
        return failed;
    }
    remote::WireReader head(out.data(), out.size());
    std::int32_t result = 0;
    if (!head.i32(result)) {
        out.clear();
        return failed;
    }
    out.erase(out.begin(), out.begin() + 4);
    return result;
}

void RemoteLink::settle(const remote::Answer& answer) {
    switch (answer.outcome) {
    case remote::CallOutcome::peerGone:
        calls->switchOff();
        break;
    case remote::CallOutcome::noAnswer:
        calls->stopResponding();
        kill();
        break;
    case remote::CallOutcome::answered:
    case remote::CallOutcome::refused:
        break;
    }
}

void RemoteLink::released(std::uint32_t object) {
    if (calls->crashed() || !worker || !onOwnerThread()) {
        return;
    }
    remote::WireWriter in;
    in.u32(object);
    call(remote::kPluginHostObject, remote::host_method::kRelease, in);
}

void RemoteLink::setHandler(FUnknown* given) {
    if (given == nullptr) {
        return;
    }
    IComponentHandler* face = nullptr;
    if (given->queryInterface(IComponentHandler::iid, reinterpret_cast<void**>(&face)) ==
            kResultOk &&
        face != nullptr) {
        handler = owned(face);
    }
}

void RemoteLink::setFrame(std::uint32_t view, IPlugView* proxy, IPlugFrame* frame) {
    if (frame == nullptr) {
        frames.erase(view);
    } else {
        frames[view] = Frame{proxy, frame};
    }
}

void RemoteLink::serviceIdle() {
    if (calls->crashed() || !worker || !onOwnerThread()) {
        return;
    }
    ++exchanges; // the worker may have said something meanwhile
    if (!worker->channel().pump() || worker->ended()) {
        calls->switchOff();
    }
}

remote::Reply RemoteLink::serve(const remote::Request& request) {
    ++exchanges;
    remote::WireReader in(request.payload);
    if (request.object == remote::kHostObject && request.method == remote::host_callback::kEdits) {
        return takeEdits(in);
    }
    if (request.method == remote::host_callback::kResizeView) {
        return resizeView(request.object, in);
    }
    return remote::Reply{remote::kStatusUnknownMethod, {}};
}

remote::Reply RemoteLink::takeEdits(remote::WireReader& in) {
    // Bounded by the message itself: each edit is 12 bytes of it.
    std::uint32_t count = 0;
    in.u32(count);
    if (count > in.remaining() / 12) {
        worker->channel().reportPeerFault("more edits than the message holds");
        return remote::Reply{remote::kStatusRefused, {}};
    }
    std::vector<std::pair<ParamID, ParamValue>> edits(count);
    for (auto& edit : edits) {
        in.u32(edit.first);
        in.f64(edit.second);
    }
    std::int32_t flags = 0;
    in.i32(flags);
    if (!in.end()) {
        worker->channel().reportPeerFault(in.refusal());
        return remote::Reply{remote::kStatusRefused, {}};
    }
    if (handler) {
        for (const auto& edit : edits) {
            handler->performEdit(edit.first, edit.second);
        }
        if (flags != 0) {
            handler->restartComponent(flags);
        }
    }
    return remote::Reply{remote::kStatusOk, {}};
}

remote::Reply RemoteLink::resizeView(std::uint32_t view, remote::WireReader& in) {
    ViewRect wanted;
    remote::readRect(in, wanted);
    if (!in.end()) {
        worker->channel().reportPeerFault(in.refusal());
        return remote::Reply{remote::kStatusRefused, {}};
    }
    const auto found = frames.find(view);
    tresult result = kResultFalse;
    if (found != frames.end()) {
        result = found->second.frame->resizeView(found->second.proxy, &wanted);
    }
    remote::WireWriter out;
    out.i32(result);
    return remote::Reply{remote::kStatusOk, out.take()};
}

void RemoteLink::end() {
    if (!worker) {
        return;
    }
    if (onOwnerThread()) {
        worker->end();
    } else {
        worker->terminate(); // its channel is not ours to use here
    }
}

void RemoteLink::kill() {
    if (worker) {
        worker->terminate();
    }
}

void RemoteLink::abandon() {
    kill();
    worker.reset();
    area.reset();
    handler = nullptr;
    frames.clear();
}

bool RemoteLink::workerEnded() const {
    return !worker || worker->ended();
}

} // namespace pendrel
