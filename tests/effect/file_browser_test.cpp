// The Browse button: the real open-file dialog, shown modally by the click on
// the test's main thread and driven by a second thread the way a user would,
// through the dialog's own controls.
#include "place_variable.h"
#include "effect/pendrel_plugin.h"

#include "base/utf.h"
#include "contract/scoped_ref.h"

#include "abi_call.h"
#include "fake_host.h"
#include "fixture_journal.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <initializer_list>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "effect_probe.h"

namespace {

using pendrel::test::inside;

using pendrel::PendrelPlugin;
using pendrel::ScopedRef;
using pendrel::test::FakeControl;
using pendrel::test::FakeHost;
using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
namespace journal = pendrel_test::journal;

constexpr COLORREF kRed = 0x6464FF;
constexpr COLORREF kGreen = 0x32FF00;
const wchar_t kFixtureEditorClass[] = L"PendrelFixtureEditor";
const wchar_t kDialogTitle[] = L"Browse VST3 Plugin";
constexpr int kFileNameCombo = cmb13; // 0x47c
constexpr int kFileTypeCombo = cmb1;
constexpr int kReadOnlyBox = chx1;
// Generous: a cold Wine needs seconds to bring up the shell's file view.
constexpr auto kDialogBound = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(10);

HWND parentWindow() {
    return pendrel::test::programParentWindow();
}

std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
        result = path;
    }
    CoTaskMemFree(path);
    return result;
}

// Where the dialog should open; made in the test's own Wine prefix.
std::wstring commonVst3Folder() {
    const std::wstring common = knownFolder(FOLDERID_ProgramFilesCommon);
    return common.empty() ? common : common + L"\\VST3";
}

std::wstring currentDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, path);
    return path;
}

bool writeFile(const std::wstring& path, const char* content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(std::strlen(content));
    const bool complete = WriteFile(file, content, length, &written, nullptr) && written == length;
    CloseHandle(file);
    return complete;
}

std::wstring tempFile(const wchar_t* name, const char* content) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + name;
    EXPECT_TRUE(writeFile(path, content));
    return path;
}

