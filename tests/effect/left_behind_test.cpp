// What a plug-in that crashed points to stays valid. Its record, its host
// context and the frame its view was given are left behind when the crash
// comes, in any call, the teardown's own included, and they answer what the
// plug-in asks from a timer of its own after the effect is gone: refusing it.
// Its module stays mapped, and another effect loads and runs. And nothing of
// ours is left behind for a plug-in that crashed as its view was made: no
// parameter panel in its place, no window, no GDI object.
#include "place_variable.h"
#include "effect/editor/generic_panel.h"
#include "gdi_objects.h"
#include "loading_effect.h"
#include "state_chunk_support.h"
#include "test_window.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using chunk_test::Bytes;

const char kCrashed[] = "The plugin crashed and was switched off!";

Bytes normalChunk() {
    return chunk_test::chunkOf(
        chunk_test::header(pendrel_test::fixturePath("normal"), "Fixture normal"),
        chunk_test::componentState(0.5, 0.25), chunk_test::controllerState(1.0));
}

// One stereo block of a known input; true when it came out as it went in.
bool passesThrough(RAudioEffect& face) {
    constexpr int kFrames = 64;
    std::array<std::vector<float>, 2> in;
    std::array<std::vector<float>, 2> out;
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].assign(kFrames, -7.25f);
        for (int i = 0; i < kFrames; ++i) {
            in[c][i] = 0.001f * static_cast<float>((c + 1) * 100 + i);
        }
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    face.processAudio(inputs, outputs, kFrames);
    return out == in;
}

// The journal lines of calls into the plug-in's objects and module.
bool callIntoPlugin(const std::string& line) {
    for (const char* prefix : {"component.", "controller.", "processor.", "view.", "factory.",
                               "module.InitDll", "module.ExitDll", "module.GetPluginFactory"}) {
        if (line.rfind(prefix, 0) == 0 && line.find(".destroy") == std::string::npos) {
            return true;
        }
    }
    return false;
}

enum class Stage {
    block,       // an audio block with the view open
    closeEditor, // the panel closed over the view
    release,     // the host's last release, the panel open
};

struct Crash {
    const char* site;
    Stage stage;
    // The view had not been told to let go of its frame (setFrame(null))
    // when the crash came.
    bool frameKept;
};

std::ostream& operator<<(std::ostream& out, const Crash& c) {
    return out << c.site;
}

class LeftBehind : public LoadingEffect, public testing::WithParamInterface<Crash> {
protected:
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        if (later != nullptr) {
            CloseHandle(later);
        }
        LoadingEffect::TearDown();
    }

    ParentWindow parent;
    HANDLE later = nullptr;
};

