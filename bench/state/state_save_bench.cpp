// How long a save takes for a plug-in whose component state is 16 MiB written
// in 4 KiB pieces, next to a plain memcpy of the same 16 MiB. The ratio shows
// what the stream costs on top of the copy a save cannot avoid.
// Then how long the effect takes to load (and unload) that plug-in, whose
// state goes from component to controller at every load, next to a minimal
// host doing the same steps with a plain std::vector buffer.
//   state_save_bench.exe [repetitions]
#include "effect/pendrel_plugin.h"
#include "minimal_host.h"

#include "contract/scoped_ref.h"
#include "fake_host.h"
#include "fixture_journal.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "effect_probe.h"

namespace {

using pendrel::test::inside;

using Clock = std::chrono::steady_clock;

constexpr size_t kStateBytes = 16u << 20;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes every write and keeps nothing: what the plug-in's own getState costs.
class DiscardingStream final : public Steinberg::IBStream {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void*, Steinberg::int32, Steinberg::int32* got) override {
        if (got != nullptr) {
            *got = 0;
        }
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32 size,
                                        Steinberg::int32* written) override {
        at += size;
        if (written != nullptr) {
            *written = size;
        }
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32,
                                       Steinberg::int64* result) override {
        at = pos;
        if (result != nullptr) {
            *result = at;
        }
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
        *pos = at;
        return Steinberg::kResultOk;
    }

private:
    Steinberg::int64 at = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    pendrel::test::FakeHost host;
    pendrel::ScopedRef<pendrel::RAudioEffect> object(pendrel::PendrelPlugin::create());
    auto* effect = static_cast<pendrel::PendrelPlugin*>(object.get());
    effect->init(GetModuleHandleW(nullptr), 9980, host.as<pendrel::RHost>());
    const std::wstring module = pendrel_test::fixturePath("large_state");
    wcsncpy(inside(*effect).modulePath(), module.c_str(), pendrel::kModulePathUnits - 1);
    effect->loadPlugin(false);
    if (inside(*effect).plugin() == nullptr) {
        std::fprintf(stderr, "could not load %ls: %s\n", module.c_str(),
                     inside(*effect).statusText().c_str());
        return 1;
    }

    std::vector<double> saves;
    std::vector<double> copies;
    std::vector<double> ownWrites;
    int chunkSize = 0;
    std::vector<char> source(kStateBytes, 'x');
    for (int i = 0; i < repetitions; ++i) {
        void* data = nullptr;
        const auto saveStart = Clock::now();
        chunkSize = effect->getStateChunk(&data);
        saves.push_back(milliseconds(Clock::now() - saveStart));

        DiscardingStream discard;
        const auto ownStart = Clock::now();
        inside(*inside(*effect).plugin()).component()->getState(&discard);
        ownWrites.push_back(milliseconds(Clock::now() - ownStart));

        // A fresh destination each time, as the save has to find fresh memory.
        const auto copyStart = Clock::now();
        char* target = static_cast<char*>(std::malloc(kStateBytes));
        std::memcpy(target, source.data(), kStateBytes);
        copies.push_back(milliseconds(Clock::now() - copyStart));
        volatile char keep = target[kStateBytes / 2];
        (void)keep;
        std::free(target);
    }
    const double save = median(saves);
    const double copy = median(copies);
    std::printf("chunk bytes        %d\n", chunkSize);
    std::printf("getStateChunk      %.2f ms (median of %d)\n", save, repetitions);
    std::printf("memcpy 16 MiB      %.2f ms (median of %d)\n", copy, repetitions);
    const double own = median(ownWrites);
    std::printf("plug-in's getState %.2f ms into a stream that keeps nothing\n", own);
    std::printf("ratio save/memcpy  %.2f\n", copy > 0 ? save / copy : 0.0);
    std::printf("ratio (save - plug-in's own work)/memcpy  %.2f\n",
                copy > 0 ? (save - own) / copy : 0.0);

    // Restores of that chunk into the loaded plug-in: the header and the
    // trailer checked, each side handed over, what the project then holds
    // kept in case the plug-in fails.
    std::vector<char> saved;
    {
        void* data = nullptr;
        const int size = effect->getStateChunk(&data);
        saved.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    }
    std::vector<double> restores;
    for (int i = 0; i < repetitions; ++i) {
        const auto restoreStart = Clock::now();
        effect->setStateChunk(saved.data(), static_cast<int>(saved.size()));
        restores.push_back(milliseconds(Clock::now() - restoreStart));
    }
    const double restore = median(restores);
    std::printf("setStateChunk      %.2f ms (median of %d), into the loaded plug-in: %s\n", restore,
                repetitions, inside(*effect).statusText().c_str());
    std::printf("ratio restore/memcpy %.2f\n", copy > 0 ? restore / copy : 0.0);

    // Loads: the effect's own (load, wire, hand the state over, set up,
    // activate; then unload) against the minimal host's same steps.
    std::vector<double> loads;
    std::vector<double> minimal;
    for (int i = 0; i < repetitions; ++i) {
        const auto loadStart = Clock::now();
        effect->loadPlugin(false);
        effect->shutdown();
        loads.push_back(milliseconds(Clock::now() - loadStart));

        const auto minimalStart = Clock::now();
        if (!pendrel_bench::minimalLoadAndUnload(module)) {
            std::fprintf(stderr, "the minimal host could not load %ls\n", module.c_str());
            return 1;
        }
        minimal.push_back(milliseconds(Clock::now() - minimalStart));
    }
    const double load = median(loads);
    const double least = median(minimal);
    std::printf("load + unload      %.2f ms (median of %d)\n", load, repetitions);
    std::printf("minimal host       %.2f ms (median of %d), plain buffer\n", least, repetitions);
    std::printf("ratio load/minimal %.2f (goal <= 1.2)\n", least > 0 ? load / least : 0.0);

    effect->shutdown();
    object.reset();
    return 0;
}