SIZE clientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// A window's rectangle in its parent's client coordinates.
RECT placement(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::vector<HWND> childrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool fromThisProcess(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// The Browse dialog: a "#32770" window of this process with our title. The
// desktop is shared, so the process id is part of the search.
HWND findBrowseDialog() {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (fromThisProcess(window) && classOf(window) == L"#32770" &&
                textOf(window) == kDialogTitle) {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every dialog window that a thread shows (the Browse dialog under any title,
// or a message box in front of it).
std::vector<HWND> dialogsOfThread(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
            if (classOf(window) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring comboItem(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR || length <= 0) {
        return {};
    }
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::wstring folderOf(HWND dialog) {
    wchar_t path[MAX_PATH] = {};
    const LRESULT length =
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
    return length > 0 ? std::wstring(path) : std::wstring();
}

// The names the dialog's file list shows.
std::vector<std::wstring> listedFiles(HWND dialog) {
    std::vector<std::wstring> names;
    HWND view = FindWindowExW(dialog, nullptr, L"SHELLDLL_DefView", nullptr);
    HWND list = view != nullptr ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
    if (list == nullptr) {
        return names;
    }
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        wchar_t text[MAX_PATH] = {};
        LVITEMW request{};
        request.iSubItem = 0;
        request.pszText = text;
        request.cchTextMax = MAX_PATH;
        SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&request));
        names.emplace_back(text);
    }
    return names;
}

enum class Answer { confirm, cancel };

// What the driver saw of the dialog while it was open.
struct Seen {
    bool found = false;
    bool closedByAnswer = false; // it went away after our answer, with nothing else in front
    std::wstring title;
    HWND owner = nullptr;
    int fileTypes = 0;
    std::wstring fileType;
    std::wstring folder;
    std::vector<std::wstring> listed;
    bool readOnlyShown = true;
    int32_t effectCountDuring = 0;    // the effect's count while the dialog was up
    std::vector<std::wstring> strays; // titles of other dialogs that had to be dismissed
    std::vector<std::wstring> menu;   // the items of the menu of effects, when one came
};

// The popup menu of the main thread, once it is shown (a generous bound), or null.
HWND waitForMenu(const std::atomic<bool>& stop) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!stop && Clock::now() < deadline) {
        if (HWND menu = pendrel::test::shownPopupMenu()) {
            return menu;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return nullptr;
}

// Each item's text; "-" for a separator, "[x] " before the text of a checked one.
std::vector<std::wstring> menuItems(HWND menuWindow) {
    std::vector<std::wstring> items;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[160] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 160, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if ((state & MF_SEPARATOR) != 0) {
            items.emplace_back(L"-");
        } else {
            items.emplace_back(std::wstring((state & MF_CHECKED) != 0 ? L"[x] " : L"") + text);
        }
    }
    return items;
}

// A second thread that waits for the Browse dialog, reads what it can and
// answers it. Whatever happens it leaves no dialog of the main thread open, so
// the modal click always returns.
class DialogDriver {
public:
    // `menuKeys`: the keys that answer the menu of effects expected after the
    // dialog (none: no menu is waited for).
    DialogDriver(Answer given, std::wstring file, pendrel::RUnknown& driven,
                 std::vector<WPARAM> keys = {})
        : answer(given), path(std::move(file)), effect(driven), menuKeys(std::move(keys)),
          mainThread(GetCurrentThreadId()), worker([this] { run(); }) {}
    ~DialogDriver() { finish(); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Called once the click has returned.
    const Seen& finish() {
        clickReturned = true;
        if (worker.joinable()) {
            worker.join();
        }
        return seen;
    }

private:
    // The Browse button's menu of installed plug-ins first: its "Browse for
    // a file...", second from the bottom, with the keyboard from below.
    bool chooseFileEntry() {
        const HWND menu = waitForMenu(clickReturned);
        if (menu == nullptr) {
            return false;
        }
        const std::vector<std::wstring> items = menuItems(menu);
        if (items.size() < 2 || items[items.size() - 2] != L"Browse for a file...") {
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            return false;
        }
        for (WPARAM key : {VK_UP, VK_UP, VK_RETURN}) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (IsWindowVisible(menu) && !clickReturned && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPollStep);
        }
        return !IsWindowVisible(menu);
    }

    void run() {
        if (!chooseFileEntry()) {
            dismissAll();
            return;
        }
        const auto deadline = Clock::now() + kDialogBound;
        HWND dialog = nullptr;
        while (!clickReturned && Clock::now() < deadline) {
            dialog = findBrowseDialog();
            if (dialog != nullptr && IsWindowVisible(dialog) && ready(dialog)) {
                break;
            }
            dialog = nullptr;
            std::this_thread::sleep_for(kPollStep);
        }
        if (dialog == nullptr) {
            // Not found under our title: close whatever the click may have shown.
            dismissAll();
            return;
        }
        seen.found = true;
        read(dialog);
        if (answer == Answer::confirm) {
            SendMessageW(GetDlgItem(dialog, kFileNameCombo), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(path.c_str()));
            // Posted: a message box raised by the click would block a sent one.
            PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        } else {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        seen.closedByAnswer = waitGone(dialog, std::chrono::seconds(30));
        if (!seen.closedByAnswer) {
            dismissAll();
            return;
        }
        if (!menuKeys.empty()) {
            answerMenu();
        }
    }

    void answerMenu() {
        const HWND menu = waitForMenu(clickReturned);
        if (menu == nullptr) {
            return;
        }
        seen.menu = menuItems(menu);
        for (WPARAM key : menuKeys) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
        }
    }

    // The file view and the type list are filled during the dialog's start.
    bool ready(HWND dialog) const {
        return SendMessageW(GetDlgItem(dialog, kFileTypeCombo), CB_GETCOUNT, 0, 0) > 0 &&
               !folderOf(dialog).empty();
    }

    void read(HWND dialog) {
        seen.title = textOf(dialog);
        seen.owner = GetWindow(dialog, GW_OWNER);
        HWND types = GetDlgItem(dialog, kFileTypeCombo);
        seen.fileTypes = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
        seen.fileType = comboItem(types, 0);
        seen.folder = folderOf(dialog);
        // The list is filled from the folder a moment after it opens.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        do {
            seen.listed = listedFiles(dialog);
        } while (seen.listed.empty() && Clock::now() < deadline &&
                 (std::this_thread::sleep_for(kPollStep), true));
        HWND readOnly = GetDlgItem(dialog, kReadOnlyBox);
        seen.readOnlyShown = readOnly != nullptr && IsWindowVisible(readOnly);
        // One reference more than the host's, held across the dialog. The
        // least of a few looks: a timer tick the dialog's loop runs holds one
        // of its own for the tick's length.
        seen.effectCountDuring = INT32_MAX;
        for (int look = 0; look < 5; ++look) {
            seen.effectCountDuring = std::min(seen.effectCountDuring, effect.addRef() - 1);
            effect.release();
            std::this_thread::sleep_for(kPollStep);
        }
    }

    static bool waitGone(HWND dialog, std::chrono::seconds bound) {
        const auto deadline = Clock::now() + bound;
        while (IsWindow(dialog)) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        return true;
    }

    // Cancels every dialog of the main thread, front ones (message boxes) first,
    // until none is left or the bound runs out.
    void dismissAll() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const std::vector<HWND> open = dialogsOfThread(mainThread);
            if (open.empty()) {
                return;
            }
            for (HWND window : open) {
                if (textOf(window) != kDialogTitle) {
                    seen.strays.push_back(textOf(window));
                }
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const Answer answer;
    const std::wstring path;
    pendrel::RUnknown& effect;
    const std::vector<WPARAM> menuKeys;
    const DWORD mainThread;
    std::atomic<bool> clickReturned{false};
    Seen seen;
    std::thread worker;
};

// One effect initialised against the fake host, its panel open on the shared
// parent, which also owns the dialog.
class BrowseDialog : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::wstring folder = commonVst3Folder();
        ASSERT_FALSE(folder.empty());
        CreateDirectoryW(folder.c_str(), nullptr);
        // One file the filter lets through and one it hides.
        ASSERT_TRUE(writeFile(folder + L"\\pendrel-listed.vst3", "x"));
        ASSERT_TRUE(writeFile(folder + L"\\pendrel-hidden.txt", "x"));
    }

    void SetUp() override {
        ASSERT_NE(parent, nullptr);
        ASSERT_TRUE(journal::exported());
        journal::clearSettings();
        journal::clear();
        ASSERT_EQ(effect().init(GetModuleHandleW(nullptr), 9980, host.as<pendrel::RHost>()), 1);
        host.editorHost().setOwnerWindow(parent);
        effect().openEditor(parent);
        ASSERT_NE(button(), nullptr);
        host.clearCalls();
    }
    void TearDown() override {
        if (inside(effect()).editorOpen()) {
            effect().closeEditor();
        }
        object.reset();
        EXPECT_EQ(host.problems(), Calls{});
        EXPECT_EQ(journal::counter("objects"), 0) << journal::dump();
    }

    PendrelPlugin& effect() { return *static_cast<PendrelPlugin*>(object.get()); }
    // The Browse button of the panel opened last: each opening makes Browse,
    // then Presets, each with an id of its own.
    FakeControl* button() {
        const auto controls = host.editorHost().controls();
        int buttons = 0;
        for (auto made = controls.rbegin(); made != controls.rend(); ++made) {
            if ((*made)->kind() == FakeControl::Kind::button && ++buttons == 2) {
                return *made;
            }
        }
        return nullptr;
    }
    // The status label of the panel opened last.
    FakeControl* status() { return host.editorHost().controls().back(); }
    int32_t effectCount() {
        const int32_t count = effect().addRef() - 1;
        effect().release();
        return count;
    }

    // The user clicks Browse; the driver answers the dialog.
    Seen browse(Answer answer, const std::wstring& path = {}, std::vector<WPARAM> menuKeys = {}) {
        DialogDriver driver(answer, path, *object.get(), std::move(menuKeys));
        button()->click();
        return driver.finish();
    }

    FakeHost host;
    ScopedRef<pendrel::RAudioEffect> object{PendrelPlugin::create()};
    const HWND parent = parentWindow();
};

TEST_F(BrowseDialog, DialogOpensInTheCommonVst3FolderFilteredToVst3Files) {
    const int32_t countBefore = effectCount();
    const Seen seen = browse(Answer::cancel);
    ASSERT_TRUE(seen.found) << "no dialog titled Browse VST3 Plugin";
    EXPECT_TRUE(seen.closedByAnswer);
    EXPECT_EQ(seen.strays, std::vector<std::wstring>{});
    EXPECT_EQ(seen.title, kDialogTitle);
    EXPECT_EQ(seen.owner, parent);
    EXPECT_EQ(seen.fileTypes, 1);
    EXPECT_EQ(seen.fileType, L"VST3 Plugin(*.vst3)");
    EXPECT_TRUE(sameText(seen.folder, commonVst3Folder()))
        << pendrel::test::utf8FromUtf16(seen.folder.c_str());
    bool listsVst3 = false;
    for (const std::wstring& name : seen.listed) {
        EXPECT_EQ(name.find(L"pendrel-hidden"), std::wstring::npos);
        listsVst3 = listsVst3 || name.find(L"pendrel-listed") == 0;
    }
    EXPECT_TRUE(listsVst3);
    EXPECT_FALSE(seen.readOnlyShown);
    // The host may let go of the effect while its message loop runs inside the
    // dialog: the click holds a reference of its own until it returns.
    EXPECT_EQ(seen.effectCountDuring, countBefore + 1);
    EXPECT_EQ(effectCount(), countBefore);
}

TEST_F(BrowseDialog, ConfirmingAFileThatIsNoModuleShowsTheLoadersErrorAndTheEmptyPanel) {
    const std::wstring notAPlugin = tempFile(L"pendrel-not-a-plugin.txt", "plain text\n");
    // The dialog browses elsewhere; the process's current directory must stay.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(SetCurrentDirectoryW(system));
    const std::wstring before = currentDirectory();

    const Seen seen = browse(Answer::confirm, notAPlugin);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.closedByAnswer);
    EXPECT_EQ(seen.strays, std::vector<std::wstring>{});
    EXPECT_EQ(status()->text(), "Selected file is not a dll!");
    EXPECT_EQ(status()->textColor(), kRed);
    EXPECT_EQ(host.editorHost().lastWidth(), 480);
    EXPECT_EQ(host.editorHost().lastHeight(), 42);
    EXPECT_EQ(inside(effect()).plugin(), nullptr);
    // A failed load forgets the path, so no saved state names the file.
    EXPECT_EQ(inside(effect()).modulePath()[0], L'\0');
    EXPECT_EQ(currentDirectory(), before);
}

