// A plug-in in a worker process of its own that throws, crashes, hangs,
// damages its heap or crashes on a thread of its own, at its load, in a block,
// in a restore of its state or as its editor is made, or whose worker is
// killed from outside. The host's process lives; a throw fails that call only,
// as it does in process; anything else ends the worker and switches the
// plug-in off with the text that says why: blocks pass through, the project
// keeps the last good chunk byte for byte, and the next load, by Browse or by
// a restore, starts a fresh worker that runs the plug-in.
//
// The fixture in the worker is told what to do through the environment the
// worker inherits (PENDREL_FIXTURE_SETTINGS), and writes its journal into a
// file (PENDREL_FIXTURE_JOURNAL_FILE), which shows that the fault happened
// where it was asked for.
#include "loading_effect.h"
#include "state_chunk_support.h"
#include "test_window.h"
#include "watchdog.h"
#include "worker_catch.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using chunk_test::Bytes;

const char kCrashed[] = "The plugin crashed and was switched off!";
const char kHung[] = "The plugin stopped responding and was switched off!";
const char kLoadedText[] = "Fixture normal plugin loaded!";

// The status of a load in a worker may add where the plug-in runs to the
// text a load in process shows: otherwise the same text.
bool sameStatus(const std::string& separate, const std::string& inProcess) {
    const std::string loaded = " plugin loaded!";
    if (separate == inProcess) {
        return true;
    }
    return inProcess.size() > loaded.size() &&
           inProcess.compare(inProcess.size() - loaded.size(), loaded.size(), loaded) == 0 &&
           separate.rfind(inProcess.substr(0, inProcess.size() - 1) + " in a separate process",
                          0) == 0;
}

// Longer than any answer of a worker that works, even on a busy machine;
// short enough that a hang is seen in a few seconds.
const wchar_t kCallBoundMs[] = L"2000";
constexpr DWORD kEndBoundMs = 5000; // for a worker's process to be seen ended
constexpr DWORD kTestBoundMs = 90000;

std::wstring tempFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, path);
    return length > 0 && length < MAX_PATH ? std::wstring(path) : std::wstring(L".\\");
}

