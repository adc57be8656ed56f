// Our end of one plug-in that runs in a worker process: the worker, its
// channel (window-thread calls), its block area (blocks), and what the worker
// asks of us back (the plug-in's edits and restart requests, its views'
// resizes).
//
// Shared by the proxies of the plug-in's objects, each holding it, and the
// record that loaded it; the window thread's, but for audio(), which the
// audio thread uses for blocks.
//
// A call whose worker ended ("peer gone": it crashed, or was killed) switches
// the plug-in off as a crash in process would (PluginCalls); one that got no
// answer within its bound switches it off as a plug-in that stopped
// responding, and the worker is ended at once. Either way every later call
// fails at once without reaching a process.
#pragma once

#include "vst3/plugin_calls.h"
#include "vst3/remote/audio_block.h"
#include "vst3/remote/call_bounds.h"
#include "vst3/remote/channel.h"
#include "vst3/remote/wire.h"
#include "vst3/remote/worker_process.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pendrel {

class RemoteLink {
public:
    // Starts a worker (pendrel-worker.exe beside our module, or the program
    // PENDREL_WORKER_PROGRAM names) and its block area. Null, with `failure`
    // saying why, when either cannot be had.
    static std::shared_ptr<RemoteLink> start(PluginCalls& calls, std::string& failure);
    ~RemoteLink();
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;

    // One call of a proxy's: the answer's payload when the worker answered
    // kStatusOk, else nothing (and the plug-in is switched off when the
    // worker is gone or answered nothing in time). Window thread.
    bool call(std::uint32_t object, std::uint32_t method, const remote::WireWriter& in,
              std::vector<std::uint8_t>& out, remote::CallKind kind = remote::CallKind::other);
    bool call(std::uint32_t object, std::uint32_t method, const remote::WireWriter& in) {
        std::vector<std::uint8_t> ignored;
        return call(object, method, in, ignored);
    }
    // Counts every call made and every request served: a value read from the
    // worker is still what it says while this has not moved.
    std::uint64_t traffic() const { return exchanges; }
    // A call of one of a plug-in's methods: the i32 result the worker's
    // answer starts with, `failed` when there was none; `out` then holds what
    // follows the result.
    Steinberg::tresult ask(std::uint32_t object, std::uint32_t method, const remote::WireWriter& in,
                           std::vector<std::uint8_t>& out, Steinberg::tresult failed);
    // A proxy let go of its object: the worker lets go of it too.
    void released(std::uint32_t object);

    // Where the plug-in's edits and restart requests go (the handler our
    // side gave the controller, or the context the component was given).
    void setHandler(Steinberg::FUnknown* handler);
    // Where a view's resize requests go; null: none any more.
    void setFrame(std::uint32_t view, Steinberg::IPlugView* proxy, Steinberg::IPlugFrame* frame);

    // Serves what the worker asked meanwhile (edits made in its editor while
    // no call of ours runs): from the effect's timer. A worker found gone
    // switches the plug-in off.
    void serviceIdle();

    // The block area: made with the link, sized for the largest block, and
    // given back by abandon (hasAudio() false after).
    AudioBlockHost& audio() { return *area; }
    bool hasAudio() const { return area != nullptr; }
    // The audio thread's: a worker that ended or hung while it had a block.
    void blockLost() { calls->switchOff(); }
    void blockHung() { calls->stopResponding(); }

    // Asks the worker to quit (bounded), then ends it: the teardown's last step.
    void end();
    // Ends the worker now: a plug-in switched off does not go on running.
    void kill();
    // Ends the worker now and gives back all of it that is in our process
    // (its process, channel and block area): the record of a plug-in switched
    // off is left behind, and with it what holds this link, but nothing of the
    // worker stays open per crash. Once no block can reach the area.
    void abandon();
    bool workerEnded() const;

private:
    RemoteLink(PluginCalls& calls, std::unique_ptr<remote::WorkerProcess> worker,
               std::unique_ptr<AudioBlockHost> area);
    remote::Reply serve(const remote::Request& request);
    remote::Reply takeEdits(remote::WireReader& in);
    remote::Reply resizeView(std::uint32_t view, remote::WireReader& in);
    void settle(const remote::Answer& answer);

    // The channel's owner, the thread that started the worker (the window
    // thread): a call from any other fails here rather than reach the
    // channel, which refuses other threads (and stops a checked build).
    bool onOwnerThread() const { return GetCurrentThreadId() == ownerThread; }

    PluginCalls* const calls; // the record's, which outlives every proxy
    const DWORD ownerThread = GetCurrentThreadId();
    std::unique_ptr<remote::WorkerProcess> worker;
    std::unique_ptr<AudioBlockHost> area;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler;
    struct Frame {
        Steinberg::IPlugView* proxy = nullptr;  // the view's proxy, which holds this link
        Steinberg::IPlugFrame* frame = nullptr; // held by the view's proxy
    };
    std::map<std::uint32_t, Frame> frames;
    std::uint64_t exchanges = 0;
};

} // namespace pendrel