TEST_F(BrowseDialog, CancellingWithNothingLoadedChangesNothing) {
    const int textsBefore = status()->setTextCount();
    const Seen seen = browse(Answer::cancel);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.closedByAnswer);
    EXPECT_EQ(inside(effect()).plugin(), nullptr);
    EXPECT_EQ(inside(effect()).modulePath()[0], L'\0');
    EXPECT_EQ(status()->setTextCount(), textsBefore);
    EXPECT_EQ(host.calls("editorHost."), Calls{});
}

// A click that is neither the Browse nor the Presets button's returns at once
// and shows nothing. The driver stands by all the same, so a dialog shown by
// mistake is closed.
TEST_F(BrowseDialog, ClicksOfOtherButtonsOpenNoDialog) {
    const int browseId = button()->id();
    FakeControl* presets = host.editorHost().controls()[1];
    ASSERT_EQ(presets->kind(), FakeControl::Kind::button);
    ASSERT_NE(presets->id(), browseId);
    for (int other : {presets->id() + 1, browseId - 1, 0, -1}) {
        SCOPED_TRACE(other);
        host.clearCalls();
        Seen seen;
        {
            DialogDriver driver(Answer::cancel, {}, *object.get());
            pendrel::test::abi::onClick(button()->listener(), other);
            seen = driver.finish();
        }
        EXPECT_FALSE(seen.found);
        EXPECT_EQ(seen.strays, std::vector<std::wstring>{});
        EXPECT_EQ(host.calls(), (Calls{button()->name() + ".getId", presets->name() + ".getId"}));
    }
}

