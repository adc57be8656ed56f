// The defaults of ARPluginHelper, through an effect that overrides nothing but
// the RUnknown operations of its effect face (which the helper leaves open).
#include "contract/arpluginhelper.h"
#include "contract/scoped_ref.h"

#include "fake_host.h"
#include "guarded_audio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pendrel::ScopedRef;
using pendrel::test::FakeHost;
using pendrel::test::GuardedAudio;
using Calls = std::vector<std::string>;

// Forwards the three operations to CRUnknown with qualified calls, so a release through the effect
// face works on the same count as one through the base.
class PlainEffect final : public pendrel::ARPluginHelper {
public:
    int32_t queryInterface(const void* iid, void** object) override {
        return CRUnknown::queryInterface(iid, object);
    }
    int32_t addRef() override { return CRUnknown::addRef(); }
    int32_t release() override { return CRUnknown::release(); }

    HINSTANCE instance() const { return moduleInstance; }
};

// The fake host outlives the effect, so the effect's last releases are seen.
class DefaultEffect : public testing::Test {
protected:
    // Returns the interface type, so the tests call the virtual operations as a host does. The
    // pointer is borrowed from the fixture's reference.
    pendrel::RAudioEffect* effect() { return object.get(); }
    int initWithFakeHost(int version = 9980) {
        return effect()->init(fakeInstance(), version, host.as<pendrel::RHost>());
    }
    static HINSTANCE fakeInstance() { return reinterpret_cast<HINSTANCE>(0x10000); }

    // Has to stay declared before the effect: members are destroyed in reverse order, and the
    // effect's destructor may still call the host.
    FakeHost host;
    ScopedRef<PlainEffect> object{new PlainEffect()};
};

TEST_F(DefaultEffect, InitRefusesOtherContractVersionsWithoutCallingTheHost) {
    // Both neighbours of 9980, zero and the negated value, so a check for a minimum version or for
    // the magnitude would fail. The same object takes all four refusals.
    for (int version : {9979, 9981, 0, -9980}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(initWithFakeHost(version), 0);
    }
    EXPECT_EQ(host.calls(), Calls{});
    object.reset();
    // After a refused init the destructor has nothing to give back, as no host reference was
    // taken.
    EXPECT_EQ(host.calls(), Calls{});
}

// The helper's destructor releases the editor host whenever it is set, so a
// failed getService must leave it null and keep the host reference alone.
TEST_F(DefaultEffect, InitWithoutEditorHostKeepsOneHostReferenceUntilDestruction) {
    // Success is exactly 0. The positive 1 is included because a test for negative results alone
    // would accept it.
    for (int result : {1, -1, static_cast<int>(0x80004005u)}) {
        SCOPED_TRACE(result);
        // Every pass has its own host and effect, so the logs start empty and the fixture's pair
        // stays unused.
        FakeHost failingHost;
        failingHost.answerGetService(result, false);
        ScopedRef<PlainEffect> failing(new PlainEffect());
        EXPECT_EQ(failing->init(fakeInstance(), 9980, failingHost.as<pendrel::RHost>()), 0);
        EXPECT_EQ(failingHost.calls(), (Calls{"host.addRef", "host.getService 1001"}));
        EXPECT_EQ(failingHost.held(), 1);
        failing.reset();
        EXPECT_EQ(failingHost.calls(),
                  (Calls{"host.addRef", "host.getService 1001", "host.release"}));
        EXPECT_EQ(failingHost.editorHost().releases(), 0);
    }
}

