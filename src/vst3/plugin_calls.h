// The one way our code calls into a plug-in's code: every call to its module,
// factory, component, controller, processor and views goes through a
// PluginCalls, which runs it under the fault guard (base/fault_guard.h).
//
// A call that throws fails, and the plug-in goes on. A call that crashes
// switches the plug-in off for good: from then on no call reaches it any more,
// not even the releases of the teardown (its objects and its module stay, as
// its code may still be referenced); the owner notices crashed() and lets it
// go. A call that never returns (a block the effect gave up waiting for) does
// the same once the owner says so (stopResponding); that call stays where it
// is.
#pragma once

#include "base/fault_guard.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace pendrel {

// What the status line says once a plug-in was switched off.
constexpr char kPluginCrashedText[] = "The plugin crashed and was switched off!";
constexpr char kPluginHungText[] = "The plugin stopped responding and was switched off!";

class PluginCalls {
public:
    PluginCalls() = default;
    PluginCalls(const PluginCalls&) = delete;
    PluginCalls& operator=(const PluginCalls&) = delete;

    // What `call()` answered, or `failed` when it threw or crashed, or the
    // plug-in was switched off before.
    template <class Call, class Fallback>
    auto operator()(Call&& call, Fallback failed) -> std::decay_t<decltype(call())> {
        using Result = std::decay_t<decltype(call())>;
        Result answer = static_cast<Result>(failed);
        if (crashed()) {
            return answer;
        }
        const Called outcome = guardedCall([&] { answer = call(); });
        if (!settle(outcome)) {
            answer = static_cast<Result>(failed);
        }
        return answer;
    }

    // The audio thread's call per block, IAudioProcessor::process, from the
    // guard's frame straight into the plug-in (a lambda's trampoline costs a
    // few nanoseconds a block). The caller has seen crashed() false for the
    // block. What it answered, or kResultFalse when it threw or crashed.
    Steinberg::tresult process(Steinberg::Vst::IAudioProcessor* processor,
                               Steinberg::Vst::ProcessData& data) {
        std::uint64_t answer = kMethodCrashed;
        try {
            answer = guardedMethod(processor, kProcessSlot, &data);
        } catch (...) {
            // Destroyed here, while its module is loaded.
            return Steinberg::kResultFalse;
        }
        if (answer >= kMethodCrashed) {
            // Another runtime's exception (destroyed by the guard), or a crash.
            settle(answer == kMethodCrashed ? Called::crashed : Called::threw);
            return Steinberg::kResultFalse;
        }
        return static_cast<Steinberg::tresult>(static_cast<std::uint32_t>(answer));
    }

    // A call without an answer (or whose answer does not matter): true when
    // it returned.
    template <class Call> bool run(Call&& call) {
        if (crashed()) {
            return false;
        }
        return settle(guardedCall(std::forward<Call>(call)));
    }

    // Gives a reference back through the guard; after a crash it is kept.
    template <class Pointer> void release(Pointer& held) {
        auto* object = held.take();
        if (object != nullptr) {
            run([object] { object->release(); });
        }
    }

    // What must still happen after a crash and may run the plug-in's code
    // (the system's messages to its windows as we take them out of ours):
    // guarded, and whatever it does is ignored.
    template <class Call> void afterCrash(Call&& call) {
        (void)guardedCall(std::forward<Call>(call));
    }

    // Switched off: a call crashed, or one never returned. Either way nothing
    // reaches the plug-in any more.
    bool crashed() const { return down.load(std::memory_order_acquire); }

    // A call under way (a block, on the audio thread) has not returned and is
    // taken to hang: every later call is refused, as after a crash. The call
    // itself goes on, or not; when it returns, nothing changes. Any thread.
    void stopResponding() {
        hung.store(true, std::memory_order_release);
        down.store(true, std::memory_order_release);
    }
    // Switched off from outside any call (the worker process it ran in
    // ended): as after a crash. Any thread.
    void switchOff() { down.store(true, std::memory_order_release); }
    // Switched off because a call never returned.
    bool stoppedResponding() const { return hung.load(std::memory_order_acquire); }

private:
    bool settle(Called outcome) {
        if (outcome == Called::crashed) {
            down.store(true, std::memory_order_release);
        }
        return outcome == Called::returned;
    }

    // process's place in the interface's table, fixed by its binary layout:
    // FUnknown's three, then setBusArrangements, getBusArrangement,
    // canProcessSampleSize, getLatencySamples, setupProcessing, setProcessing.
    static constexpr unsigned kProcessSlot = 9;

    std::atomic<bool> down{false};
    std::atomic<bool> hung{false};
};

} // namespace pendrel