// Before any call reaches a worker, since the bound is read once: every test
// of this program runs its workers with it. The settings of the effect, if
// read at all, are this program's own.
class Environment : public testing::Environment {
public:
    void SetUp() override {
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_TIMEOUT_MS", kCallBoundMs);
        settingsFolder =
            tempFolder() + L"pendrel-separate-faults-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(settingsFolder.c_str(), nullptr);
        SetEnvironmentVariableW(L"PENDREL_SETTINGS_DIR", settingsFolder.c_str());
    }
    void TearDown() override {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((settingsFolder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((settingsFolder + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(settingsFolder.c_str());
    }

private:
    std::wstring settingsFolder;
};
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// The fixture's state with the gain at 0.25: its blocks halve the input.
Bytes goodChunk() {
    return chunk_test::chunkOf(
        chunk_test::header(pendrel_test::fixturePath("normal"), "Fixture normal"),
        chunk_test::componentState(0.25, 0.25), chunk_test::controllerState(1.0));
}

Bytes save(RAudioEffect& face) {
    void* data = nullptr;
    const int size = face.getStateChunk(&data);
    if (size <= 0 || data == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Bytes(bytes, bytes + size);
}

void restore(RAudioEffect& face, const Bytes& chunk) {
    face.setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
}

constexpr int kFrames = 64;

std::vector<float> inputOf(int channel, float scale = 1.0f) {
    std::vector<float> samples(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        samples[i] = scale * 0.001f * static_cast<float>((channel + 1) * 100 + i);
    }
    return samples;
}

// One stereo block of known samples: what came out.
std::array<std::vector<float>, 2> runBlock(RAudioEffect& face) {
    std::array<std::vector<float>, 2> in{inputOf(0), inputOf(1)};
    std::array<std::vector<float>, 2> out;
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        out[c].assign(kFrames, -7.25f);
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    face.processAudio(inputs, outputs, kFrames);
    return out;
}

bool processedAt(RAudioEffect& face, float scale) {
    const auto out = runBlock(face);
    return out[0] == inputOf(0, scale) && out[1] == inputOf(1, scale);
}

// A block the worker answers too late passes through dry (a sleeping
// worker's first block of a 64-sample period often is, on a busy machine):
// the output of the first block that came back processed, or a dry one when
// none did in a bounded run of blocks.
std::array<std::vector<float>, 2> settledBlock(RAudioEffect& face) {
    constexpr int kTries = 50;
    std::array<std::vector<float>, 2> out;
    for (int tries = 0; tries < kTries; ++tries) {
        pumpMessages();
        out = runBlock(face);
        if (out[0] != inputOf(0) || out[1] != inputOf(1)) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return out;
}
bool processesAt(RAudioEffect& face, float scale) {
    const auto out = settledBlock(face);
    return out[0] == inputOf(0, scale) && out[1] == inputOf(1, scale);
}

HWND fixtureWindow(PendrelPlugin& effect) {
    const HWND container = inside(effect).containerWindow();
    return container != nullptr
               ? FindWindowExW(container, nullptr, L"PendrelFixtureEditor", nullptr)
               : nullptr;
}

std::string faultSettings(const char* site, const char* kind) {
    return std::string("fault.site=") + site + ";fault.kind=" + kind;
}

// What the host sees of one plug-in after a fault, for the comparison of the
// two places.
struct Seen {
    bool loaded = false;
    std::string status;
    int32_t statusIsError = 0;
    std::vector<float> blocks; // a settled block, both channels
    Bytes saved;
    bool viewEmbedded = false;
};

class SeparateFaults : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", L"all");
        static int files = 0;
        const std::wstring folder = tempFolder();
        journalPath = std::string(folder.begin(), folder.end()) + "pendrel-worker-journal-" +
                      std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++files) +
                      ".txt";
        DeleteFileA(journalPath.c_str());
        SetEnvironmentVariableA("PENDREL_FIXTURE_JOURNAL_FILE", journalPath.c_str());
    }
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
        // The effect ends its worker, and with it the journal file's last user.
        reference.release();
        handFixture("");
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", nullptr);
        SetEnvironmentVariableA("PENDREL_FIXTURE_JOURNAL_FILE", nullptr);
        DeleteFileA(journalPath.c_str());
        LoadingEffect::TearDown();
    }

    // The settings the fixture in the next worker reads when it is loaded.
    static void handFixture(const std::string& settings) {
        SetEnvironmentVariableA("PENDREL_FIXTURE_SETTINGS",
                                settings.empty() ? nullptr : settings.c_str());
    }

    // What the fixtures in the workers journaled.
    std::vector<std::string> workerJournal() const {
        std::vector<std::string> lines;
        std::ifstream file(journalPath);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool workerJournaled(const std::string& prefix) const {
        for (const std::string& line : workerJournal()) {
            if (line == prefix || line.rfind(prefix + " ", 0) == 0) {
                return true;
            }
        }
        return false;
    }
    std::string workerJournalText() const {
        std::string text;
        for (const std::string& line : workerJournal()) {
            text += line + "\n";
        }
        return text;
    }

    // The plug-in was switched off with `text`, its worker ended, and the
    // project holds `kept`. Blocks run meanwhile when `withBlocks` (a block
    // is what sees a worker hang in one).
    void expectSwitchedOff(const char* text, WorkerCatch& worker, const Bytes& kept,
                           bool withBlocks) {
        ASSERT_TRUE(pumpUntil([&] {
            if (withBlocks) {
                runBlock(*face());
            }
            return loaded() == nullptr;
        })) << "still loaded; status: "
            << inside(effect()).statusText();
        EXPECT_EQ(inside(effect()).statusText(), text);
        EXPECT_NE(inside(effect()).statusIsError(), 0);
        EXPECT_TRUE(worker.endsWithin(kEndBoundMs)) << "the worker still runs";
        EXPECT_EQ(fixtureWindow(effect()), nullptr) << "the view is still in our container";
        EXPECT_TRUE(processedAt(*face(), 1.0f)) << "the blocks do not pass through";
        EXPECT_EQ(save(*face()), kept) << "the project lost the plug-in's last good chunk";
        EXPECT_EQ(save(*face()), kept);
    }

    // A restore (when none is loaded: a restore of the same plug-in only
    // hands it its state), then Browse: each starts a worker of its own,
    // which runs the plug-in, and the one before (`running`, if any) ends.
    void expectNextLoadsWork(const Bytes& chunk, WorkerCatch* running = nullptr) {
        std::unique_ptr<WorkerCatch> restored;
        if (loaded() == nullptr) {
            restored = std::make_unique<WorkerCatch>();
            handFixture(restored->settings());
            restore(*face(), chunk);
            ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
            EXPECT_TRUE(restored->running()) << "the restore started no worker";
            EXPECT_TRUE(processesAt(*face(), 0.5f)) << "the restored plug-in does not process";
            running = restored.get();
        }
        WorkerCatch browsed;
        handFixture(browsed.settings());
        ASSERT_TRUE(load("normal")) << inside(effect()).statusText();
        EXPECT_TRUE(sameStatus(inside(effect()).statusText(), kLoadedText))
            << inside(effect()).statusText();
        EXPECT_TRUE(browsed.running()) << "Browse started no worker";
        if (running != nullptr) {
            EXPECT_TRUE(running->endsWithin(kEndBoundMs))
                << "the worker of the load before runs on";
        }
        // The same plug-in restored: only its state, in the worker Browse started.
        restore(*face(), chunk);
        EXPECT_TRUE(browsed.running());
        EXPECT_TRUE(processesAt(*face(), 0.5f)) << "the plug-in Browse loaded does not process";
        handFixture("");
    }

    // Opens the panel, restores the good chunk, runs blocks until one comes
    // back processed (or a bounded number passed through), and reads back
    // what the host sees.
    Seen runRestore(RAudioEffect& target, PendrelPlugin& hosted) {
        target.openEditor(parent.handle());
        restore(target, goodChunk());
        Seen seen;
        const auto out = settledBlock(target);
        seen.blocks.insert(seen.blocks.end(), out[0].begin(), out[0].end());
        seen.blocks.insert(seen.blocks.end(), out[1].begin(), out[1].end());
        pumpMessages();
        seen.loaded = inside(hosted).plugin() != nullptr;
        seen.status = inside(hosted).statusText();
        seen.statusIsError = inside(hosted).statusIsError();
        seen.viewEmbedded = fixtureWindow(hosted) != nullptr;
        seen.saved = save(target);
        target.closeEditor();
        return seen;
    }

    ParentWindow parent;
    std::string journalPath;
};

// --- what takes the worker down ---------------------------------------------

const char* const kSites[] = {"module.InitDll", "component.initialize", "processor.process",
                              "component.setState", "controller.createView"};

struct Kind {
    const char* name; // the fixture's fault.kind
    const char* line; // what the fixture journals as it faults (empty: none)
    const char* text; // the status then
};
const Kind kKinds[] = {
    {"access violation", "", kCrashed},
    {"hang", "fault.hang", kHung},
    {"heap corruption", "fault.heap", kCrashed},
    {"thread crash", "fault.thread", kCrashed},
};

struct Fault {
    const char* site;
    Kind kind;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) {
    return out << fault.site << " / " << fault.kind.name;
}

std::vector<Fault> allFaults() {
    std::vector<Fault> faults;
    for (const char* site : kSites) {
        for (const Kind& kind : kKinds) {
            faults.push_back(Fault{site, kind});
        }
    }
    return faults;
}

std::string testName(std::string name) {
    for (char& c : name) {
        if (c == '.' || c == ' ') {
            c = '_';
        }
    }
    return name;
}

class SeparateFault : public SeparateFaults, public testing::WithParamInterface<Fault> {};

TEST_P(SeparateFault, TheHostLivesTheWorkerEndsAndTheProjectKeepsItsChunk) {
    Watchdog watchdog(kTestBoundMs, "a fault in a worker");
    const Fault& fault = GetParam();
    const Bytes good = goodChunk();
    ASSERT_NE(parent.handle(), nullptr);
    face()->openEditor(parent.handle());
    {
        WorkerCatch worker;
        handFixture(faultSettings(fault.site, fault.kind.name) + ";" + worker.settings());
        restore(*face(), good);
        ASSERT_NE(worker.worker(), nullptr) << "no worker started";
        expectSwitchedOff(fault.kind.text, worker, good, true);
    }
    // It faulted where it was asked to, and only there.
    EXPECT_TRUE(workerJournaled(fault.site)) << workerJournalText();
    if (fault.kind.line[0] != '\0') {
        EXPECT_TRUE(workerJournaled(fault.kind.line)) << workerJournalText();
    }
    EXPECT_EQ(journal::lines().size(), 0u) << "the plug-in ran in our process";

    expectNextLoadsWork(good);
}

INSTANTIATE_TEST_SUITE_P(Sites, SeparateFault, testing::ValuesIn(allFaults()),
                         [](const testing::TestParamInfo<Fault>& row) {
                             return testName(std::string(row.param.site) + "_" +
                                             row.param.kind.name);
                         });

// --- a worker killed from outside -------------------------------------------

enum class AfterKill {
    idle,  // nothing runs: the effect's timer sees it
    block, // the next block sees it
};

class KilledWorker : public SeparateFaults, public testing::WithParamInterface<AfterKill> {};

TEST_P(KilledWorker, IsSeenSwitchedOffAndTheNextLoadStartsAnother) {
    Watchdog watchdog(kTestBoundMs, "a killed worker");
    const Bytes good = goodChunk();
    ASSERT_NE(parent.handle(), nullptr);
    face()->openEditor(parent.handle());
    {
        WorkerCatch worker;
        handFixture(worker.settings());
        restore(*face(), good);
        ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
        ASSERT_TRUE(worker.running());
        ASSERT_NE(fixtureWindow(effect()), nullptr) << "the view was not embedded";
        ASSERT_TRUE(processesAt(*face(), 0.5f)) << "the plug-in does not process";
        ASSERT_TRUE(TerminateProcess(worker.worker(), 1));
        ASSERT_TRUE(worker.endsWithin(kEndBoundMs));
        if (GetParam() == AfterKill::block) {
            EXPECT_TRUE(processedAt(*face(), 1.0f)) << "the block did not pass through";
        }
        expectSwitchedOff(kCrashed, worker, good, GetParam() == AfterKill::block);
    }
    expectNextLoadsWork(good);
}

INSTANTIATE_TEST_SUITE_P(After, KilledWorker, testing::Values(AfterKill::idle, AfterKill::block),
                         [](const testing::TestParamInfo<AfterKill>& row) {
                             return std::string(row.param == AfterKill::idle ? "Idle" : "Block");
                         });

// --- a throw fails the call only --------------------------------------------

class SeparateThrow : public SeparateFaults, public testing::WithParamInterface<const char*> {};

TEST_P(SeparateThrow, FailsTheCallAsItDoesInProcess) {
    Watchdog watchdog(kTestBoundMs, "a throw in a worker");
    const char* site = GetParam();
    ASSERT_NE(parent.handle(), nullptr);

    // In our process first, on an effect of its own.
    SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", nullptr);
    journal::setSetting("fault.site", site);
    journal::setSetting("fault.kind", "msvc exception");
    Seen here;
    {
        EffectReference other{PendrelPlugin::create()};
        ASSERT_NE(other.get(), nullptr);
        ASSERT_EQ(other.get()->init(GetModuleHandleW(nullptr), kContractVersion, host.as<RHost>()),
                  1);
        here = runRestore(*other.get(), *static_cast<PendrelPlugin*>(other.get()));
    }
    ASSERT_GE(journal::countOf("fault.destroyed marker=42"), 1) << journal::dump();
    journal::clearSettings();
    journal::clear();

    SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", L"all");
    WorkerCatch worker;
    handFixture(faultSettings(site, "msvc exception") + ";" + worker.settings());
    const Seen there = runRestore(*face(), effect());
    EXPECT_TRUE(workerJournaled("fault.destroyed marker=42")) << workerJournalText();
    EXPECT_EQ(journal::lines().size(), 0u) << "the plug-in ran in our process";

    EXPECT_EQ(there.loaded, here.loaded);
    EXPECT_TRUE(sameStatus(there.status, here.status)) << there.status << " / " << here.status;
    EXPECT_NE(there.status, kCrashed);
    EXPECT_EQ(there.statusIsError, here.statusIsError);
    EXPECT_EQ(there.blocks, here.blocks);
    EXPECT_EQ(there.saved, here.saved);
    EXPECT_EQ(there.viewEmbedded, here.viewEmbedded);
    // The worker runs on while its plug-in is loaded; a load that failed
    // ended it.
    if (there.loaded) {
        EXPECT_TRUE(worker.running());
    } else {
        EXPECT_TRUE(worker.endsWithin(kEndBoundMs));
    }
    expectNextLoadsWork(goodChunk(), &worker);
}

INSTANTIATE_TEST_SUITE_P(Sites, SeparateThrow, testing::ValuesIn(kSites),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return testName(row.param);
                         });

} // namespace

namespace {

// The handles this process holds, as the system's table of every process's
// handles lists them (Wine answers GetProcessHandleCount with 0).
long handlesOfThisProcess() {
    struct Entry {
        PVOID object;
        ULONG_PTR process;
        ULONG_PTR handle;
        ULONG access;
        USHORT creatorBackTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    constexpr ULONG kExtendedHandles = 64; // SystemExtendedHandleInformation
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    if (query == nullptr) {
        return -1;
    }
    std::vector<unsigned char> room(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status =
            query(kExtendedHandles, room.data(), static_cast<ULONG>(room.size()), &needed);
        if (status == kTooSmall) {
            room.resize(std::max<size_t>(room.size() * 2, needed + 4096));
            continue;
        }
        if (status != 0) {
            return -1;
        }
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(room.data());
    long ours = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        ours += table->entries[i].process == GetCurrentProcessId() ? 1 : 0;
    }
    return ours;
}

// A worker that crashed leaves nothing of it in our process: no handle of its
// process, its channel or its block area stays open per crash.
TEST_F(SeparateFaults, CrashedWorkersLeaveNoHandlesBehind) {
    Watchdog watchdog(kTestBoundMs, "crashed workers");
    const Bytes good = goodChunk();
    auto crashOnce = [&] {
        WorkerCatch worker;
        handFixture(worker.settings());
        restore(*face(), good);
        ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
        ASSERT_TRUE(TerminateProcess(worker.worker(), 1));
        ASSERT_TRUE(pumpUntil([&] { return loaded() == nullptr; }));
        ASSERT_TRUE(worker.endsWithin(kEndBoundMs));
    };
    constexpr int kCrashes = 6;
    crashOnce(); // the first makes what stays for every worker (the job)
    const long first = handlesOfThisProcess();
    ASSERT_GT(first, 0);
    for (int crash = 1; crash < kCrashes; ++crash) {
        crashOnce();
    }
    const long last = handlesOfThisProcess();
    // A handle or two of the system's own may come and go meanwhile.
    EXPECT_LE(last, first + 2) << (last - first) / (kCrashes - 1) << " handles per crash";
}

} // namespace
