// The hosting effect as the host application drives it: from the module's
// export, through table positions only, against the recording fake host.
#include "abi_call.h"
#include "fake_host.h"
#include "fixture_journal.h"
#include "guarded_audio.h"
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace abi = pendrel::test::abi;
using namespace pendrel::test;
using Calls = std::vector<std::string>;

// Calls the hosting effect through its function table and checks the answers, the reference counts
// and the ordered log of calls the fake host received. Most steps need an effect that has been
// through kInit, which EffectByPosition does before each of its tests. The later tests load the
// library by hand, because they free it themselves and then ask Windows whether it is still
// mapped. They restore a state chunk to load a fixture plug-in and follow that plug-in through its
// journal.
TEST(EffectModule, GetEffectGivesAnEffectHoldingOneReference) {
    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr) << "cannot load the effect module";
    void* effect = module.getEffect();
    ASSERT_NE(effect, nullptr);
    // Starts as its own address, a value that is not null, so that a refused query which wrote to
    // it would be noticed.
    void* out = &out;
    EXPECT_EQ(abi::queryInterface(effect, nullptr, &out), abi::kNoInterface);
    EXPECT_EQ(out, static_cast<void*>(&out));
    // An answer of 2 shows that the effect came with exactly one reference.
    EXPECT_EQ(abi::addRef(effect), 2);
    EXPECT_EQ(abi::release(effect), 1);
    EXPECT_EQ(abi::release(effect), 0);
}

// The hosting effect replaces init; the refusals of the contract still hold.
TEST(EffectModule, InitRefusesAnotherVersionAndAHostWithoutEditorService) {
    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr);
    const HINSTANCE instance = module.handle();
    {
        FakeHost host;
        ModuleEffect effect(module.getEffect());
        ASSERT_NE(effect.get(), nullptr);
        // Both versions are tried on the same effect, so the first refusal must leave it able to
        // answer again.
        for (int version : {9979, 9981}) {
            EXPECT_EQ(abi::call<int>(effect.get(), kInit, instance, version, host.face()), 0);
        }
        EXPECT_EQ(effect.release(), 0);
        // Not even an addRef: the version is checked before the host is touched.
        EXPECT_EQ(host.calls(), Calls{});
    }
    FakeHost host;
    host.answerGetService(1, false);
    ModuleEffect effect(module.getEffect());
    ASSERT_NE(effect.get(), nullptr);
    EXPECT_EQ(abi::call<int>(effect.get(), kInit, instance, kContractVersion, host.face()), 0);
    // Unlike a wrong version, this refusal comes after the host was taken. The reference stays
    // until the effect is released, which is why host.release ends the log.
    EXPECT_EQ(host.held(), 1);
    EXPECT_EQ(effect.release(), 0);
    EXPECT_EQ(host.calls(), (Calls{"host.addRef", "host.getService 1001", "host.release"}));
}

// An effect initialised with the fake host, released by the fixture after the
// test unless the test did so itself. The fake outlives the effect.
class EffectByPosition : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on an
    // initialised effect.
    void SetUp() override {
        ASSERT_NE(module.handle(), nullptr) << "cannot load the effect module";
        ASSERT_NE(effect.get(), nullptr);
        ASSERT_EQ(abi::call<int>(effect.get(), kInit, static_cast<HINSTANCE>(module.handle()),
                                 kContractVersion, host.face()),
                  1);
    }
    // Lends the pointer without a reference of its own; it must not be used after
    // effect.release().
    void* object() const { return effect.get(); }

    FakeHost host;
    LoadedModule module;
    // Declared last because it is built from module, and destroyed first, so the effect goes
    // before the module object and the host do.
    ModuleEffect effect{module.getEffect()};
};

TEST_F(EffectByPosition, InitTakesTheHostAndItsEditorService) {
    EXPECT_EQ(host.calls(), (Calls{"host.addRef", "host.getService 1001"}));
    EXPECT_EQ(host.held(), 1);
    EXPECT_EQ(host.editorHost().held(), 1);
}

