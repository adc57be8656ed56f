// An IAudioProcessor for white-box tests of VST3Plugin's audio path: a real
// reference count (the test owns the first reference and checks it is the only
// one left once the plug-in record is gone) and one hook, onProcess.
#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cstring>

namespace pendrel::test {

// Answers the host's calls with fixed or settable results, so a test controls what the plug-in
// side reports while the audio path runs. A derived class supplies onProcess, which process calls
// for each block after counting it. The counters for references, process calls and setProcessing
// calls are read back through plain getters. Arguments to setup, bus and switching calls are
// ignored, so nothing here enforces their order.
class TestProcessor : public Steinberg::Vst::IAudioProcessor {
public:
    TestProcessor() = default;
    TestProcessor(const TestProcessor&) = delete;
    TestProcessor& operator=(const TestProcessor&) = delete;
    virtual ~TestProcessor() = default;

    Steinberg::uint32 references() const { return refs.load(); }
    int processCalls() const { return calls.load(); }
    int setProcessingCalls() const { return setProcessingCount; }
    // What setupProcessing answers.
    Steinberg::tresult setupAnswer = Steinberg::kResultOk;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested,
                                                 void** obj) override {
        // Both ids yield the same pointer, and each success adds a reference that the caller has
        // to release, or references() stays above 1.
        if (std::memcmp(requested, IAudioProcessor::iid, sizeof(Steinberg::TUID)) == 0 ||
            std::memcmp(requested, FUnknown::iid, sizeof(Steinberg::TUID)) == 0) {
            addRef();
            *obj = static_cast<IAudioProcessor*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // Never deletes: the test owns the object and its first reference.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    // Reaching zero destroys nothing. One release too many wraps the unsigned count to 4294967295
    // instead of going negative.
    Steinberg::uint32 PLUGIN_API release() override { return --refs; }

    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement*,
                                                     Steinberg::int32,
                                                     Steinberg::Vst::SpeakerArrangement*,
                                                     Steinberg::int32) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection, Steinberg::int32,
                                                    Steinberg::Vst::SpeakerArrangement&) override {
        // The arrangement passed by reference is left unwritten.
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 size) override {
        // Only 32-bit float samples are accepted; 64-bit ones get kResultFalse.
        return size == Steinberg::Vst::kSample32 ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup&) override {
        return setupAnswer;
    }
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool) override {
        // Switching on and switching off both count, so one on/off pair adds 2.
        ++setProcessingCount;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override {
        // Counted before the hook runs, so onProcess sees processCalls() == 1 during the first
        // block.
        ++calls;
        return onProcess(data);
    }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }

protected:
    virtual Steinberg::tresult onProcess(Steinberg::Vst::ProcessData& data) = 0;

private:
    std::atomic<Steinberg::uint32> refs{1};
    std::atomic<int> calls{0};
    int setProcessingCount = 0;
};

} // namespace pendrel::test
