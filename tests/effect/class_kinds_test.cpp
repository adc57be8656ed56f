// What a loaded class is called and what it is: an instrument (by its
// subcategories, "Instrument" without "Fx", or by its buses, events in and no
// audio in) loads but says it gets no notes, an effect that may also be
// loaded as an instrument ("Fx|Instrument") loads as an effect, and a class
// named only in Unicode loads under that name. Through the load, the effect's
// name, the chunk it saves and the restore of that chunk into a new instance
// and into the same one.
#include "state_chunk_support.h"

#include "base/utf.h"
#include "contract/scoped_ref.h"

#include <string>
#include <vector>

namespace {

using namespace chunk_test;
using pendrel::RString;
using pendrel::ScopedRef;

// "Fixture unicode_names " and 42 euro signs: the fixture's 64 units, no
// terminator, in UTF-8.
std::string longUnicodeName() {
    std::string name = "Fixture unicode_names ";
    for (int i = 0; i < 42; ++i) {
        name += "\xE2\x82\xAC";
    }
    return name;
}

const std::string kUnicodeA = "Fixture unicode_names \xC3\x9Cn\xC3\xAF"
                              "c\xC3\xB6"
                              "d\xC3\xA9";

struct Kind {
    const char* what;
    const char* fixture;
    std::string wanted; // the class asked for; empty: the first effect class
    std::string name;   // UTF-8
    bool instrument;
    const char* created; // the component's class line, or null where it writes none
};

std::vector<Kind> kinds() {
    return {
        {"an effect beside an instrument", "with_instrument", "", "Fixture with_instrument A",
         false, "name=Fixture with_instrument A"},
        {"an instrument by its subcategories", "with_instrument", "Fixture with_instrument S",
         "Fixture with_instrument S", true, "name=Fixture with_instrument S"},
        {"an instrument by its buses", "event_generator", "", "Fixture event_generator", true,
         nullptr},
        // The subcategories: "Instrument" makes an instrument unless "Fx" is
        // named too (an effect that may also be loaded as an instrument).
        {"Fx", "subcategory_kinds", "Fixture subcategory_kinds F", "Fixture subcategory_kinds F",
         false, "name=Fixture subcategory_kinds F"},
        {"Instrument", "subcategory_kinds", "Fixture subcategory_kinds I",
         "Fixture subcategory_kinds I", true, "name=Fixture subcategory_kinds I"},
        {"Fx|Instrument", "subcategory_kinds", "Fixture subcategory_kinds E",
         "Fixture subcategory_kinds E", false, "name=Fixture subcategory_kinds E"},
        {"Spatial|Fx|Up-Downmix|Instrument", "subcategory_kinds", "Fixture subcategory_kinds U",
         "Fixture subcategory_kinds U", false, "name=Fixture subcategory_kinds U"},
        {"Instrument|Synth", "subcategory_kinds", "Fixture subcategory_kinds S",
         "Fixture subcategory_kinds S", true, "name=Fixture subcategory_kinds S"},
        {"a generator without notes in", "generator", "", "Fixture generator", false, nullptr},
        {"an empty 8-bit name", "unicode_names", "", kUnicodeA, false,
         "name=Fixture unicode_names A"},
        {"no 8-bit info, a full Unicode name", "unicode_names", longUnicodeName(),
         longUnicodeName(), true, "name=Fixture unicode_names L"},
    };
}

std::string finalText(const Kind& kind) {
    return kind.name +
           (kind.instrument ? " is an instrument: it gets no notes!" : " plugin loaded!");
}

std::wstring effectName(Instance& instance) {
    RString* name = nullptr;
    instance->getEffectName(&name);
    if (name == nullptr) {
        return L"(none)";
    }
    ScopedRef<RString> held(name);
    const wchar_t* text = nullptr;
    name->getText(&text);
    return text != nullptr ? std::wstring(text) : L"(null)";
}

bool loadClass(Instance& instance, const Kind& kind) {
    const std::wstring path = fixturePath(kind.fixture);
    std::wmemset(inside(instance.effect()).modulePath(), 0, pendrel::kModulePathUnits);
    std::wcsncpy(inside(instance.effect()).modulePath(), path.c_str(),
                 pendrel::kModulePathUnits - 1);
    instance->loadPlugin(false, kind.wanted.c_str());
    return instance.loaded();
}

using ClassKinds = StateChunk;

TEST_F(ClassKinds, LoadSaveAndRestoreTellTheKindUnderTheClassName) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        journal::clear();
        Instance first;
        ASSERT_TRUE(loadClass(first, kind)) << first.status() << journal::dump();
        EXPECT_EQ(first.status(), finalText(kind));
        EXPECT_EQ(first.statusIsError(), kind.instrument);
        EXPECT_STREQ(inside(first.effect()).plugin()->name(), kind.name.c_str());
        EXPECT_EQ(effectName(first), pendrel::wideFromUtf8(kind.name));
        if (kind.created != nullptr) {
            EXPECT_EQ(journal::matching("component.class "),
                      std::vector<std::string>{std::string("component.class ") + kind.created});
        }

        const Bytes saved = first.save();
        ASSERT_GT(saved.size(), kHeaderBytes);
        const std::string savedName(reinterpret_cast<const char*>(saved.data()) + kPathBytes);
        EXPECT_EQ(savedName, kind.name);
        EXPECT_EQ(Bytes(saved.begin(), saved.begin() + kHeaderBytes),
                  header(fixturePath(kind.fixture), kind.name));

        // Into the same instance: its state is in, and what it is stays said.
        first.restore(saved);
        EXPECT_EQ(first.status(), kind.instrument ? finalText(kind) : std::string(kLoaded));
        EXPECT_EQ(first.statusIsError(), kind.instrument);

        // Into a new one: the class the chunk names, told as its load tells it.
        Instance second;
        journal::clear();
        second.restore(saved);
        ASSERT_TRUE(second.loaded()) << second.status() << journal::dump();
        EXPECT_STREQ(inside(second.effect()).plugin()->name(), kind.name.c_str());
        EXPECT_EQ(second.status(), finalText(kind));
        EXPECT_EQ(second.statusIsError(), kind.instrument);
        if (kind.created != nullptr) {
            EXPECT_EQ(journal::matching("component.class "),
                      std::vector<std::string>{std::string("component.class ") + kind.created});
        }
        EXPECT_EQ(second.save(), saved);
    }
}

// A chunk made from the layout, not by a save: the name field is the class's
// UTF-8 name, and a chunk of a plain 8-bit class restores as earlier builds
// wrote it.
TEST_F(ClassKinds, ChunksNamingAClassFindItByThatName) {
    struct Row {
        const char* fixture;
        std::string name;
    };
    const Row rows[] = {
        {"unicode_names", kUnicodeA},
        {"unicode_names", longUnicodeName()},
        {"with_instrument", "Fixture with_instrument B"},
        {"normal", "Fixture normal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Instance instance;
        instance.restore(concat({header(fixturePath(row.fixture), row.name),
                                 componentState(0.125, 0.75), controllerState(2.5)}));
        ASSERT_TRUE(instance.loaded()) << instance.status();
        EXPECT_STREQ(inside(instance.effect()).plugin()->name(), row.name.c_str());
        EXPECT_TRUE(contains(lastLine("component.setState"), "gain=0.125 tone=0.75"))
            << journal::dump();
    }
}

} // namespace
