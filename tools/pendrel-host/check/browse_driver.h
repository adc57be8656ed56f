// A second thread that answers what a click of the effect's Browse button
// shows, as a user would: its menu of installed plug-ins gets "Browse for a
// file...", the open-file dialog then gets the module's path, and the
// menu of the module's effects, when one comes, gets the keys given. Every wait
// is bounded, and whatever it cannot answer it dismisses, so the modal click
// on the window thread always returns.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace host {

struct BrowseSeen {
    bool dialog = false;              // the dialog came and took the path
    bool menu = false;                // the menu of effects came
    std::vector<std::string> items;   // its entries, UTF-8
    std::vector<std::wstring> strays; // titles of other dialogs that had to be cancelled
};

class BrowseDriver {
public:
    // Made on the thread that will click (the dialog and the menu are its own).
    BrowseDriver(std::wstring modulePath, std::vector<WPARAM> menuKeys);
    ~BrowseDriver() { finish(); }
    BrowseDriver(const BrowseDriver&) = delete;
    BrowseDriver& operator=(const BrowseDriver&) = delete;

    // Once the click has returned.
    const BrowseSeen& finish();

private:
    void run();
    bool chooseFileEntry();
    void answerMenu();
    void dismissDialogs();

    const std::wstring path;
    const std::vector<WPARAM> keys;
    const DWORD clickingThread;
    std::atomic<bool> clickReturned{false};
    BrowseSeen seen;
    std::thread worker;
};

} // namespace host
