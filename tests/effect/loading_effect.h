// An initialised effect that loads the fixture plug-ins (tests/fixtures) the
// way the effect itself does: the module's Windows path in modulePath, then
// the load routine. The journal and the fixtures' settings start empty. The
// test thread called init, so it is the effect's window thread: calls made on
// other threads are handed to it, and wait for it until it runs its message
// loop (thread_helpers.h) or one of its own entries. A test of a host whose
// window thread never runs a loop first lets the effect see that
// (withoutALoop): then calls made on other threads run where they are made.
#pragma once

#include "fixture_journal.h"
#include "hosted_effect.h"

#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

namespace pendrel::test {

namespace journal = pendrel_test::journal;

class LoadingEffect : public HostedEffect {
protected:
    void SetUp() override {
        ASSERT_TRUE(journal::exported()) << "the test program exports no journal";
        journal::clearSettings();
        journal::clear();
        HostedEffect::SetUp();
    }
    void TearDown() override { journal::clearSettings(); }

    void nameModule(const char* fixture) {
        const std::wstring path = pendrel_test::fixturePath(fixture);
        ASSERT_LT(path.size(), static_cast<size_t>(kModulePathUnits));
        std::wmemset(inside(effect()).modulePath(), 0, kModulePathUnits);
        std::wmemcpy(inside(effect()).modulePath(), path.c_str(), path.size());
    }
    // True when a plug-in is loaded afterwards.
    bool load(const char* fixture, bool attachEditor = false) {
        nameModule(fixture);
        effect().loadPlugin(attachEditor);
        return loaded() != nullptr;
    }
    VST3Plugin* loaded() const { return inside(effect()).plugin(); }

    // The test thread never dispatches: once work has waited for it as long as
    // the effect waits for a loop that never comes (some seconds), the effect
    // takes it for a window thread without one. True when it does.
    bool withoutALoop() {
        WindowThread& thread = inside(effect()).windowThread();
        thread.post([] {});
        for (int polls = 0; polls < 30000 && !thread.hasNoLoop(); ++polls) {
            Sleep(1);
        }
        return thread.hasNoLoop();
    }

    // The journal lines that start with any of the prefixes, in order.
    static std::vector<std::string> journalOf(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> kept;
        for (const std::string& line : journal::lines()) {
            for (const char* prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
            }
        }
        return kept;
    }
};

// The journal lines of switching a processor on and off, and of its setup.
inline std::string setupLine(int maxSamples, const char* rate) {
    return "processor.setupProcessing mode=0 size=0 max=" + std::to_string(maxSamples) +
           " rate=" + rate + " result=ok";
}
inline const char* const kActivate = "component.setActive state=1 result=ok";
inline const char* const kStartProcessing = "processor.setProcessing state=1";
inline const char* const kStopProcessing = "processor.setProcessing state=0";
inline const char* const kDeactivate = "component.setActive state=0 result=ok";

} // namespace pendrel::test