// With the panel closed there is no Browse button whose click it could be.
TEST_F(BrowseDialog, ClickAfterClosingIsIgnored) {
    const int browseId = button()->id();
    effect().closeEditor();
    host.clearCalls();
    Seen seen;
    {
        DialogDriver driver(Answer::cancel, {}, *object.get());
        effect().onClick(browseId);
        seen = driver.finish();
    }
    EXPECT_FALSE(seen.found);
    EXPECT_EQ(host.calls(), Calls{});
}

// ---- real plug-ins

struct EmbedCase {
    const char* name;
    const char* askedOnAttach; // the fixture view asks the frame for this size when attached
    int width;
    int height;
};

// The panel was opened with nothing loaded: the plug-in chosen in the dialog
// goes into the container that is already there, and later resizes of its
// view reach that same container.
TEST_F(BrowseDialog, ConfirmedPluginIsEmbeddedInTheExistingContainer) {
    const EmbedCase cases[] = {
        {"view keeps its size", nullptr, 640, 480},
        {"view asks the frame while attaching", "720,360", 720, 360},
    };
    for (const EmbedCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.askedOnAttach != nullptr) {
            journal::setSetting("view.requestResize", c.askedOnAttach);
        }
        const HWND container = inside(effect()).containerWindow();
        ASSERT_TRUE(IsWindow(container));
        ASSERT_EQ(GetWindow(container, GW_CHILD), nullptr);
        host.clearCalls();

        const std::wstring path = pendrel_test::fixturePath("normal");
        const Seen seen = browse(Answer::confirm, path);
        ASSERT_TRUE(seen.found);
        EXPECT_TRUE(seen.closedByAnswer);
        EXPECT_EQ(seen.strays, std::vector<std::wstring>{});

        pendrel::VST3Plugin* loaded = inside(effect()).plugin();
        ASSERT_NE(loaded, nullptr) << inside(effect()).statusText();
        EXPECT_TRUE(sameText(inside(effect()).modulePath(), path));
        EXPECT_EQ(status()->text(), "Fixture normal plugin loaded!");
        EXPECT_EQ(status()->textColor(), kGreen);
        // The same container, sized to the view and still below the bar.
        EXPECT_EQ(inside(effect()).containerWindow(), container);
        EXPECT_EQ(inside(effect()).plugFrame().containerWindow, container);
        ASSERT_TRUE(IsWindow(container));
        const RECT where = placement(container);
        EXPECT_EQ(where.left, 0);
        EXPECT_EQ(where.top, 43);
        EXPECT_EQ(clientSize(container).cx, c.width);
        EXPECT_EQ(clientSize(container).cy, c.height);
        const std::vector<HWND> children = childrenOf(container);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(classOf(children[0]), kFixtureEditorClass);
        EXPECT_TRUE(inside(*loaded).viewAttached());
        EXPECT_EQ(host.editorHost().lastWidth(), c.width);
        EXPECT_EQ(host.editorHost().lastHeight(), c.height + 43);

        // Later the editor grows, asking the frame as a view does.
        host.clearCalls();
        Steinberg::ViewRect larger(0, 0, 800, 600);
        EXPECT_EQ(inside(effect()).plugFrame().resizeView(inside(*loaded).view(), &larger),
                  Steinberg::kResultOk);
        EXPECT_EQ(host.calls("editorHost.resizeEditor"),
                  Calls{"editorHost.resizeEditor 0 800 643"});
        EXPECT_EQ(inside(effect()).containerWindow(), container);
        EXPECT_EQ(clientSize(container).cx, 800);
        EXPECT_EQ(clientSize(container).cy, 600);
        EXPECT_EQ(placement(container).top, 43);
        EXPECT_EQ(clientSize(children[0]).cx, 800) << "the view was not told its new size";

        // Back to the empty panel for the next case.
        effect().shutdown();
        effect().closeEditor();
        journal::clearSettings();
        effect().openEditor(parent);
    }
}

