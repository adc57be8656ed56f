// Where a load puts a plug-in: the environment variable, when it says `all`
// or `none`, over the class's setting; any other value of it counts as none.
#include "effect/settings/run_place.h"
#include "effect/settings/settings_file.h"
#include "settings_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

using namespace pendrel;

const wchar_t kVariable[] = L"PENDREL_SEPARATE_PROCESS";

// The variable set for a scope, and gone again after it.
class Variable {
public:
    explicit Variable(const wchar_t* value) { SetEnvironmentVariableW(kVariable, value); }
    ~Variable() { SetEnvironmentVariableW(kVariable, nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
};

TEST(PlaceDecision, TheVariableOverridesTheSettingAndNothingElseDoes) {
    const ClassKey key{L"C:\\VST3\\M.vst3", "A", false};
    struct Case {
        const wchar_t* variable; // null: not set
        bool setting;            // the class is set to run separately (user)
        PluginPlace place;
        bool forced;
    };
    const auto separate = PluginPlace::separateProcess;
    const auto here = PluginPlace::inProcess;
    const Case cases[] = {
        {nullptr, false, here, false},   {nullptr, true, separate, false},
        {L"all", false, separate, true}, {L"all", true, separate, true},
        {L"ALL", false, separate, true}, {L"none", true, here, true},
        {L"None", false, here, true},    {L"", true, separate, false},
        {L"yes", false, here, false},    {L"1", true, separate, false},
        {L"all ", false, here, false},   {L"allnone", true, separate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "variable " << (c.variable != nullptr ? c.variable : L"(unset)")
                     << ", setting " << c.setting);
        pendrel_test::ScratchSettings scratch;
        if (c.setting) {
            ASSERT_TRUE(setRunSeparately(key, "", true));
        }
        Variable variable(c.variable);
        const PlaceChoice choice = choosePlace(key);
        EXPECT_EQ(choice.place, c.place);
        EXPECT_EQ(choice.forced, c.forced);
        EXPECT_EQ(choice.setting, c.setting);
    }
}

// A crash or hang moves the class with its reason; the user's choice moves
// it either way, and back in, whatever moved it out.
TEST(PlaceDecision, SwitchOffsAndTheUsersChoiceAreKeptWithTheirReason) {
    pendrel_test::ScratchSettings scratch;
    const ClassKey crashes{L"C:\\VST3\\Crash.vst3", "", true};
    const ClassKey hangs{L"C:\\VST3\\Hang.vst3", "H", false};
    const ClassKey chosen{L"C:\\VST3\\Chosen.vst3", "C", false};
    ASSERT_TRUE(recordSwitchOff(crashes, "", false));
    ASSERT_TRUE(recordSwitchOff(hangs, "", true));
    ASSERT_TRUE(setRunSeparately(chosen, "", true));
    struct Case {
        ClassKey key;
        SeparateReason reason;
    };
    for (const Case& c : {Case{crashes, SeparateReason::crashed}, Case{hangs, SeparateReason::hung},
                          Case{chosen, SeparateReason::user}}) {
        const PlaceChoice choice = choosePlace(c.key);
        EXPECT_EQ(choice.place, PluginPlace::separateProcess);
        EXPECT_TRUE(choice.setting);
        EXPECT_EQ(choice.reason, c.reason);
    }
    ASSERT_TRUE(setRunSeparately(crashes, "", false));
    EXPECT_EQ(choosePlace(crashes).place, PluginPlace::inProcess);
    EXPECT_FALSE(choosePlace(crashes).setting);
    EXPECT_EQ(readSettings().entries.size(), 2u);
}

} // namespace
