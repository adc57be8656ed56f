// The Browse button's menu of installed plug-ins: laid out from what the
// catalogue knows and answered from a second thread with the keyboard, as the
// menu of a module's effects is; then, in an effect, an installed plug-in
// picked from it while a scan still hangs, loaded as the dialog and the menu
// of effects load it, and on top of the menu from then on.
#include "effect/editor/browse_menu.h"
#include "effect/pendrel_plugin.h"

#include "base/utf.h"
#include "contract/scoped_ref.h"
#include "vst3/catalogue/catalogue_service.h"

#include "effect_probe.h"
#include "fake_host.h"
#include "fixture_journal.h"
#include "fixture_tree.h"
#include "lock_waiter.h"
#include "test_window.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using catalogue::CatalogueView;
using catalogue::Plugin;
using catalogue::RecentPlugin;

// Polls up to 10000 times with a one-millisecond sleep between, so it gives up after ten seconds
// or more and returns null. A caller on the second thread must then end the menu some other way,
// or the thread that asked for the menu could stay blocked in it.
HWND waitForMenu() {
    for (int polls = 0; polls < 10000; ++polls) {
        if (HWND found = shownPopupMenu()) {
            return found;
        }
        Sleep(1);
    }
    return nullptr;
}

// Each item: "-" for a separator, "[x] " before a checked one, "(grey) "
// before a greyed one, " >" after one that opens a submenu.
std::vector<std::wstring> itemsOf(HMENU menu) {
    // A null menu gives an empty list, so a missing submenu shows up as a failed comparison and
    // not as a crash.
    std::vector<std::wstring> items;
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[200] = {};
        // Made afresh for each item because GetMenuItemInfoW writes the text's length back into
        // cch; a reused structure would offer the next item too small a buffer.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 200;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        // A separator has no text or state worth reporting, so it is listed before the prefixes
        // are built.
        if ((info.fType & MFT_SEPARATOR) != 0) {
            items.emplace_back(L"-");
            continue;
        }
        // The prefixes have a fixed order, check mark before grey, and the submenu arrow comes
        // last: a checked, greyed item would read "[x] (grey) name".
        std::wstring item = (info.fState & MFS_CHECKED) != 0 ? L"[x] " : L"";
        item += (info.fState & MFS_GRAYED) != 0 ? L"(grey) " : L"";
        item += text;
        item += info.hSubMenu != nullptr ? L" >" : L"";
        items.push_back(item);
    }
    return items;
}

HMENU menuOf(HWND window) {
    return reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
}

// The submenu of the item whose text starts `text`, or null.
HMENU submenuOf(HMENU menu, const std::wstring& text) {
    for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
        wchar_t item[200] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), item, 200, MF_BYPOSITION);
        // The whole text has to match, without the " >" that itemsOf adds: "Acme" finds the item
        // listed as "Acme >".
        if (std::wstring(item) == text) {
            return GetSubMenu(menu, i);
        }
    }
    return nullptr;
}

// The module path is derived from the name: "Delay" becomes C:\VST3\Delay.vst3. The paths of the
// recent plug-ins and of the loaded module in the test below have to agree with this form, apart
// from case.
Plugin plugin(const char* vendor, const char* name, bool instrument, const char* id) {
    Plugin made;
    made.info.vendor = vendor;
    made.info.name = name;
    made.info.instrument = instrument;
    made.info.classId = id;
    made.module = L"C:\\VST3\\" + wideFromUtf8(name) + L".vst3";
    return made;
}

const char kDelayId[] = "00000000000000000000000000000001";
const char kSynthId[] = "00000000000000000000000000000002";
const char kChorusId[] = "00000000000000000000000000000003";
const char kVerbId[] = "00000000000000000000000000000004";

// One way of answering the menu. `plugin` is an index into the catalogue's plug-in list, not a
// place in the menu, and is compared only when `kind` is Kind::plugin; the other rows just fill it
// with 0.
struct MenuCase {
    const char* name;
    std::vector<WPARAM> keys;
    BrowseChoice::Kind kind;
    size_t plugin;
};