TEST_F(EffectByPosition, ReportsItsIdentityWithNothingLoaded) {
    // The effect hands out a string object with one reference that the caller must release.
    void* name = nullptr;
    abi::call<void>(object(), kGetEffectName, &name);
    ASSERT_NE(name, nullptr);
    const wchar_t* text = abi::stringText(name);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Pendrel");
    EXPECT_EQ(abi::stringLength(name), 7);
    EXPECT_EQ(abi::release(name), 0) << "the name must hold exactly the reference given to us";

    EXPECT_EQ(abi::call<int>(object(), kGetEffectCode), 8279);
    EXPECT_EQ(abi::call<int>(object(), kGetEffectFlags), 1);
    struct Case {
        int in, out, expected;
    };
    // Only stereo in and stereo out is accepted; mono, mixed counts and zero are refused.
    for (const Case& c :
         {Case{2, 2, 1}, Case{1, 1, 0}, Case{1, 2, 0}, Case{2, 1, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out");
        EXPECT_EQ(abi::call<int>(object(), kSupportsChannels, c.in, c.out), c.expected);
    }
}

TEST_F(EffectByPosition, SettingsAndActivationWithNothingLoadedCallNothing) {
    // Removes the two entries left by init, so an empty log below means that these calls made
    // none.
    host.clearCalls();
    abi::call<void>(object(), kSetSampleRate, 48000.0f);
    abi::call<void>(object(), kSetBlockSize, 512);
    abi::call<void>(object(), kResume);
    abi::call<void>(object(), kSuspend);
    // Starting at -1 shows that both values were really written.
    int width = -1;
    int height = -1;
    abi::call<void>(object(), kGetEditorSize, &width, &height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 42);
    EXPECT_EQ(host.calls(), Calls{});
}

TEST_F(EffectByPosition, ProcessAudioWithNothingLoadedCopiesTheFirstTwoChannels) {
    struct Case {
        int sampleCount, copied;
    };
    // A negative count must copy nothing, just like 0. Each case gets fresh buffers so that no
    // earlier output can pass for a copy.
    for (const Case& c : {Case{4, 4}, Case{0, 0}, Case{-3, 0}}) {
        SCOPED_TRACE(c.sampleCount);
        GuardedAudio audio;
        abi::call<void>(object(), kProcessAudio, audio.inputs, audio.outputs, c.sampleCount);
        audio.expectCopied(c.copied);
    }
    // The in-place variant must give the same result as separate buffers.
    GuardedAudio inPlace(true);
    abi::call<void>(object(), kProcessAudio, inPlace.inputs, inPlace.outputs, 4);
    inPlace.expectCopied(4);
}

TEST_F(EffectByPosition, StateWithNothingLoadedIsAnEmptyHeaderThatRestoresNothing) {
    host.clearCalls();
    void* data = nullptr;
    const int size = abi::call<int>(object(), kGetStateChunk, &data);
    // The size is fixed, even with nothing loaded.
    ASSERT_EQ(size, 1300);
    ASSERT_NE(data, nullptr);
    // Copied so that the restore below does not read from the buffer the effect itself handed out.
    std::vector<unsigned char> chunk(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    // The path is wide text, so its first character takes two bytes and both must be zero for it
    // to be empty. The name at 1040 is checked by a single byte.
    EXPECT_EQ(chunk[0] | chunk[1], 0) << "module path not empty";
    EXPECT_EQ(chunk[1040], 0) << "plug-in name not empty";

    abi::call<void>(object(), kSetStateChunk, static_cast<const void*>(chunk.data()), size);
    // The null pointer with size 0 must be ignored too. The cast gives it an ordinary pointer
    // type, since a bare nullptr has a type of its own.
    abi::call<void>(object(), kSetStateChunk, static_cast<const void*>(nullptr), 0);
    EXPECT_EQ(host.calls(), Calls{});
}

// The panel's controls are the host's: every one handed out comes back with
// its one release when the panel closes.
TEST_F(EffectByPosition, EditorReturnsEveryControlItWasGiven) {
    // A plain window, never shown, that serves as the parent every control must report.
    const HWND parent = CreateWindowExW(0, L"STATIC", L"host window", WS_OVERLAPPEDWINDOW, 0, 0,
                                        400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // Not a real window, just a value for the fake to hand out.
    const HWND owner = reinterpret_cast<HWND>(0x4242);
    host.editorHost().setOwnerWindow(owner);
    host.clearCalls();

    abi::call<void>(object(), kOpenEditor, parent);
    const Calls opened = host.calls();
    ASSERT_FALSE(opened.empty());
    // Only the first call is fixed; the rest of the log is left open, so the panel's layout can
    // change without breaking this test.
    EXPECT_EQ(opened.front(), "editorHost.getOwnerWindow");
    // Taken while the panel is open, because the same controls are asked after the close whether
    // their last reference has gone.
    const std::vector<FakeControl*> controls = host.editorHost().controls();
    EXPECT_FALSE(controls.empty());
    for (FakeControl* control : controls) {
        EXPECT_EQ(control->parent(), parent) << control->name();
        EXPECT_EQ(control->held(), 1) << control->name();
    }
    ASSERT_NE(host.editorHost().button(0), nullptr);
    EXPECT_NE(host.editorHost().button(0)->listener(), nullptr);

    abi::call<void>(object(), kCloseEditor);
    for (FakeControl* control : controls) {
        EXPECT_TRUE(control->finallyReleased()) << control->name();
    }
    EXPECT_TRUE(host.problems().empty());
    // Destroyed only after the panel has closed, since the controls have it as their parent.
    DestroyWindow(parent);
}

TEST_F(EffectByPosition, ShutdownAndLastReleaseGiveBackTheHostObjectsInOrder) {
    host.clearCalls();
    abi::call<void>(object(), kShutdown);
    // Shutdown alone gives nothing back; the references go with the last release, the editor host
    // before the host.
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(effect.release(), 0);
    EXPECT_EQ(host.calls(), (Calls{"editorHost.release", "host.release"}));
    EXPECT_EQ(host.held(), 0);
    EXPECT_EQ(host.editorHost().held(), 0);
}

TEST(EffectModule, TwoEffectsAreIndependentAndEachEndsWithItsOwnRelease) {
    FakeHost firstHost;
    FakeHost secondHost;
    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr);
    ModuleEffect first(module.getEffect());
    ModuleEffect second(module.getEffect());
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    ASSERT_NE(first.get(), second.get());
    const HINSTANCE instance = module.handle();
    ASSERT_EQ(abi::call<int>(first.get(), kInit, instance, kContractVersion, firstHost.face()), 1);
    ASSERT_EQ(abi::call<int>(second.get(), kInit, instance, kContractVersion, secondHost.face()),
              1);
    // An extra reference on one effect, taken and dropped again, must leave the other's count
    // alone.
    EXPECT_EQ(abi::addRef(first.get()), 2);
    EXPECT_EQ(abi::release(first.get()), 1);

    EXPECT_EQ(first.release(), 0);
    EXPECT_EQ(firstHost.held(), 0);
    EXPECT_EQ(firstHost.editorHost().held(), 0);
    EXPECT_EQ(secondHost.held(), 1);
    EXPECT_EQ(secondHost.editorHost().held(), 1);

    // The first effect is gone by now, so this shows that the second needs nothing from it.
    GuardedAudio audio;
    abi::call<void>(second.get(), kProcessAudio, audio.inputs, audio.outputs, 4);
    audio.expectCopied(4);
    EXPECT_EQ(abi::call<int>(second.get(), kGetEffectCode), 8279);
    EXPECT_EQ(second.release(), 0);
    EXPECT_EQ(secondHost.held(), 0);
    EXPECT_EQ(secondHost.editorHost().held(), 0);
}

// Loading and freeing runs nothing of ours that would pin the module (a thread,
// a hook, a reference taken on itself): it is gone after FreeLibrary.
TEST(EffectModule, UnloadsCompletelyWithoutAnEffectMade) {
    const std::wstring path = effectModulePath();
    // The second round shows that the library can be loaded again after it has gone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_NE(GetProcAddress(module, "GetEffect"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
        // GetModuleHandleW takes no reference, so asking does not itself keep the library loaded.
        // Null means it is no longer mapped.
        EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    }
}

// A host that frees the library as soon as the last release returns, while
// its window thread waits for the releasing thread without pumping: the
// teardown still has to run on the window thread, in the library's code, and
// the library stays until the process ends rather than go under it.
TEST(EffectModule, FreedRightAfterAReleaseWhoseTeardownWaitsItStaysForTheTeardown) {
    namespace journal = pendrel_test::journal;
    const std::wstring path = effectModulePath();
    FakeHost host;
    // Loaded by hand because the test must choose the moment of FreeLibrary itself.
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    // The step through a plain function pointer avoids the warning some compilers give for a
    // direct cast between unlike function types.
    auto getEffect = reinterpret_cast<void (*)(void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetEffect")));
    ASSERT_NE(getEffect, nullptr);
    void* effect = nullptr;
    getEffect(&effect);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(abi::call<int>(effect, kInit, static_cast<HINSTANCE>(module), kContractVersion,
                             host.face()),
              1);
    // A chunk of the module path alone loads the fixture (first effect class).
    std::vector<unsigned char> chunk(1300, 0);
    const std::wstring fixture = pendrel_test::fixturePath("output_changes");
    // The zeros that remain end the path and leave the name empty. The name starts at byte 1040,
    // so the path has room for 520 wide characters of two bytes: at most 519 and the closing zero.
    std::memcpy(chunk.data(), fixture.c_str(), fixture.size() * sizeof(wchar_t));
    journal::clear();
    abi::call<void>(effect, kSetStateChunk, static_cast<const void*>(chunk.data()),
                    static_cast<int>(chunk.size()));
    // No messages were pumped since the chunk was set, so the plug-in must have been loaded within
    // that call.
    ASSERT_GE(journal::indexOf("component.initialize"), 0) << journal::dump();
    GuardedAudio audio;
    abi::call<void>(effect, kProcessAudio, audio.inputs, audio.outputs, 4);
    // The effect's timer hands the meter to the controller: this thread runs
    // a message loop, as a host's window thread does.
    auto pumpUntil = [](auto done) {
        for (int polls = 0; polls < 20000 && !done(); ++polls) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
        return done();
    };
    // Shows that the effect's timer is running on this thread before the effect is released from
    // another one.
    ASSERT_TRUE(pumpUntil([] {
        return journal::countOf("controller.setParamNormalized id=102") > 0;
    })) << journal::dump();

    // Written by the other thread and read only after the join, so it needs no lock.
    int32_t left = -1;
    std::thread closer([&] { left = abi::release(effect); });
    closer.join(); // not pumping
    EXPECT_EQ(left, 0);
    // The release has already returned 0, yet the plug-in has not been ended: that work still
    // waits for this thread's message loop.
    EXPECT_EQ(journal::countOf("component.terminate"), 0) << "torn down on the releasing thread";
    EXPECT_TRUE(FreeLibrary(module));
    // FreeLibrary succeeded for the host's reference, so something other than the host must be
    // keeping the library mapped.
    EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr) << "unmapped with its teardown queued";

    // With messages pumped again the queued teardown runs, up to the unloading of the plug-in's
    // own module. Only then can the object and reference counts below be zero.
    EXPECT_TRUE(pumpUntil([] { return journal::countOf("module.unload name=output_changes") > 0; }))
        << journal::dump();
    EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    EXPECT_EQ(host.held(), 0);
    EXPECT_EQ(host.editorHost().held(), 0);
}

// A plug-in that crashes as the effect lets it go (in its terminate here) is
// left behind, and may still call what it holds, the host context and its
// view's frame, all of them code and data of this library, from a timer of
// its own. So the library stays when the host frees it, and those calls land
// and are refused; without a crash it goes as usual.
struct LeftPlugin {
    // Names the call in which the fixture is made to crash, in the form its journal uses.
    const char* faultSite; // null: none
    bool libraryStays;
};

// Lets GoogleTest print the parameter as text; null needs its own word, because streaming a null
// char pointer is not allowed.
std::ostream& operator<<(std::ostream& out, const LeftPlugin& c) {
    return out << (c.faultSite != nullptr ? c.faultSite : "no fault");
}

class EffectModuleAfterPlugin : public testing::TestWithParam<LeftPlugin> {};

TEST_P(EffectModuleAfterPlugin, StaysMappedOnlyOnceAPluginWasLeftBehind) {
    namespace journal = pendrel_test::journal;
    const LeftPlugin c = GetParam();
    const std::wstring path = effectModulePath();
    // Settings left by an earlier test could make the plug-in crash at the wrong point, so they
    // are cleared before anything is loaded.
    journal::clearSettings();
    journal::clear();
    // The process id keeps test processes that run at the same time from sharing one event.
    const std::string laterName = "pendrel.module.later." + std::to_string(GetCurrentProcessId());
    HANDLE later = CreateEventA(nullptr, TRUE, FALSE, laterName.c_str());
    journal::setSetting("later.event", laterName);
    FakeHost host;
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto getEffect = reinterpret_cast<void (*)(void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetEffect")));
    ASSERT_NE(getEffect, nullptr);
    void* effect = nullptr;
    getEffect(&effect);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(abi::call<int>(effect, kInit, static_cast<HINSTANCE>(module), kContractVersion,
                             host.face()),
              1);
    // A chunk of the module path alone loads the fixture (first effect class).
    std::vector<unsigned char> chunk(1300, 0);
    const std::wstring fixture = pendrel_test::fixturePath("normal");
    std::memcpy(chunk.data(), fixture.c_str(), fixture.size() * sizeof(wchar_t));
    abi::call<void>(effect, kSetStateChunk, static_cast<const void*>(chunk.data()),
                    static_cast<int>(chunk.size()));
    ASSERT_GE(journal::indexOf("component.initialize"), 0) << journal::dump();
    // Set only after the plug-in has loaded, so the crash comes while the effect lets it go.
    if (c.faultSite != nullptr) {
        journal::setSetting("fault.kind", "access violation");
        journal::setSetting("fault.site", c.faultSite);
    }
    // Released on the thread that made the effect, so the teardown runs inside this call. The next
    // checks need no message loop, unlike those of the test above.
    EXPECT_EQ(abi::release(effect), 0);
    // The host gets its reference back even when the plug-in crashed.
    EXPECT_EQ(host.held(), 0);
    EXPECT_TRUE(FreeLibrary(module));
    // Expecting the library to be gone needs a process in which no earlier test left it mapped, as
    // the crash case itself does.
    EXPECT_EQ(GetModuleHandleW(path.c_str()) != nullptr, c.libraryStays);
    // The plug-in's module shares the fate of the library: both stay after a crash, and both go
    // without one.
    EXPECT_EQ(GetModuleHandleW(fixture.c_str()) != nullptr, c.libraryStays) << journal::dump();
    if (c.libraryStays) {
        // Signalled only now, so the plug-in's late calls come after the host has freed the
        // library.
        SetEvent(later);
        bool called = false;
        for (int polls = 0; polls < 20000 && !called; ++polls) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            // Only getName ends the wait; performEdit must be in the journal by then as well.
            called = journal::countOf("later.getName") > 0;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
        EXPECT_TRUE(called) << journal::dump();
        // Exactly one entry each: the edit is refused, while the host context still answers with
        // its name.
        EXPECT_EQ(journal::matching("later.performEdit"),
                  std::vector<std::string>{"later.performEdit result=false"});
        EXPECT_EQ(journal::matching("later.getName"),
                  std::vector<std::string>{"later.getName name=Pendrel Plugin result=ok"});
    }
    // Takes the fault away again, so that it cannot reach a later test.
    journal::clearSettings();
    CloseHandle(later);
}

// The cases are given names of their own because GoogleTest accepts only letters, digits and
// underscores there, and "component.terminate" has a dot.
INSTANTIATE_TEST_SUITE_P(
    Plugins, EffectModuleAfterPlugin,
    testing::Values(LeftPlugin{nullptr, false}, LeftPlugin{"component.terminate", true}),
    [](const testing::TestParamInfo<LeftPlugin>& param) {
        return std::string(param.param.faultSite != nullptr ? "crash_in_terminate" : "no_crash");
    });

} // namespace
