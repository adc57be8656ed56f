// An effect made by PendrelPlugin::create() and initialised with the recording
// fake host, as the host application starts one. White-box: tests reach the
// record through inside(effect()), and drive the effect through its RAudioEffect face.
#pragma once

#include "effect/pendrel_plugin.h"
#include "effect_probe.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace pendrel::test {

// Dispatches what is queued for this thread, as a host's message loop would.
inline void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Dispatches this thread's messages (window-thread work and the effect's
// timer among them) until `done` says yes; false after a generous bound.
template <class Done> bool pumpUntil(Done done) {
    for (int polls = 0; polls < 20000; ++polls) {
        pumpMessages();
        if (done()) {
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return false;
}

// The host's reference on an effect: given back once, at the end of the test
// unless the test gave it back itself.
class EffectReference {
public:
    explicit EffectReference(RAudioEffect* held) : face(held) {}
    ~EffectReference() { release(); }
    EffectReference(const EffectReference&) = delete;
    EffectReference& operator=(const EffectReference&) = delete;

    RAudioEffect* get() const { return face; }
    // The host's last release; returns the count it left. Like a host's window
    // thread, it first lets queued window work run (it holds references).
    int32_t release() {
        pumpMessages();
        RAudioEffect* last = face;
        face = nullptr;
        return last != nullptr ? last->release() : 0;
    }

private:
    RAudioEffect* face;
};

class HostedEffect : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(face(), nullptr);
        ASSERT_EQ(face()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()), 1);
    }

    RAudioEffect* face() const { return reference.get(); }
    PendrelPlugin& effect() const { return *static_cast<PendrelPlugin*>(reference.get()); }

    // Declared first: the fake outlives the effect, whose last release gives
    // back the host's services.
    FakeHost host;
    EffectReference reference{PendrelPlugin::create()};
};

} // namespace pendrel::test