// The catalogue order is Delay 0, Synth 1, Chorus 2, Verb 3, deliberately unlike the order shown,
// so an answer that gave a menu position instead of a catalogue index would fail.
TEST(BrowseMenu, ShowsTheCatalogueByVendorWithTheRecentOnTopAndAnswersTheKeyboard) {
    CatalogueView view;
    view.catalogue.plugins = {
        plugin("Acme", "Delay", false, kDelayId), plugin("Acme", "Synth", true, kSynthId),
        plugin("Acme", "Chorus", false, kChorusId), plugin("beta", "Verb", false, kVerbId)};
    view.catalogue.failed = {{L"C:\\VST3\\Bad.vst3", "it crashed while it was scanned"}};
    view.running = true;
    view.left = 2;
    // Verb's path differs from the catalogue's only in case and is still offered. Delay has a
    // known id but a path in another folder, so it must not appear on top: id and path both have
    // to match.
    const std::vector<RecentPlugin> recent{{kVerbId, L"c:\\vst3\\VERB.vst3"},
                                           {kSynthId, L"C:\\VST3\\Synth.vst3"},
                                           {kDelayId, L"C:\\Elsewhere\\Delay.vst3"}};
    const std::vector<std::wstring> top{L"Verb",
                                        L"Synth (instrument)",
                                        L"-",
                                        L"Acme >",
                                        L"beta >",
                                        L"(grey) Bad.vst3: it crashed while it was scanned",
                                        L"(grey) Scanning... (2 left)",
                                        L"-",
                                        L"Browse for a file...",
                                        L"Rescan plug-ins"};
    const std::vector<std::wstring> acme{L"[x] Chorus", L"Delay", L"-", L"Synth (instrument)"};
    // Down three times passes Verb and Synth, skips the separator and reaches Acme; Right opens
    // its submenu with the first item, Chorus, selected. Return there gives index 2, while two
    // more Downs pass Delay and the separator to Synth, index 1.
    const std::vector<WPARAM> toAcme{VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT};
    // Takes the first keys by value, so `toAcme` stays unchanged for the next row that extends it.
    auto then = [](std::vector<WPARAM> first, std::vector<WPARAM> more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    // Up from a menu with nothing selected starts at the bottom, so one Up is the rescan and two
    // are the file dialog. Five Downs reach the greyed Bad.vst3 by way of Verb, Synth, Acme and
    // beta; the Escape after Return is there to close the menu should it still be open.
    const MenuCase cases[] = {
        {"the newest recent", {VK_DOWN, VK_RETURN}, BrowseChoice::Kind::plugin, 3},
        {"the next recent", {VK_DOWN, VK_DOWN, VK_RETURN}, BrowseChoice::Kind::plugin, 1},
        {"a vendor's first", then(toAcme, {VK_RETURN}), BrowseChoice::Kind::plugin, 2},
        {"past the separator to its instrument", then(toAcme, {VK_DOWN, VK_DOWN, VK_RETURN}),
         BrowseChoice::Kind::plugin, 1},
        {"the file dialog", {VK_UP, VK_UP, VK_RETURN}, BrowseChoice::Kind::file, 0},
        {"a rescan", {VK_UP, VK_RETURN}, BrowseChoice::Kind::rescan, 0},
        {"a failed module is no choice",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE},
         BrowseChoice::Kind::none,
         0},
        {"escape", {VK_ESCAPE}, BrowseChoice::Kind::none, 0},
    };
    const HWND owner = programParentWindow();
    Watchdog dog(60000, "the Browse menu answered from a second thread");
    for (const MenuCase& given : cases) {
        SCOPED_TRACE(given.name);
        std::vector<std::wstring> shown;
        std::vector<std::wstring> vendor;
        // The worker has to be started before the menu is asked for, because that call holds this
        // thread until the menu is answered.
        Worker user([&] {
            const HWND menu = waitForMenu();
            if (menu == nullptr) {
                // With no menu window to send keys to, cancelling through the owner releases a
                // menu loop that may still be running there.
                PostMessageW(owner, WM_CANCELMODE, 0, 0);
                return;
            }
            // Both lists are read before any key is posted: a key may close the menu, and its
            // handles would then no longer be good to read.
            shown = itemsOf(menuOf(menu));
            vendor = itemsOf(submenuOf(menuOf(menu), L"Acme"));
            for (WPARAM key : given.keys) {
                PostMessageW(menu, WM_KEYDOWN, key, 0);
            }
        });
        // The loaded module's path is given in another case than the catalogue's, and Chorus must
        // still get its check mark.
        const BrowseChoice choice = chooseFromBrowseMenu(owner, POINT{10, 43}, view, recent,
                                                         L"C:\\VST3\\CHORUS.vst3", "Chorus");
        // `shown` and `vendor` are written by the worker without a lock, so they may be read only
        // after this join.
        user.join();
        EXPECT_EQ(shown, top);
        EXPECT_EQ(vendor, acme);
        EXPECT_EQ(choice.kind, given.kind);
        if (given.kind == BrowseChoice::Kind::plugin) {
            EXPECT_EQ(choice.plugin, given.plugin);
        }
    }
}

