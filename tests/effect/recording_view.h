// A plug-in view of the test's own, for driving the plug frame directly: it
// remembers every onSize with the size its container had at that moment, and
// can ask the frame again from inside onSize as some editors do.
#pragma once

#include "test_window.h"

#include <pluginterfaces/gui/iplugview.h>

#include <cstring>
#include <vector>

namespace pendrel::test {

class RecordingView : public Steinberg::IPlugView {
public:
    struct SizeCall {
        Steinberg::ViewRect size;
        ClientSize containerAtCall;
    };

    // The container whose size onSize notes down; the frame this view asks.
    HWND container = nullptr;
    Steinberg::IPlugFrame* frame = nullptr;
    // A size to ask for again from inside onSize (each time it is told a size).
    bool asksAgain = false;
    Steinberg::ViewRect askedAgain{0, 0, 320, 200};

    std::vector<SizeCall> sizeCalls;
    int depth = 0;
    int deepest = 0;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override {
        if (std::memcmp(requested, Steinberg::IPlugView::iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(requested, Steinberg::FUnknown::iid, sizeof(Steinberg::TUID)) == 0) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // Lives on the test's stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API attached(void*, Steinberg::FIDString) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API removed() override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16,
                                            Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16,
                                          Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override {
        *size = Steinberg::ViewRect(0, 0, 640, 480);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override {
        sizeCalls.push_back({*newSize, clientSize(container)});
        ++depth;
        if (depth > deepest) {
            deepest = depth;
        }
        // Bounded, so a frame that follows every request fails the test
        // instead of overflowing the stack.
        if (asksAgain && frame != nullptr && depth < 4) {
            Steinberg::ViewRect again = askedAgain;
            frame->resizeView(this, &again);
        }
        --depth;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* newFrame) override {
        frame = newFrame;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override {
        return Steinberg::kResultOk;
    }
};

} // namespace pendrel::test
