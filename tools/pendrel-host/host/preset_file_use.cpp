/*
 * Clicks the effect's Presets button on the calling thread while a second thread answers the menu
 * and dialogs that the click raises. useThroughEffect starts a PresetDriver, makes the modal
 * click, joins the driver and then compares the effect's status with the one from before. The
 * threads share two things: clickReturned, which ends the driver's waits early, and the problem
 * text, read only after the join. A driver problem takes precedence over the status.
 */
#include "host/preset_file_use.h"

#include "formats/file_io.h"
#include "host/host_controls.h"
#include "host/window_search.h"

#include <atomic>
#include <thread>
#include <vector>

namespace host {

namespace {

constexpr auto kShowBound = std::chrono::seconds(30);
constexpr auto kCloseBound = std::chrono::seconds(20);
constexpr int kFileNameControl = 0x47c;

// Answers the menu with `entry`, then the dialog titled `title` with `path`;
// a question whether to replace the file gets yes. Whatever it cannot answer
// it dismisses, so the modal click always returns.
class PresetDriver {
public:
    // Must be constructed on the thread that will click, since its id is how the worker finds the
    // dialogs.
    PresetDriver(std::string menuEntry, std::wstring dialogTitle, std::wstring file)
        : entry(std::move(menuEntry)), title(std::move(dialogTitle)), path(std::move(file)),
          clickingThread(GetCurrentThreadId()), worker([this] { run(); }) {}
    ~PresetDriver() { finish(); }
    PresetDriver(const PresetDriver&) = delete;
    PresetDriver& operator=(const PresetDriver&) = delete;

    // Once the click has returned: empty, or what went wrong.
    std::string finish() {
        // Set before the join, so a worker still waiting for a menu or dialog stops instead of
        // using up its time bound. A second call, from the destructor, finds nothing to join.
        clickReturned = true;
        if (worker.joinable()) {
            worker.join();
        }
        return problem;
    }

private:
    // The file name control tells the file dialog from a message box with the same title.
    HWND dialog() const {
        for (HWND shown : dialogsOf(clickingThread)) {
            if (windowText(shown) == title && IsWindowVisible(shown) &&
                GetDlgItem(shown, kFileNameControl) != nullptr) {
                return shown;
            }
        }
        return nullptr;
    }

    void run() {
        HWND menu = nullptr;
        waitFor(kShowBound, [&] { return (menu = shownMenu()) != nullptr || clickReturned; });
        if (menu == nullptr) {
            problem = "no menu came up under the Presets button";
            return;
        }
        // The keyboard passes over separators: count the entries before ours.
        const std::vector<std::string> items = menuItems(menu);
        int position = -1;
        int selectable = 0;
        for (const std::string& item : items) {
            if (item == entry) {
                position = selectable;
                break;
            }
            // Separators come as empty texts and do not count: in "A", "", "B" the entry "B" has
            // position 1.
            selectable += item.empty() ? 0 : 1;
        }
        if (position < 0) {
            problem = "the Presets menu has no \"" + entry + "\"";
            closeMenu(menu, clickReturned);
            return;
        }
        // One key more than the position, as the first Down selects the first entry: position 1
        // takes two.
        for (int down = 0; down <= position; ++down) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);

        HWND shown = nullptr;
        waitFor(kShowBound, [&] { return (shown = dialog()) != nullptr || clickReturned; });
        if (shown == nullptr) {
            problem = "no \"" + toUtf8(title) + "\" dialog came up";
            dismissAll();
            return;
        }
        // Sent, not posted: the path is in place before the click, and its pointer is needed only
        // until the call returns.
        SendMessageW(GetDlgItem(shown, kFileNameControl), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(path.c_str()));
        // Posted: a message box the click raises would block a sent one.
        PostMessageW(GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
        const bool closed = waitFor(kCloseBound, [&] {
            for (HWND other : dialogsOf(clickingThread)) {
                if (other != shown && IsWindowVisible(other)) {
                    // "... already exists. Do you want to replace it?"
                    PostMessageW(other, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
                }
            }
            return !IsWindow(shown) || clickReturned;
        });
        if (!closed) {
            problem = "the \"" + toUtf8(title) + "\" dialog did not take the path";
            dismissAll();
        }
    }

    // Cancels every dialog of the clicking thread until none is left.
    void dismissAll() {
        // Repeated, because closing one dialog can leave or bring up another.
        waitFor(kCloseBound, [&] {
            const std::vector<HWND> open = dialogsOf(clickingThread);
            for (HWND window : open) {
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            return open.empty() || clickReturned;
        });
    }

    const std::string entry;
    const std::wstring title;
    const std::wstring path;
    const DWORD clickingThread;
    std::atomic<bool> clickReturned{false};
    std::string problem;
    // Declared last, since members are initialised in declaration order and run reads the others
    // as soon as the thread starts.
    std::thread worker;
};

PresetOutcome useThroughEffect(Session& session, const char* entry, const wchar_t* title,
                               const std::wstring& path, const char* told) {
    PresetOutcome outcome;
    ControlWindow* button = controlByText(session.window().effectArea(), L"Presets");
    if (button == nullptr) {
        outcome.text = "no Presets button in the effect's panel";
        return outcome;
    }
    // Taken before the click, so an old status is not mistaken for the answer even if its text
    // would fit.
    const int before = session.status().serial;
    std::string problem;
    {
        // The driver has to run before the click, which blocks this thread until someone answers.
        PresetDriver driver(entry, title, path);
        button->clicked(); // modal: returns once the menu and the dialog are answered
        problem = driver.finish();
    }
    session.pumpMessages();
    const Status status = session.status();
    if (!problem.empty()) {
        outcome.text = problem;
    } else if (status.serial == before) {
        outcome.text = "the effect said nothing";
    } else {
        outcome.text = status.text;
        // rfind from position 0 is a prefix test: the text must begin with `told`, and the status
        // must be no error.
        outcome.done = !status.isError() && status.text.rfind(told, 0) == 0;
    }
    return outcome;
}

} // namespace

PresetOutcome loadPresetThroughEffect(Session& session, const std::wstring& path) {
    return useThroughEffect(session, "Load preset file...", L"Load VST3 Preset", path, "Preset ");
}

PresetOutcome savePresetThroughEffect(Session& session, const std::wstring& path) {
    return useThroughEffect(session, "Save preset file...", L"Save VST3 Preset", path,
                            "Preset saved");
}

} // namespace host