// An empty view also has to leave out the separators, since there is nothing above the two fixed
// items to divide from them.
TEST(BrowseMenu, WithNothingKnownOnlyTheDialogAndTheRescanAreOffered) {
    const HWND owner = programParentWindow();
    Watchdog dog(30000, "the empty Browse menu");
    std::vector<std::wstring> shown;
    Worker user([&] {
        const HWND menu = waitForMenu();
        if (menu != nullptr) {
            shown = itemsOf(menuOf(menu));
        }
        // One call covers both outcomes: Escape to the menu when it appeared, else WM_CANCELMODE
        // to the owner, which makes no use of the key passed along.
        PostMessageW(menu != nullptr ? menu : owner, menu != nullptr ? WM_KEYDOWN : WM_CANCELMODE,
                     VK_ESCAPE, 0);
    });
    const BrowseChoice choice =
        chooseFromBrowseMenu(owner, POINT{0, 43}, CatalogueView{}, {}, L"", "");
    user.join();
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Browse for a file...", L"Rescan plug-ins"}));
    EXPECT_EQ(choice.kind, BrowseChoice::Kind::none);
}

// ---- in an effect, with the catalogue of a tree of its own

const char* const kThreeEffectIds[] = {"5046D0112A6B4C119E3C001100C0FFEE",
                                       "5046D0122A6B4C119E3C001200C0FFEE",
                                       "5046D0132A6B4C119E3C001300C0FFEE"};

// Gives each test an effect with an open editor and a folder tree holding four modules: a bundle
// of three classes, a plain module, one that crashes on load and one that hangs. The tree is
// declared first and so is destroyed last, after the host and the effect that use it.
class BrowseInstalled : public testing::Test {
protected:
    void SetUp() override {
        // The module's own file names its classes otherwise than its factory
        // does: a pick finds its class by id.
        const std::wstring top = tree.folder(L"vst3");
        const std::wstring bundle = makeBundle(top, L"a_info", "three_effects");
        writeText(bundle + L"\\Contents\\Resources\\moduleinfo.json",
                  moduleInfoJson("Vendor One", {{kThreeEffectIds[0], "Info A"},
                                                {kThreeEffectIds[1], "Info B"},
                                                {kThreeEffectIds[2], "Info C"}}));
        // The binary inside the bundle, not the bundle folder, is what the effect's path and its
        // chunk are later compared with.
        module = bundle + L"\\Contents\\x86_64-win\\a_info.vst3";
        copyFixture("normal", top + L"\\b_single.vst3");
        copyFixture("load_crashes", top + L"\\c_crashes.vst3");
        copyFixture("initdll_hangs", top + L"\\d_hangs.vst3");
        // Both variables are set before the effect is initialised and its editor opened, so that
        // the catalogue works on this tree and a cache of its own.
        SetEnvironmentVariableW(L"PENDREL_VST3_PATH", top.c_str());
        SetEnvironmentVariableW(L"PENDREL_CACHE_DIR", tree.folder(L"cache").c_str());
        ASSERT_TRUE(pendrel_test::journal::exported());
        ASSERT_EQ(effect().init(GetModuleHandleW(nullptr), 9980, host.as<RHost>()), 1);
        host.editorHost().setOwnerWindow(parent);
        effect().openEditor(parent);
    }
    void TearDown() override {
        // SetUp can stop at a failed assertion before it opens the editor, and TearDown still runs
        // then, hence the check.
        if (inside(effect()).editorOpen()) {
            effect().closeEditor();
        }
        // The effect is released while the variables still point at the tree; only then are they
        // removed from the process for later tests.
        object.reset();
        SetEnvironmentVariableW(L"PENDREL_VST3_PATH", nullptr);
        SetEnvironmentVariableW(L"PENDREL_CACHE_DIR", nullptr);
    }

    PendrelPlugin& effect() { return *static_cast<PendrelPlugin*>(object.get()); }
    FakeControl* browseButton() {
        // Takes the first button in the host's list of controls, so a button made ahead of Browse
        // would be clicked instead. Null if there is none.
        for (FakeControl* made : host.editorHost().controls()) {
            if (made->kind() == FakeControl::Kind::button) {
                return made;
            }
        }
        return nullptr;
    }

    // The user clicks Browse; a second thread reads the menu and answers it.
    std::vector<std::wstring> browse(const std::vector<WPARAM>& keys,
                                     std::vector<std::wstring>* vendor = nullptr) {
        std::vector<std::wstring> shown;
        // Started before the click, which shows the menu on this thread. If no menu appears, the
        // worker cancels through the parent window and the returned list stays empty.
        Worker user([&] {
            const HWND menu = waitForMenu();
            if (menu == nullptr) {
                PostMessageW(parent, WM_CANCELMODE, 0, 0);
                return;
            }
            shown = itemsOf(menuOf(menu));
            // The submenu is read through its handle before the keys are posted, so it need not
            // have been opened on screen.
            if (vendor != nullptr) {
                *vendor = itemsOf(submenuOf(menuOf(menu), L"Vendor One"));
            }
            for (WPARAM key : keys) {
                PostMessageW(menu, WM_KEYDOWN, key, 0);
            }
        });
        browseButton()->click();
        user.join();
        return shown;
    }