TEST_F(BrowseDialog, ConfirmedPluginReplacesTheLoadedOne) {
    wcscpy_s(inside(effect()).modulePath(), pendrel_test::fixturePath("normal").c_str());
    effect().loadPlugin(true);
    const HWND container = inside(effect()).containerWindow();
    const std::vector<HWND> before = childrenOf(container);
    ASSERT_EQ(before.size(), 1u);
    journal::clear();

    const Seen seen = browse(Answer::confirm, pendrel_test::fixturePath("single_object"));
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.closedByAnswer);
    ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
    EXPECT_EQ(std::string(inside(effect()).plugin()->name()), "Fixture single_object");
    EXPECT_EQ(status()->text(), "Fixture single_object plugin loaded!");
    EXPECT_EQ(status()->textColor(), kGreen);
    // The old editor went with its plug-in; the new one is the only child.
    EXPECT_EQ(journal::countOf("view.removed"), 1) << journal::dump();
    EXPECT_FALSE(IsWindow(before[0]));
    const std::vector<HWND> after = childrenOf(container);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(classOf(after[0]), kFixtureEditorClass);
    EXPECT_EQ(clientSize(container).cx, 640);
    EXPECT_EQ(clientSize(container).cy, 480);
}

// Cancelling keeps the plug-in, its editor and its path, so a state saved
// afterwards still names it.
TEST_F(BrowseDialog, CancellingKeepsTheLoadedPluginAndItsEditor) {
    wcscpy_s(inside(effect()).modulePath(), pendrel_test::fixturePath("normal").c_str());
    effect().loadPlugin(true);
    pendrel::VST3Plugin* loaded = inside(effect()).plugin();
    ASSERT_NE(loaded, nullptr);
    const Steinberg::IPlugView* view = inside(*loaded).view().get();
    ASSERT_NE(view, nullptr);
    const std::wstring path = inside(effect()).modulePath();
    const HWND container = inside(effect()).containerWindow();
    const HWND editor = GetWindow(container, GW_CHILD);
    const std::string text = status()->text();
    const int texts = status()->setTextCount();
    host.clearCalls();
    journal::clear();

    const Seen seen = browse(Answer::cancel);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.closedByAnswer);
    EXPECT_EQ(inside(effect()).plugin(), loaded);
    EXPECT_EQ(inside(*loaded).view().get(), view);
    EXPECT_TRUE(inside(*loaded).viewAttached());
    EXPECT_EQ(std::wstring(inside(effect()).modulePath()), path);
    EXPECT_EQ(inside(effect()).containerWindow(), container);
    EXPECT_EQ(GetWindow(container, GW_CHILD), editor);
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(status()->text(), text);
    EXPECT_EQ(status()->setTextCount(), texts);
    EXPECT_EQ(host.calls("editorHost."), Calls{});
    EXPECT_EQ(journal::lines(), std::vector<std::string>{});
}

