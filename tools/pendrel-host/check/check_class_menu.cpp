#include "check/check_class_menu.h"

#include "check/audio_verdict.h"
#include "check/browse_driver.h"
#include "formats/file_io.h"
#include "host/window_search.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <vector>

namespace host {

namespace {

constexpr size_t kNameOffset = 1040; // after the module path's 520 UTF-16 units

struct Click {
    bool clicked = false; // a Browse button of ours was found and clicked
    BrowseSeen seen;
};

// The open-file dialog opens a folder typed into it rather than taking it: a
// user picks a bundle's module in its Contents folder, and so does the check.
Click clickBrowse(Session& session, const std::wstring& modulePath,
                  const std::vector<WPARAM>& menuKeys) {
    Click click;
    ControlWindow* button = controlByText(session.window().effectArea(), L"Browse");
    if (button == nullptr) {
        return click;
    }
    click.clicked = true;
    BrowseDriver driver(bundleBinary(modulePath), menuKeys);
    button->clicked(); // modal: returns once the dialog and the menu are answered
    click.seen = driver.finish();
    session.pumpMessages();
    return click;
}

// One entry of the menu: Pendrel lists the effects first, then the
// instruments (by their subcategories: the class is not made before it is
// chosen), each as "<name> (instrument)" below a separator.
struct MenuChoice {
    std::string name;
    bool instrument = false;
};

// In the menu's order (the keyboard passes over the separator).
std::vector<MenuChoice> menuChoices(const PluginDescription& description) {
    std::vector<MenuChoice> effects;
    std::vector<MenuChoice> instruments;
    for (const ClassDescription& entry : description.classes) {
        if (entry.category == kVstAudioEffectClass) {
            const bool instrument = instrumentBySubCategories(entry.subCategories);
            (instrument ? instruments : effects).push_back({entry.name, instrument});
        }
    }
    effects.insert(effects.end(), instruments.begin(), instruments.end());
    return effects;
}

// The items as the menu reads: a separator is an empty text.
std::vector<std::string> menuTexts(const std::vector<MenuChoice>& choices) {
    std::vector<std::string> texts;
    bool effects = false;
    bool separated = false;
    for (const MenuChoice& choice : choices) {
        if (choice.instrument && effects && !separated) {
            texts.emplace_back();
            separated = true;
        }
        effects = effects || !choice.instrument;
        texts.push_back(choice.instrument ? choice.name + " (instrument)" : choice.name);
    }
    return texts;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    }
    return text.empty() ? "nothing" : text;
}

// Why a click gave no menu to judge, or empty when it did.
std::string missing(const Click& click) {
    if (!click.clicked) {
        return "NO BROWSE BUTTON in the effect's panel";
    }
    std::string strays;
    for (const std::wstring& title : click.seen.strays) {
        strays += ", \"" + toUtf8(title) + "\" cancelled";
    }
    if (!click.seen.dialog) {
        return "NO \"Browse VST3 Plugin\" DIALOG came up or it did not take the path" + strays;
    }
    if (!click.seen.menu) {
        return "NO MENU OF EFFECTS after the dialog" + strays;
    }
    return {};
}

std::string chunkName(const std::vector<unsigned char>& chunk) {
    std::string name;
    for (size_t i = kNameOffset; i < chunk.size() && chunk[i] != 0; ++i) {
        name.push_back(static_cast<char>(chunk[i]));
    }
    return name;
}

// Pendrel fits its status to the bar: a text it had to cut ends in an
// ellipsis after a whole word, and what stands before it is the text's start.
bool tells(const std::string& shown, const std::string& full) {
    const std::string ellipsis = "\xE2\x80\xA6";
    if (shown.size() >= ellipsis.size() &&
        shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
        const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        return !kept.empty() && full.compare(0, kept.size(), kept) == 0;
    }
    return shown == full;
}

Verdict judgeMenu(Session& session, const std::wstring& modulePath,
                  const std::vector<MenuChoice>& choices) {
    const std::vector<std::string> expected = menuTexts(choices);
    const std::string nameBefore = toUtf8(session.effectName());
    const Click click = clickBrowse(session, modulePath, {VK_ESCAPE});
    const std::string why = missing(click);
    if (!why.empty()) {
        return {false, why};
    }
    const std::string nameAfter = toUtf8(session.effectName());
    const std::string items = "lists " + listed(click.seen.items);
    if (click.seen.items != expected) {
        return {false, items + ", NOT THE MODULE'S EFFECT CLASSES " + listed(expected)};
    }
    if (nameAfter != nameBefore) {
        return {false, items + "; ESCAPE CHANGED THE EFFECT from \"" + nameBefore + "\" to \"" +
                           nameAfter + "\""};
    }
    return {true, items + ", the module's effect classes; Escape left \"" + nameBefore + "\""};
}

Verdict judgeChoice(Session& session, const std::wstring& modulePath,
                    const std::vector<MenuChoice>& choices) {
    const int before = session.status().serial;
    // The first Down selects the first entry, the second the second.
    const Click click = clickBrowse(session, modulePath, {VK_DOWN, VK_DOWN, VK_RETURN});
    const std::string why = missing(click);
    if (!why.empty()) {
        return {false, why};
    }
    const std::string& wanted = choices[1].name;
    // An instrument loads, but Pendrel says it gets no notes. The menu marks
    // what the subcategories say; the class's buses count too.
    const bool instrument =
        choices[1].instrument || describePlugin(modulePath, wanted).isInstrument();
    const std::string told = instrument ? " is an instrument: it gets no notes!" : "plugin loaded!";
    const std::string name = toUtf8(session.effectName());
    const Status status = session.status();
    const std::string shown =
        status.serial == before ? "no status text" : "status \"" + status.text + "\"";
    if (name != wanted) {
        return {false, "THE SECOND ENTRY \"" + wanted + "\" WAS NOT LOADED: the effect is \"" +
                           name + "\", " + shown};
    }
    if (status.serial == before || status.isError() != instrument ||
        !tells(status.text, instrument ? name + told : name + " " + told)) {
        return {false, "\"" + name + "\" named, but NO \"" + told + "\" STATUS: " + shown};
    }
    Status saveStatus;
    const std::string saved = chunkName(session.saveState(saveStatus));
    if (saved != wanted) {
        return {false, "\"" + name + "\" loaded, " + shown + ", BUT THE SAVED CHUNK NAMES \"" +
                           saved + "\""};
    }
    return {true, "\"" + name + "\" loaded, " + shown + ", the saved chunk names it"};
}

// Empty when the session holds the original class and state again. An
// instrument's restore ends in Pendrel's error that it gets no notes: what the
// class is decides, not how much of that text the label shows.
std::string restoreOriginal(Session& session, const std::wstring& modulePath,
                            const std::vector<MenuChoice>& choices,
                            const std::vector<unsigned char>& original,
                            const std::wstring& originalName, bool originalIsInstrument) {
    const std::string name = toUtf8(originalName);
    size_t index = 0;
    while (index < choices.size() && choices[index].name != name) {
        ++index;
    }
    if (index == choices.size() || original.empty()) {
        return "THE CLASS LOADED BEFORE (\"" + name + "\") IS NOT IN THE MENU: not restored";
    }
    if (toUtf8(session.effectName()) != name) {
        std::vector<WPARAM> keys(index + 1, VK_DOWN);
        keys.push_back(VK_RETURN);
        const Click click = clickBrowse(session, modulePath, keys);
        const std::string missed = missing(click);
        if (!missed.empty() || toUtf8(session.effectName()) != name) {
            return "\"" + name + "\" COULD NOT BE CHOSEN AGAIN (the effect is \"" +
                   toUtf8(session.effectName()) + "\"" + (missed.empty() ? "" : ", " + missed) +
                   ")";
        }
    }
    const int before = session.status().serial;
    Status status;
    const bool accepted = session.sendChunk(original, status);
    const bool answered = accepted || (originalIsInstrument && status.serial != before);
    if (!answered || toUtf8(session.effectName()) != name) {
        return "THE STATE SAVED BEFORE WAS NOT RESTORED (the effect is \"" +
               toUtf8(session.effectName()) + "\"" +
               (status.serial != before ? ", \"" + status.text + "\")" : ")");
    }
    return {};
}

} // namespace

void checkClassMenu(Session& session, const std::wstring& modulePath,
                    const PluginDescription& description, CheckReport& report) {
    if (description.effectClasses < 2) {
        return;
    }
    const std::vector<MenuChoice> expected = menuChoices(description);
    Status status;
    const std::vector<unsigned char> original = session.saveState(status);
    const std::wstring originalName = session.effectName();

    const Verdict menu = judgeMenu(session, modulePath, expected);
    report.step(menu.passed, "effect menu", menu.detail);

    Verdict chosen = judgeChoice(session, modulePath, expected);
    // The later steps judge the plug-in the check loaded, as they do for a
    // module of one effect. Pendrel takes no chunk of another class than the
    // one loaded: the original class is chosen again first.
    const std::string why = restoreOriginal(session, modulePath, expected, original, originalName,
                                            description.isInstrument());
    if (!why.empty()) {
        chosen.passed = false;
        chosen.detail += "; " + why;
    } else {
        chosen.detail += "; \"" + toUtf8(originalName) + "\" chosen again and its state restored";
    }
    report.step(chosen.passed, "effect chosen", chosen.detail);
}

} // namespace host