    TempFolder tree{L"browse-installed"};
    std::wstring module;
    FakeHost host;
    ScopedRef<RAudioEffect> object{PendrelPlugin::create()};
    const HWND parent = programParentWindow();
};

// Only what this test installed: the machine's own folders may hold more.
std::vector<std::wstring> ours(const std::vector<std::wstring>& items) {
    // Separators are dropped too, as they match none of the texts below; the expected list in the
    // test therefore has none.
    std::vector<std::wstring> kept;
    for (const std::wstring& item : items) {
        if (item.find(L"Vendor One") != std::wstring::npos ||
            item.find(L"Pendrel Test Fixtures") != std::wstring::npos ||
            item.find(L"c_crashes") != std::wstring::npos ||
            item.find(L"Scanning") != std::wstring::npos ||
            item.find(L"Info") != std::wstring::npos || item == L"Browse for a file..." ||
            item == L"Rescan plug-ins") {
            kept.push_back(item);
        }
    }
    return kept;
}

TEST_F(BrowseInstalled, AnInstalledPluginIsPickedWhileAScanStillHangs) {
    // Leaves room for the polling below, at least 60 seconds if it runs to its end (6000 times 10
    // ms), and for the menus after it.
    Watchdog dog(90000, "a pick from the catalogue while a scan hangs");
    // The crashing module failed twice; the hanging one is still being scanned.
    catalogue::CatalogueService& installed = catalogue::CatalogueService::shared();
    bool settled = false;
    for (int polls = 0; polls < 6000 && !settled; ++polls) {
        const CatalogueView view = installed.view();
        bool crashed = false;
        for (const catalogue::FailedModule& failed : view.catalogue.failed) {
            crashed = crashed || failed.module.find(L"c_crashes") != std::wstring::npos;
        }
        // Settled means that the crash is recorded, exactly one module is left and the scan still
        // runs. The four plug-ins are the bundle's three classes and the one of b_single.vst3;
        // more are accepted because other folders may add theirs.
        settled = crashed && view.running && view.left == 1 && view.catalogue.plugins.size() >= 4;
        if (!settled) {
            Sleep(10);
        }
    }
    ASSERT_TRUE(settled) << "the listing did not get to its hanging scan";

    std::vector<std::wstring> vendor;
    // Two Downs reach Vendor One, below Pendrel Test Fixtures, Right opens it at Info A, and one
    // more Down selects Info B. This counts on no recent plug-in being listed yet and on no other
    // vendor sorting ahead of these two.
    const std::vector<std::wstring> shown =
        browse({VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, &vendor);
    EXPECT_EQ(ours(shown),
              (std::vector<std::wstring>{L"Pendrel Test Fixtures >", L"Vendor One >",
                                         L"(grey) c_crashes.vst3: it crashed while it was scanned",
                                         L"(grey) Scanning... (1 left)", L"Browse for a file...",
                                         L"Rescan plug-ins"}));
    EXPECT_EQ(vendor, (std::vector<std::wstring>{L"Info A", L"Info B", L"Info C"}));

    // Loaded as the dialog and the menu of effects load the class: its own
    // name in the chunk, the module file as its path.
    ASSERT_NE(inside(effect()).plugin(), nullptr) << inside(effect()).statusText();
    // The menu called it Info B, from moduleinfo.json; the loaded class reports the factory's
    // name, which shows that the two were matched by id.
    EXPECT_STREQ(inside(effect()).plugin()->name(), "Fixture three_effects B");
    EXPECT_EQ(std::wstring(inside(effect()).modulePath()), module);
    // The status text is read from the last control in the host's list, so the order in which the
    // editor makes its controls matters here.
    EXPECT_EQ(host.editorHost().controls().back()->text(),
              "Fixture three_effects B plugin loaded!");
    void* data = nullptr;
    // The chunk starts with the path in UTF-16 and has the class name at byte 1040, that is after
    // 520 units of two bytes. The size is asserted first so that the reads below stay inside the
    // data.
    ASSERT_GT(effect().getStateChunk(&data), 1300);
    EXPECT_STREQ(static_cast<const char*>(data) + 1040, "Fixture three_effects B");
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(data)), module);

    // From now on it is on top, above the vendors.
    const std::vector<std::wstring> again = browse({VK_ESCAPE});
    // Asserted, not just expected, because the two lines below index into the list. It is the
    // unfiltered list, since the separator under the recent plug-in has to be seen as well.
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0], L"Info B");
    EXPECT_EQ(again[1], L"-");
    // Escape must leave the loaded plug-in as it was.
    EXPECT_STREQ(inside(effect()).plugin()->name(), "Fixture three_effects B");
}

} // namespace