TEST_P(LeftBehind, WhatThePluginHoldsAnswersAfterTheEffectIsGone) {
    const Crash c = GetParam();
    const std::string laterName = "pendrel.leftbehind." + std::to_string(GetCurrentProcessId());
    later = CreateEventA(nullptr, TRUE, FALSE, laterName.c_str());
    journal::setSetting("later.event", laterName);
    face()->openEditor(parent.handle());
    const Bytes chunk = normalChunk();
    face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
    ASSERT_TRUE(pumpUntil([&] { return inside(*loaded()).viewAttached(); })) << journal::dump();

    journal::setSetting("fault.kind", "access violation");
    journal::setSetting("fault.site", c.site);
    switch (c.stage) {
    case Stage::block:
        EXPECT_TRUE(passesThrough(*face())); // the crashed block
        break;
    case Stage::closeEditor:
        face()->closeEditor();
        break;
    case Stage::release:
        break;
    }
    if (c.stage != Stage::release) {
        ASSERT_TRUE(pumpUntil([&] { return loaded() == nullptr; }))
            << inside(effect()).statusText();
        EXPECT_EQ(inside(effect()).statusText(), kCrashed);
        EXPECT_TRUE(passesThrough(*face()));
    }
    EXPECT_EQ(reference.release(), 0);
    const int crash = journal::indexOf(c.site);
    ASSERT_GE(crash, 0) << journal::dump();
    const std::vector<std::string> lines = journal::lines();
    for (size_t i = static_cast<size_t>(crash) + 1; i < lines.size(); ++i) {
        EXPECT_FALSE(callIntoPlugin(lines[i])) << "called after the crash: " << lines[i];
    }
    EXPECT_NE(GetModuleHandleW(pendrel_test::fixturePath("normal").c_str()), nullptr)
        << "the module of a crashed plug-in was freed";

    // The plug-in's own timer, the effect gone: what it calls is there and
    // refuses.
    SetEvent(later);
    ASSERT_TRUE(pumpUntil([&] {
        return journal::countOf("later.getName") > 0 &&
               (!c.frameKept || journal::countOf("later.resizeView") > 0);
    })) << journal::dump();
    EXPECT_EQ(journal::matching("later.performEdit"),
              std::vector<std::string>{"later.performEdit result=false"});
    EXPECT_EQ(journal::matching("later.getName"),
              std::vector<std::string>{"later.getName name=Pendrel Plugin result=ok"});
    EXPECT_EQ(journal::matching("later.resizeView"),
              c.frameKept ? std::vector<std::string>{"later.resizeView result=false"}
                          : std::vector<std::string>{});

    // Another effect loads another plug-in, and runs it.
    journal::clearSettings();
    EffectReference second{PendrelPlugin::create()};
    ASSERT_NE(second.get(), nullptr);
    ASSERT_EQ(second.get()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()), 1);
    auto& other = *static_cast<PendrelPlugin*>(second.get());
    inside(other).nameModule(pendrel_test::fixturePath("single_object"));
    other.loadPlugin(false);
    ASSERT_NE(inside(other).plugin(), nullptr) << inside(other).statusText();
    EXPECT_TRUE(passesThrough(*second.get()));
}

INSTANTIATE_TEST_SUITE_P(Sites, LeftBehind,
                         testing::Values(Crash{"processor.process", Stage::block, true},
                                         Crash{"view.removed", Stage::closeEditor, false},
                                         Crash{"view.destroy", Stage::closeEditor, false},
                                         Crash{"controller.terminate", Stage::release, false},
                                         // A release: the component is not terminated yet.
                                         Crash{"controller.destroy", Stage::release, false},
                                         Crash{"component.terminate", Stage::release, false}),
                         [](const testing::TestParamInfo<Crash>& param) {
                             std::string name = param.param.site;
                             for (char& ch : name) {
                                 ch = ch == '.' ? '_' : ch;
                             }
                             return name;
                         });

// A view that crashes as it is made gets nothing of ours in its place: no
// parameter panel (its windows, its brushes), and the container stays empty.
// Twice, so that what the system makes once for a process (caches, the common
// controls' own objects) is not counted.
class NothingOfOursLeft : public LoadingEffect {};

TEST_F(NothingOfOursLeft, ACrashInCreateViewLeavesNoPanelNoWindowAndNoGdiObject) {
    // The plug-in is loaded again after its fault: in this process, as before it.
    const PlaceVariable here(L"none");
    const unsigned long start = gdiObjects();
    HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_EQ(gdiObjects(), start + 1) << "GDI objects are not counted";
    DeleteObject(probe);
    ASSERT_EQ(gdiObjects(), start);

    ParentWindow parent;
    face()->openEditor(parent.handle());
    const Bytes chunk = normalChunk();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        journal::clear();
        const HWND container = inside(effect()).containerWindow();
        ASSERT_NE(container, nullptr);
        const unsigned long before = gdiObjects();
        journal::setSetting("fault.kind", "access violation");
        journal::setSetting("fault.site", "controller.createView");
        face()->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
        ASSERT_TRUE(pumpUntil([&] {
            return loaded() == nullptr && inside(effect()).statusText() == kCrashed;
        })) << inside(effect()).statusText();
        journal::clearSettings();
        ASSERT_GE(journal::indexOf("controller.createView"), 0) << journal::dump();
        EXPECT_EQ(GetWindow(container, GW_CHILD), nullptr) << "a window is left in the container";
        WNDCLASSEXW panelClass{};
        panelClass.cbSize = sizeof panelClass;
        EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), kPanelWindowClass, &panelClass))
            << "a parameter panel is left";
        if (round == 1) {
            EXPECT_EQ(gdiObjects(), before);
        }
    }
    face()->closeEditor();
}

} // namespace