TEST_F(DefaultEffect, InitReadyHoldsBothServicesAndReleasesEditorHostFirst) {
    EXPECT_EQ(initWithFakeHost(), 1);
    EXPECT_EQ(object->instance(), fakeInstance());
    EXPECT_EQ(host.calls(), (Calls{"host.addRef", "host.getService 1001"}));
    EXPECT_EQ(host.held(), 1);
    EXPECT_EQ(host.editorHost().held(), 1);
    // The reference that getService hands out is taken over as it is. An extra addRef would leave
    // the editor host held after the single release at destruction.
    EXPECT_EQ(host.editorHost().addRefs(), 0);
    object.reset();
    EXPECT_EQ(host.calls(),
              (Calls{"host.addRef", "host.getService 1001", "editorHost.release", "host.release"}));
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(DefaultEffect, OperationsWithoutBehaviourCallNothingOnTheHost) {
    ASSERT_EQ(initWithFakeHost(), 1);
    // Drops the calls made by init, so the comparison below sees just the operations under test.
    host.clearCalls();
    const unsigned char chunk[4] = {1, 2, 3, 4};
    effect()->setSampleRate(48000.0f);
    effect()->setBlockSize(256);
    effect()->openEditor(nullptr);
    effect()->closeEditor();
    effect()->resume();
    effect()->setStateChunk(chunk, sizeof chunk);
    effect()->suspend();
    effect()->shutdown();
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(effect()->getEffectCode(), 1000);
    EXPECT_EQ(effect()->getEffectFlags(), 1);
}

// From here on the tests do not call init, so these defaults have to work without a host. The
// sizes start at -1 to show that both are written.
TEST_F(DefaultEffect, EditorSizeIs200By100) {
    int width = -1;
    int height = -1;
    effect()->getEditorSize(&width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
}

TEST_F(DefaultEffect, StateChunkIsEmptyAndLeavesTheOutPointerAlone) {
    int marker = 0;
    // Points at a local as a recognisable value. A caller must go by the returned size 0, since
    // the pointer is not set.
    void* data = &marker;
    EXPECT_EQ(effect()->getStateChunk(&data), 0);
    EXPECT_EQ(data, static_cast<void*>(&marker));
}

TEST_F(DefaultEffect, SupportsStereoInAndOutOnly) {
    struct Case {
        int in, out, expected;
    };
    // The equal pairs 1/1, 4/4 and 0/0 would pass a test for matching counts alone, and the mixed
    // pairs a test of one side alone.
    for (const Case& c : {Case{2, 2, 1}, Case{1, 1, 0}, Case{1, 2, 0}, Case{2, 1, 0}, Case{0, 0, 0},
                          Case{4, 4, 0}, Case{-2, -2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out");
        EXPECT_EQ(effect()->supportsChannels(c.in, c.out), c.expected);
    }
}

TEST_F(DefaultEffect, ProcessAudioCopiesExactlyTheSamplesOfTheFirstTwoChannels) {
    struct Case {
        int sampleCount, copied;
    };
    // Zero and negative counts must copy nothing. A negative count used as an unsigned size would
    // turn into an enormous one.
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{-8, 0}, Case{1, 1}, Case{4, 4}}) {
        SCOPED_TRACE(c.sampleCount);
        GuardedAudio audio;
        effect()->processAudio(audio.inputs, audio.outputs, c.sampleCount);
        audio.expectCopied(c.copied);
    }
}

TEST_F(DefaultEffect, ProcessAudioInPlaceKeepsTheSignal) {
    // When input and output share memory, copying must leave the samples as they were; clearing
    // the outputs first would destroy the signal.
    GuardedAudio audio(true);
    effect()->processAudio(audio.inputs, audio.outputs, 4);
    audio.expectCopied(4);
}

// The caller receives the string with a count of 1 and must release it. Counting up to 2 and down
// to 0 shows that the helper keeps no reference. The text has to be read before the last release.
TEST_F(DefaultEffect, EffectNameIsANewStringWhoseReferencePassesToTheCaller) {
    pendrel::RString* name = nullptr;
    effect()->getEffectName(&name);
    ASSERT_NE(name, nullptr);
    const wchar_t* text = nullptr;
    name->getText(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Unknown Effect");
    EXPECT_EQ(name->getLength(), 14);
    EXPECT_EQ(name->addRef(), 2);
    EXPECT_EQ(name->release(), 1);
    EXPECT_EQ(name->release(), 0);
}

} // namespace
