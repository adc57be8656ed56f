// The Presets button as the user works it: the real popup menu and the real
// file dialogs, shown modally by the click on the test's thread and answered
// by a second thread with the keyboard and the dialogs' own controls.
#include "effect/settings/settings_file.h"
#include "effect/state/preset_file.h"
#include "loading_effect.h"
#include "settings_folder.h"
#include "test_window.h"
#include "watchdog.h"

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr Steinberg::Vst::ParamID kProgram = 105;
constexpr auto kBound = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(10);
const wchar_t kLoadTitle[] = L"Load VST3 Preset";
const wchar_t kSaveTitle[] = L"Save VST3 Preset";

bool fromThisProcess(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// One entry of the menu as the system holds it: "-" for a separator, a
// leading "*" for a checked one and a trailing " (grey)" for a greyed one.
std::vector<std::string> menuEntries(HWND menuWindow) {
    std::vector<std::string> entries;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            entries.emplace_back("-");
            continue;
        }
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        std::string entry = (info.fState & MFS_CHECKED) != 0 ? std::string("*") + text : text;
        if ((info.fState & MFS_GRAYED) != 0) {
            entry += " (grey)";
        }
        entries.push_back(entry);
    }
    return entries;
}

// What the user does: keys for the menu, then, when a dialog title is given,
// the file typed into that dialog (empty: cancelled).
struct UserAnswer {
    std::vector<WPARAM> menuKeys;
    const wchar_t* dialogTitle = nullptr;
    std::wstring file;
};

struct Seen {
    std::vector<std::string> menu;
    bool dialogFound = false;
    std::wstring dialogFolder;
};

// A second thread that answers the menu and the dialog after it. Whatever
// happens it leaves nothing of the click's open, so the click always returns.
class PresetsUser {
public:
    explicit PresetsUser(UserAnswer given) : answer(std::move(given)), worker([this] { run(); }) {}
    ~PresetsUser() { finish(); }
    PresetsUser(const PresetsUser&) = delete;
    PresetsUser& operator=(const PresetsUser&) = delete;