// ---- a module with several effects

// Browse offers the module's effects in a menu; the one chosen is loaded, the
// chunk names it, and a restore into a new effect finds it again. Escape
// changes nothing.
TEST_F(BrowseDialog, SeveralEffectsInAModuleAreOfferedInAMenu) {
    const std::wstring path = pendrel_test::fixturePath("three_effects");
    const std::vector<std::wstring> offered{L"Fixture three_effects A", L"Fixture three_effects B",
                                            L"Fixture three_effects C"};

    const Seen dismissed = browse(Answer::confirm, path, {VK_ESCAPE});
    EXPECT_EQ(dismissed.menu, offered);
    EXPECT_EQ(inside(effect()).plugin(), nullptr) << "a dismissed menu loaded something";
    EXPECT_EQ(journal::countOf("component.create"), 0) << journal::dump();

    const Seen chosen = browse(Answer::confirm, path, {VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_EQ(chosen.menu, offered);
    ASSERT_NE(inside(effect()).plugin(), nullptr) << journal::dump();
    EXPECT_STREQ(inside(effect()).plugin()->name(), "Fixture three_effects B");
    EXPECT_EQ(journal::matching("component.class "),
              std::vector<std::string>{"component.class name=Fixture three_effects B"});

    void* data = nullptr;
    const int size = effect().getStateChunk(&data);
    ASSERT_GT(size, 1300);
    EXPECT_STREQ(static_cast<const char*>(data) + 1040, "Fixture three_effects B");
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    FakeHost otherHost;
    ScopedRef<pendrel::RAudioEffect> other{PendrelPlugin::create()};
    ASSERT_EQ(other->init(GetModuleHandleW(nullptr), 9980, otherHost.as<pendrel::RHost>()), 1);
    journal::clear();
    other->setStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    auto* restored = inside(*static_cast<PendrelPlugin*>(other.get())).plugin();
    ASSERT_NE(restored, nullptr) << journal::dump();
    EXPECT_STREQ(restored->name(), "Fixture three_effects B");
    EXPECT_EQ(journal::matching("component.class "),
              std::vector<std::string>{"component.class name=Fixture three_effects B"});
}

// A module that runs in a worker is listed by one too: the menu is the same,
// the class picked loads there, and none of the module's code (not even its
// InitDll) ran in this process.
TEST_F(BrowseDialog, AModuleRunSeparatelyIsListedByAWorker) {
    const pendrel::test::PlaceVariable separate(L"all");
    const std::wstring path = pendrel_test::fixturePath("three_effects");
    journal::clear();
    const Seen chosen = browse(Answer::confirm, path, {VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_EQ(chosen.menu,
              (std::vector<std::wstring>{L"Fixture three_effects A", L"Fixture three_effects B",
                                         L"Fixture three_effects C"}));
    ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
    EXPECT_STREQ(inside(effect()).plugin()->name(), "Fixture three_effects B");
    EXPECT_EQ(inside(effect()).plugin()->place(), pendrel::PluginPlace::separateProcess);
    EXPECT_TRUE(journal::lines().empty()) << journal::dump();
}

// Effects first, then the instruments apart and marked; the class loaded now
// has its mark when the same file is browsed again. An instrument chosen
// loads and says it gets no notes.
TEST_F(BrowseDialog, InstrumentsComeAfterTheEffectsAndTheLoadedClassIsChecked) {
    struct Row {
        const char* fixture;
        std::vector<WPARAM> keys; // to the class loaded
        std::vector<std::wstring> offered;
        std::vector<std::wstring> offeredAgain; // with the loaded one checked
        std::wstring loaded;
        bool instrument;
    };
    std::wstring euros;
    for (int i = 0; i < 42; ++i) {
        euros += L"\u20AC";
    }
    const std::wstring unicodeA = L"Fixture unicode_names \u00DCn\u00EFc\u00F6d\u00E9";
    const std::wstring unicodeL = L"Fixture unicode_names " + euros;
    const Row rows[] = {
        {"with_instrument",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         {L"Fixture with_instrument A", L"Fixture with_instrument B", L"-",
          L"Fixture with_instrument S (instrument)"},
         {L"Fixture with_instrument A", L"Fixture with_instrument B", L"-",
          L"[x] Fixture with_instrument S (instrument)"},
         L"Fixture with_instrument S",
         true},
        {"with_instrument",
         {VK_DOWN, VK_DOWN, VK_RETURN},
         {L"Fixture with_instrument A", L"Fixture with_instrument B", L"-",
          L"[x] Fixture with_instrument S (instrument)"},
         {L"Fixture with_instrument A", L"[x] Fixture with_instrument B", L"-",
          L"Fixture with_instrument S (instrument)"},
         L"Fixture with_instrument B",
         false},
        {"unicode_names",
         {VK_DOWN, VK_RETURN},
         {unicodeA, L"-", unicodeL + L" (instrument)"},
         {L"[x] " + unicodeA, L"-", unicodeL + L" (instrument)"},
         unicodeA,
         false},
        // "Fx", "Instrument", "Fx|Instrument", "Spatial|Fx|Up-Downmix|Instrument",
        // "Instrument|Synth": only those without "Fx" are instruments.
        {"subcategory_kinds",
         {VK_DOWN, VK_DOWN, VK_RETURN},
         {L"Fixture subcategory_kinds F", L"Fixture subcategory_kinds E",
          L"Fixture subcategory_kinds U", L"-", L"Fixture subcategory_kinds I (instrument)",
          L"Fixture subcategory_kinds S (instrument)"},
         {L"Fixture subcategory_kinds F", L"[x] Fixture subcategory_kinds E",
          L"Fixture subcategory_kinds U", L"-", L"Fixture subcategory_kinds I (instrument)",
          L"Fixture subcategory_kinds S (instrument)"},
         L"Fixture subcategory_kinds E",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loaded);
        const std::wstring path = pendrel_test::fixturePath(row.fixture);
        const Seen chosen = browse(Answer::confirm, path, row.keys);
        EXPECT_EQ(chosen.menu, row.offered);
        ASSERT_NE(inside(effect()).plugin(), nullptr) << journal::dump();
        const std::string name = inside(effect()).plugin()->name();
        EXPECT_EQ(pendrel::wideFromUtf8(name), row.loaded);
        EXPECT_EQ(status()->text(), name + (row.instrument ? " is an instrument: it gets no notes!"
                                                           : " plugin loaded!"));
        EXPECT_EQ(status()->textColor(), row.instrument ? kRed : kGreen);

        const Seen again = browse(Answer::confirm, path, {VK_ESCAPE});
        EXPECT_EQ(again.menu, row.offeredAgain);
        ASSERT_NE(inside(effect()).plugin(), nullptr);
        EXPECT_EQ(inside(effect()).plugin()->name(), name) << "a dismissed menu changed the class";
    }
}

// A module with a single effect loads it at once, as before: no menu.
TEST_F(BrowseDialog, OneEffectInAModuleLoadsWithoutAMenu) {
    const Seen seen = browse(Answer::confirm, pendrel_test::fixturePath("normal"));
    EXPECT_TRUE(seen.menu.empty());
    ASSERT_NE(inside(effect()).plugin(), nullptr) << journal::dump();
    EXPECT_STREQ(inside(effect()).plugin()->name(), "Fixture normal");
}

} // namespace
