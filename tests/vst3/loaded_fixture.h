// Shared by the load and teardown tests: a status display that records what it
// was told, a journal view without the queries, and a way to stop a fixture
// inside one of its calls so a test can look at the counters at that moment.
#pragma once

#include "fixture_journal.h"
#include "plugin_probe.h"
#include "vst3/status_display.h"
#include "vst3/vst3_plugin.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pendrel::test {

namespace journal = pendrel_test::journal;

// Every text in the order it came, "error: ..." or "info: ...".
class RecordingStatus final : public IStatusDisplay {
public:
    void showError(const char* text) override { shown.push_back(std::string("error: ") + text); }
    void showInfo(const char* text) override { shown.push_back(std::string("info: ") + text); }
    std::vector<std::string> shown;
};

inline std::wstring fixture(const char* name) {
    return pendrel_test::fixturePath(name);
}

// The module is really gone from the process, not merely released once.
inline bool moduleMapped(const std::wstring& path) {
    return GetModuleHandleW(path.c_str()) != nullptr;
}

// The journal without queryInterface lines: which interfaces a host asks for,
// and how often, is its own business.
inline std::vector<std::string> callsWithoutQueries(int from = 0) {
    std::vector<std::string> all = journal::lines();
    std::vector<std::string> calls;
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < all.size(); ++i) {
        if (all[i].find(".queryInterface ") == std::string::npos) {
            calls.push_back(all[i]);
        }
    }
    return calls;
}

// Checks that `expected` lines occur in `calls` in this order (other lines may
// come between); each expected entry is a line prefix.
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& calls,
                                          const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < calls.size() && calls[at].compare(0, want.size(), want) != 0) {
            ++at;
        }
        if (at == calls.size()) {
            std::string text = "missing or out of order: \"" + want + "\"\njournal:\n";
            for (const std::string& line : calls) {
                text += "  " + line + "\n";
            }
            return ::testing::AssertionFailure() << text;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Counter values seen while a fixture sat inside one call.
struct Snapshot {
    bool reached = false;
    long long objects = 0;
    long long references = 0;
    long long componentReferences = 0;
    long long controllerReferences = 0;
    long long singleReferences = 0;
    long long componentObjects = 0;
    long long controllerObjects = 0;
    long long singleObjects = 0;
    long long factoryObjects = 0;
};

// Holds a fixture inside the named call (its hook waits on an event of ours)
// while the counters are read, then lets it go on.
class PauseInside {
public:
    explicit PauseInside(const std::string& call) : call_(call) {
        static int serial = 0;
        const std::string base = "pendrel.vst3test." + std::to_string(GetCurrentProcessId()) + "." +
                                 std::to_string(++serial) + ".";
        enteredName_ = base + "entered";
        goOnName_ = base + "goOn";
        entered_ = CreateEventA(nullptr, TRUE, FALSE, enteredName_.c_str());
        goOn_ = CreateEventA(nullptr, TRUE, FALSE, goOnName_.c_str());
        journal::setSetting(call_ + ".enteredEvent", enteredName_);
        journal::setSetting(call_ + ".waitEvent", goOnName_);
    }
    ~PauseInside() {
        SetEvent(goOn_);
        journal::clearSetting(call_ + ".enteredEvent");
        journal::clearSetting(call_ + ".waitEvent");
        CloseHandle(entered_);
        CloseHandle(goOn_);
    }
    PauseInside(const PauseInside&) = delete;
    PauseInside& operator=(const PauseInside&) = delete;

    // Waits (bounded) until the fixture is inside the call, reads the counters
    // and lets it go on. Not reached: the call never came.
    Snapshot take() {
        Snapshot s;
        s.reached = WaitForSingleObject(entered_, 30000) == WAIT_OBJECT_0;
        if (s.reached) {
            s.objects = journal::counter("objects");
            s.references = journal::counter("references");
            s.componentReferences = journal::counter("references.component");
            s.controllerReferences = journal::counter("references.controller");
            s.singleReferences = journal::counter("references.single");
            s.componentObjects = journal::counter("objects.component");
            s.controllerObjects = journal::counter("objects.controller");
            s.singleObjects = journal::counter("objects.single");
            s.factoryObjects = journal::counter("objects.factory");
        }
        SetEvent(goOn_);
        return s;
    }

private:
    std::string call_;
    std::string enteredName_;
    std::string goOnName_;
    HANDLE entered_;
    HANDLE goOn_;
};

} // namespace pendrel::test

namespace pendrel::test {

// A fixture loaded, set up for blocks of `maxSamples` at `rate` and activated,
// as the effect prepares a plug-in. Null (with a failure) when it did not load.
inline std::unique_ptr<VST3Plugin> readyFixture(const char* name, RecordingStatus& status,
                                                Steinberg::int32 maxSamples = 256,
                                                float rate = 44100.0f) {
    auto plugin = std::make_unique<VST3Plugin>();
    if (!plugin->loadModule(fixture(name).c_str(), status)) {
        ADD_FAILURE() << name << " did not load\n" << journal::dump();
        return nullptr;
    }
    inside(*plugin).setSampleRate(rate);
    plugin->setupProcessing(maxSamples, rate);
    plugin->activate();
    return plugin;
}

// The host's stereo pair: constant inputs (left 0.5, right 0.25) and outputs
// filled with a value no plug-in writes.
struct StereoBlock {
    static constexpr float kUntouched = -7.25f;
    explicit StereoBlock(int frames, float left = 0.5f, float right = 0.25f)
        : inL(frames, left), inR(frames, right), outL(frames, kUntouched),
          outR(frames, kUntouched) {}
    std::vector<float> inL, inR, outL, outR;
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    void run(VST3Plugin& plugin) {
        inside(plugin).processBlock(inputs, outputs, static_cast<Steinberg::int32>(inL.size()));
    }
};

// Dispatches this thread's messages (a plug-in's timers among them) until
// `done` says yes; false after a generous bound.
template <class Done> bool pumpUntil(Done done) {
    for (int polls = 0; polls < 20000; ++polls) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return false;
}

// The journal's last line for `call`, or "" when there is none.
inline std::string lastLine(const std::string& call) {
    const std::vector<std::string> lines = journal::matching(call);
    return lines.empty() ? std::string() : lines.back();
}

} // namespace pendrel::test