    const Seen& finish() {
        clickReturned = true;
        if (worker.joinable()) {
            worker.join();
        }
        return seen;
    }

private:
    template <class Find> HWND waitFor(Find find) {
        const auto deadline = Clock::now() + kBound;
        while (!clickReturned && Clock::now() < deadline) {
            if (HWND found = find()) {
                return found;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        return nullptr;
    }
    HWND dialog() const {
        HWND found = FindWindowW(L"#32770", answer.dialogTitle);
        // The dialog is ready once its file view has filled in its folder.
        wchar_t folder[MAX_PATH] = {};
        return found != nullptr && fromThisProcess(found) && IsWindowVisible(found) &&
                       SendMessageW(found, CDM_GETFOLDERPATH, MAX_PATH,
                                    reinterpret_cast<LPARAM>(folder)) > 0
                   ? found
                   : nullptr;
    }

    void run() {
        const HWND menu = waitFor(shownPopupMenu);
        if (menu == nullptr) {
            return;
        }
        seen.menu = menuEntries(menu);
        for (WPARAM key : answer.menuKeys) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
        }
        if (answer.dialogTitle == nullptr) {
            return;
        }
        const HWND shown = waitFor([this] { return dialog(); });
        if (shown == nullptr) {
            return;
        }
        seen.dialogFound = true;
        wchar_t folder[MAX_PATH] = {};
        SendMessageW(shown, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        seen.dialogFolder = folder;
        if (answer.file.empty()) {
            PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        SendMessageW(GetDlgItem(shown, cmb13), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(answer.file.c_str()));
        PostMessageW(GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
        // A dialog still up after a bounded wait is closed, so the click returns.
        const auto deadline = Clock::now() + kBound;
        while (IsWindow(shown) && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPollStep);
        }
        if (IsWindow(shown)) {
            PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    }

    UserAnswer answer;
    std::atomic<bool> clickReturned{false};
    Seen seen;
    std::thread worker;
};

// Keys that move down to entry `index` of the menu and choose it.
std::vector<WPARAM> choose(int index) {
    std::vector<WPARAM> keys(static_cast<size_t>(index) + 1, VK_DOWN);
    keys.push_back(VK_RETURN);
    return keys;
}

std::wstring scratchFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"pendrel-presets-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    DeleteFileW(path.c_str());
    return path;
}

class PresetsButton : public LoadingEffect {
protected:
    void SetUp() override {
        LoadingEffect::SetUp();
        ASSERT_NE(parent.handle(), nullptr);
        host.editorHost().setOwnerWindow(parent.handle());
        face()->openEditor(parent.handle());
        ASSERT_NE(presets(), nullptr);
    }
    void TearDown() override {
        if (face() != nullptr) {
            face()->closeEditor();
            face()->shutdown();
        }
        for (const std::wstring& file : made) {
            DeleteFileW(file.c_str());
        }
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
        LoadingEffect::TearDown();
    }

    FakeControl* presets() { return host.editorHost().button(1); }
    Seen click(std::vector<WPARAM> keys, const wchar_t* dialogTitle = nullptr,
               std::wstring typed = {}) {
        PresetsUser user(UserAnswer{std::move(keys), dialogTitle, std::move(typed)});
        presets()->click();
        return user.finish();
    }
    std::wstring file(const wchar_t* name) {
        made.push_back(scratchFile(name));
        return made.back();
    }
    double controllerValue(Steinberg::Vst::ParamID id) {
        return inside(*loaded()).controller()->getParamNormalized(id);
    }
    // The left output of one block of constant input 0.5.
    float leftOut() {
        std::vector<float> buffer(4 * 64, 0.5f);
        float* in[2] = {buffer.data(), buffer.data() + 64};
        float* out[2] = {buffer.data() + 128, buffer.data() + 192};
        face()->processAudio(in, out, 64);
        return out[0][63];
    }

    // Every call the fixture journaled since `from` ran on this thread, the
    // effect's window thread (the click's): none on the thread answering the
    // menu and the dialogs.
    void expectAllOnTheWindowThread(size_t from, std::initializer_list<const char*> calls) {
        const std::vector<journal::Entry> entries = journal::entries();
        for (const char* call : calls) {
            bool seen = false;
            for (size_t i = from; i < entries.size(); ++i) {
                if (entries[i].line.rfind(call, 0) == 0) {
                    seen = true;
                    EXPECT_EQ(entries[i].thread, GetCurrentThreadId()) << entries[i].line;
                }
            }
            EXPECT_TRUE(seen) << call << " never came\n" << journal::dump();
        }
    }

    std::vector<unsigned char> save() {
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return size > 0 && bytes != nullptr ? std::vector<unsigned char>(bytes, bytes + size)
                                            : std::vector<unsigned char>();
    }
    HWND fixtureView() const {
        const HWND container = inside(effect()).containerWindow();
        return container != nullptr
                   ? FindWindowExW(container, nullptr, L"PendrelFixtureEditor", nullptr)
                   : nullptr;
    }

    ParentWindow parent;
    std::vector<std::wstring> made;
};

// The factory programs are offered with the current one checked, below the
// file entries; a pick goes the way of an edit (controller first, the
// processor with the next block) and is told.
TEST_F(PresetsButton, OffersTheProgramsAndPicksOneAsAnEdit) {
    struct Case {
        const char* fixture;
        std::vector<std::string> menu;
        const char* status;
    };
    const Case cases[] = {
        {"program_parameter",
         {"Load preset file...", "Save preset file...", "-", "Run in a separate process", "-",
          "*Warm", "Bright", "Dark"},
         "Program Bright selected!"},
        {"program_list",
         {"Load preset file...", "Save preset file...", "-", "Run in a separate process", "-",
          "*Factory Warm", "Factory Bright", "Factory Dark"},
         "Program Factory Bright selected!"},
    };
    Watchdog dog(120000, "the program menu answered from a second thread");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_TRUE(load(c.fixture, true)) << journal::dump();
        EXPECT_FLOAT_EQ(leftOut(), 0.5f); // Warm: gain 0.5, plain 1
        const size_t before = journal::entries().size();
        const Seen seen = click(choose(4)); // Bright, after Load, Save and Run
        expectAllOnTheWindowThread(before, {"controller.setParamNormalized"});
        EXPECT_EQ(seen.menu, c.menu);
        EXPECT_EQ(inside(effect()).statusText(), c.status);
        EXPECT_DOUBLE_EQ(controllerValue(kProgram), 0.5);
        EXPECT_FLOAT_EQ(leftOut(), 0.75f); // Bright: gain 0.75, plain 1.5
    }
}

// Without a plug-in there is nothing to pick: the file entries are greyed and
// choosing them does nothing.
TEST_F(PresetsButton, WithNothingLoadedTheEntriesAreGreyed) {
    Watchdog dog(60000, "the empty preset menu");
    const std::string before = inside(effect()).statusText();
    const Seen seen = click({VK_DOWN, VK_RETURN, VK_ESCAPE});
    EXPECT_EQ(seen.menu, (std::vector<std::string>{"Load preset file... (grey)",
                                                   "Save preset file... (grey)"}));
    EXPECT_EQ(inside(effect()).statusText(), before);
}

// A preset saved through the dialog loads back through the other one: the
// plug-in returns to the saved program, the project's next chunk holds it,
// and files the plug-in cannot use are refused with their reasons.
TEST_F(PresetsButton, SavedPresetsLoadBackAndOthersAreRefused) {
    Watchdog dog(240000, "the preset dialogs answered from a second thread");
    ASSERT_TRUE(load("program_parameter", true)) << journal::dump();
    // Bright (entry 4), then saved: entry 1 is "Save preset file...".
    click(choose(4));
    const std::wstring saved = file(L"bright.vstpreset");
    size_t before = journal::entries().size();
    const Seen save = click(choose(1), kSaveTitle, saved);
    expectAllOnTheWindowThread(before, {"component.getState", "controller.getState"});
    EXPECT_TRUE(save.dialogFound);
    EXPECT_EQ(save.dialogFolder, presetFolder(loaded()->vendor(), loaded()->name()));
    EXPECT_EQ(inside(effect()).statusText(), "Preset saved!");
    EXPECT_NE(GetFileAttributesW(saved.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((saved + L".partial").c_str()), INVALID_FILE_ATTRIBUTES);

    // Dark now, not yet heard by the processor; the preset brings Bright back.
    click(choose(5));
    ASSERT_DOUBLE_EQ(controllerValue(kProgram), 1.0);
    host.clearCalls();
    before = journal::entries().size();
    const Seen open = click(choose(0), kLoadTitle, saved);
    expectAllOnTheWindowThread(before, {"component.setState", "controller.setComponentState"});
    EXPECT_TRUE(open.dialogFound);
    // The project has changed, as after a load.
    EXPECT_EQ(host.calls("editorHost.notifyChanged").size(), 1u);
    EXPECT_EQ(inside(effect()).statusText(), "Preset pendrel-presets-" +
                                                 std::to_string(GetCurrentProcessId()) +
                                                 "-bright loaded!");
    EXPECT_FALSE(inside(effect()).statusIsError());
    EXPECT_FLOAT_EQ(leftOut(), 0.75f);
    {
        // What the host saves next restores Bright in a fresh effect.
        void* data = nullptr;
        const int size = face()->getStateChunk(&data);
        ASSERT_GT(size, 0);
        FakeHost otherHost; // outlives the effect, as a host does
        EffectReference other(PendrelPlugin::create());
        ASSERT_EQ(
            other.get()->init(GetModuleHandleW(nullptr), kContractVersion, otherHost.as<RHost>()),
            1);
        other.get()->setStateChunk(data, size);
        ASSERT_NE(inside(*static_cast<PendrelPlugin*>(other.get())).plugin(), nullptr);
        std::vector<float> buffer(4 * 64, 0.5f);
        float* in[2] = {buffer.data(), buffer.data() + 64};
        float* out[2] = {buffer.data() + 128, buffer.data() + 192};
        other.get()->processAudio(in, out, 64);
        EXPECT_FLOAT_EQ(out[0][63], 0.75f);
        other.get()->shutdown();
    }

    struct Refused {
        const char* what;
        std::string bytes;
        const char* status;
    };
    const Refused refused[] = {
        {"not a preset", "not a preset file at all", "The preset file could not be read!"},
        {"another plug-in's", "", "The preset belongs to another plugin!"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        const std::wstring path = file(L"refused.vstpreset");
        if (r.bytes.empty()) {
            // A real preset, its class ID changed in place (bytes 8 to 40).
            FILE* in = _wfopen(saved.c_str(), L"rb");
            ASSERT_NE(in, nullptr);
            std::string bytes(4096, '\0');
            bytes.resize(std::fread(&bytes[0], 1, bytes.size(), in));
            std::fclose(in);
            ASSERT_GT(bytes.size(), 40u);
            bytes[8] = bytes[8] == 'A' ? 'B' : 'A';
            FILE* out = _wfopen(path.c_str(), L"wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        } else {
            FILE* out = _wfopen(path.c_str(), L"wb");
            std::fwrite(r.bytes.data(), 1, r.bytes.size(), out);
            std::fclose(out);
        }
        click(choose(5)); // Dark
        click(choose(0), kLoadTitle, path);
        EXPECT_EQ(inside(effect()).statusText(), r.status);
        EXPECT_TRUE(inside(effect()).statusIsError());
        EXPECT_FLOAT_EQ(leftOut(), 0.25f); // Dark, untouched
    }
}

// An edit made while no audio runs, then "Save preset file...": the preset
// holds it, also for a plug-in that reads nothing from a block without frames.
// Another edit heard since, the preset loaded brings the first one back.
TEST_F(PresetsButton, AnEditMadeWhileNoAudioRunsIsInTheSavedPreset) {
    Watchdog dog(240000, "the preset dialogs answered from a second thread");
    ASSERT_TRUE(load("edits_need_frames", true)) << journal::dump();
    inside(*loaded()).hostContext().performEdit(100, 0.75); // as its editor does
    const std::wstring saved = file(L"idle.vstpreset");
    const Seen save = click(choose(1), kSaveTitle, saved);
    ASSERT_EQ(save.menu, (std::vector<std::string>{"Load preset file...", "Save preset file...",
                                                   "-", "Run in a separate process"}));
    EXPECT_EQ(inside(effect()).statusText(), "Preset saved!");
    EXPECT_EQ(journal::countOf("processor.assert"), 0) << journal::dump();

    inside(*loaded()).hostContext().performEdit(100, 0.25);
    ASSERT_FLOAT_EQ(leftOut(), 0.25f); // gain 0.25, plain 0.5
    click(choose(0), kLoadTitle, saved);
    EXPECT_FLOAT_EQ(leftOut(), 0.75f) << journal::dump(); // gain 0.75, plain 1.5
}

// "Run in a separate process" follows the loaded class's setting: picking it
// flips the setting and loads the plug-in again in the other place, with the
// state it had (the project's chunk is the same, byte for byte) and its view
// embedded again. While the environment variable decides, the entry shows
// what it forces and is greyed.
TEST_F(PresetsButton, RunInASeparateProcessMovesThePlugInWithItsState) {
    Watchdog dog(240000, "the place entry answered from a second thread");
    pendrel_test::ScratchSettings scratch;
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    ASSERT_TRUE(pumpUntil([&] { return fixtureView() != nullptr; }));
    inside(*loaded()).hostContext().performEdit(100, 0.75); // as its editor does
    const Bytes before = save();
    ASSERT_GT(before.size(), 1300u);

    struct Step {
        const char* what;
        std::vector<std::string> menu;
        PluginPlace place;
        const char* status;
        size_t entries; // in the settings afterwards
    };
    const Step steps[] = {
        {"moved out",
         {"Load preset file...", "Save preset file...", "-", "Run in a separate process"},
         PluginPlace::separateProcess,
         "Fixture normal plugin loaded in a separate process!",
         1},
        {"moved back",
         {"Load preset file...", "Save preset file...", "-", "*Run in a separate process"},
         PluginPlace::inProcess,
         "Fixture normal plugin loaded!",
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int components = journal::countOf("component.create");
        const Seen seen = click(choose(2));
        EXPECT_EQ(seen.menu, step.menu);
        ASSERT_NE(loaded(), nullptr) << inside(effect()).statusText();
        // In a worker the fixture reports nothing here: that it did not is
        // what shows it ran there.
        EXPECT_EQ(journal::countOf("component.create"),
                  components + (step.place == PluginPlace::inProcess ? 1 : 0))
            << "not loaded again where it should be";
        EXPECT_EQ(loaded()->place(), step.place);
        EXPECT_EQ(inside(effect()).statusText(), step.status);
        EXPECT_EQ(readSettings().entries.size(), step.entries);
        EXPECT_TRUE(pumpUntil([&] { return fixtureView() != nullptr; })) << "no view embedded";
        EXPECT_EQ(save(), before) << "the move changed the project's state";
    }
    ASSERT_EQ(readSettings().kind, SettingsText::Kind::ours);

    struct Forced {
        const wchar_t* variable;
        bool setting;
        const char* entry;
    };
    const Forced forced[] = {
        {L"all", false, "*Run in a separate process (grey)"},
        {L"none", true, "Run in a separate process (grey)"},
    };
    for (const Forced& f : forced) {
        SCOPED_TRACE(f.entry);
        if (f.setting) {
            const Seen set = click(choose(2));
            ASSERT_EQ(set.menu.back(), "Run in a separate process");
        }
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", f.variable);
        const int components = journal::countOf("component.create");
        const Seen seen = click({VK_ESCAPE});
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", nullptr);
        ASSERT_FALSE(seen.menu.empty());
        EXPECT_EQ(seen.menu.back(), f.entry);
        EXPECT_EQ(journal::countOf("component.create"), components);
        EXPECT_EQ(readSettings().entries.size(), f.setting ? 1u : 0u);
    }
}

} // namespace

namespace {

bool onScreen(HWND window) {
    RECT rect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    return GetWindowRect(window, &rect) &&
           GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) &&
           rect.left >= monitor.rcMonitor.left && rect.top >= monitor.rcMonitor.top &&
           rect.right <= monitor.rcMonitor.right && rect.bottom <= monitor.rcMonitor.bottom;
}

// Another popup menu of this process than `other`, shown now, or null.
HWND otherPopupMenu(HWND other) {
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(menu, &process);
        if (menu != other && process == GetCurrentProcessId() && IsWindowVisible(menu)) {
            return menu;
        }
    }
    return nullptr;
}

struct MenuLook {
    std::vector<std::string> top, programs;
    bool topOnScreen = false, programsOnScreen = false;
    int hilited = -1;
};

template <class Find> HWND waitForWindow(Find find) {
    const auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
        if (HWND found = find()) {
            return found;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return nullptr;
}

} // namespace

// A hundred programs: the menu and its list of programs stay on the screen,
// and the file entries come first, a key away.
TEST_F(PresetsButton, AHundredProgramsStayOnTheScreenWithTheFileEntriesFirst) {
    Watchdog dog(180000, "the long program menu answered from a second thread");
    ASSERT_TRUE(load("many_programs", true)) << journal::dump();
    MenuLook look;
    std::thread user([&] {
        const HWND top = waitForWindow(shownPopupMenu);
        if (top == nullptr) {
            return;
        }
        look.top = menuEntries(top);
        look.topOnScreen = onScreen(top);
        // Load, Save, Run, then the programs' entry: opened to the right.
        for (WPARAM key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT}) {
            PostMessageW(top, WM_KEYDOWN, key, 0);
        }
        if (const HWND list = waitForWindow([&] { return otherPopupMenu(top); })) {
            look.programs = menuEntries(list);
            look.programsOnScreen = onScreen(list);
            // Down to the second program, Bright (the system may or may not
            // have highlighted the first on opening), and chosen.
            const auto menu = reinterpret_cast<HMENU>(SendMessageW(list, MN_GETHMENU, 0, 0));
            for (int step = 0; step < 3 && (GetMenuState(menu, 1, MF_BYPOSITION) & MF_HILITE) == 0;
                 ++step) {
                PostMessageW(top, WM_KEYDOWN, VK_DOWN, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0) {
                    look.hilited = i;
                }
            }
            PostMessageW(top, WM_KEYDOWN, VK_RETURN, 0);
        }
        // Whatever did not come: nothing left open. The keys above go first
        // (Return's character comes after them): escaped only once they had
        // their time.
        const auto settled = Clock::now() + std::chrono::seconds(5);
        while (shownPopupMenu() != nullptr && Clock::now() < settled) {
            std::this_thread::sleep_for(kPollStep);
        }
        const auto deadline = Clock::now() + kBound;
        while (shownPopupMenu() != nullptr && Clock::now() < deadline) {
            PostMessageW(top, WM_KEYDOWN, VK_ESCAPE, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    presets()->click();
    user.join();
    EXPECT_EQ(look.top,
              (std::vector<std::string>{"Load preset file...", "Save preset file...", "-",
                                        "Run in a separate process", "-", "Programs (100): Warm"}));
    EXPECT_TRUE(look.topOnScreen);
    ASSERT_EQ(look.programs.size(), 100u);
    EXPECT_EQ(look.programs[0], "*Warm");
    EXPECT_EQ(look.programs[99], "Program 100");
    EXPECT_TRUE(look.programsOnScreen) << "the list of programs runs past the screen";
    EXPECT_EQ(inside(effect()).statusText(), "Program Bright selected!")
        << "highlighted before Return: entry " << look.hilited;

    // "Save preset file..." is the second entry, whatever the programs.
    const std::wstring saved = file(L"hundred.vstpreset");
    const Seen save = click(choose(1), kSaveTitle, saved);
    EXPECT_TRUE(save.dialogFound);
    EXPECT_EQ(inside(effect()).statusText(), "Preset saved!");
}

// The save dialog opens in the plug-in's preset folder, which is left behind
// only when a preset was saved in it.
TEST_F(PresetsButton, ThePresetFolderIsMadeOnlyForAFileSavedThere) {
    Watchdog dog(180000, "the save dialogs answered from a second thread");
    ASSERT_TRUE(load("normal", true)) << journal::dump();
    const std::wstring folder = presetFolder(loaded()->vendor(), loaded()->name());
    const std::wstring vendorFolder = folder.substr(0, folder.find_last_of(L'\\'));
    const std::wstring inFolder = folder + L"\\in-its-folder.vstpreset";
    auto isFolder = [](const std::wstring& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    DeleteFileW(inFolder.c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(vendorFolder.c_str()); // when no other plug-in's presets are there
    ASSERT_FALSE(isFolder(folder)) << "left over from before";
    const bool vendorBefore = isFolder(vendorFolder);

    struct Case {
        const char* what;
        std::wstring typed; // empty: cancelled
        bool folderStays;
    };
    const Case cases[] = {
        {"cancelled", L"", false},
        {"saved elsewhere", file(L"elsewhere.vstpreset"), false},
        {"saved there", inFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen save = click(choose(1), kSaveTitle, c.typed);
        EXPECT_TRUE(save.dialogFound);
        EXPECT_EQ(save.dialogFolder, folder);
        EXPECT_EQ(isFolder(folder), c.folderStays);
        EXPECT_EQ(isFolder(vendorFolder), vendorBefore || c.folderStays);
    }
    EXPECT_NE(GetFileAttributesW(inFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(inFolder.c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(vendorFolder.c_str());
}
