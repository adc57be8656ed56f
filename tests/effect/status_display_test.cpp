// The status line: messages wait in the effect while the panel is closed and
// reach the host's label, colour first, while it is open.
#include "hosted_effect.h"
#include "test_window.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pendrel;
using namespace pendrel::test;
using Calls = std::vector<std::string>;

struct Message {
    const char* name;
    bool isError;
    const char* colour; // as the fake host logs it
};
const Message kMessages[] = {{"error", true, "0x6464ff"}, {"info", false, "0x32ff00"}};

void show(PendrelPlugin& effect, const Message& kind, const char* text) {
    if (kind.isError) {
        effect.showError(text);
    } else {
        effect.showInfo(text);
    }
}

class StatusDisplay : public HostedEffect {
protected:
    void TearDown() override {
        if (face() != nullptr && inside(effect()).editorOpen()) {
            face()->closeEditor();
        }
    }
    void openPanel() {
        ASSERT_NE(parent.handle(), nullptr);
        face()->openEditor(parent.handle());
        const auto controls = host.editorHost().controls();
        ASSERT_GE(controls.size(), 3u) << "the panel made no status label";
        ASSERT_EQ(controls.back()->kind(), FakeControl::Kind::label);
    }
    // The status label of the latest opening: the bar's last control.
    FakeControl& statusLabel() { return *host.editorHost().controls().back(); }
    std::string labelPrefix() { return statusLabel().name() + "."; }

    ParentWindow parent;
};

TEST_F(StatusDisplay, WhileClosedOnlyTheLastMessageIsKeptAndNoHostObjectIsCalled) {
    for (const Message& last : kMessages) {
        SCOPED_TRACE(last.name);
        host.clearCalls();
        effect().showInfo("an earlier message");
        effect().showError("another earlier message, longer than the last one");
        show(effect(), last, "last");
        EXPECT_TRUE(host.calls().empty());
        EXPECT_EQ(inside(effect()).statusText(), "last");
        EXPECT_EQ(inside(effect()).statusIsError(), last.isError ? 1 : 0);
    }
}

TEST_F(StatusDisplay, NextOpeningShowsTheKeptMessageInItsColour) {
    for (const Message& kept : kMessages) {
        SCOPED_TRACE(kept.name);
        show(effect(), kept, "waiting message");
        openPanel();
        EXPECT_EQ(host.calls(labelPrefix() + "setT"),
                  (Calls{labelPrefix() + "setTextColor " + kept.colour,
                         labelPrefix() + "setText waiting message"}));
        face()->closeEditor();
    }
}

TEST_F(StatusDisplay, WhileOpenColourGoesBeforeTheText) {
    openPanel();
    for (const Message& kind : kMessages) {
        SCOPED_TRACE(kind.name);
        host.clearCalls();
        show(effect(), kind, "now shown");
        EXPECT_EQ(host.calls(), (Calls{labelPrefix() + "setTextColor " + kind.colour,
                                       labelPrefix() + "setText now shown"}));
        EXPECT_EQ(inside(effect()).statusText(), "now shown");
        EXPECT_EQ(inside(effect()).statusIsError(), kind.isError ? 1 : 0);
    }
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(StatusDisplay, AfterClosingNoReleasedLabelIsCalled) {
    openPanel();
    face()->closeEditor();
    host.clearCalls();
    effect().showError("after closing");
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(host.problems().empty());
    EXPECT_EQ(inside(effect()).statusText(), "after closing");
}

// A text longer than the kept buffer: the label gets all of it, and what is
// kept ends on a whole UTF-8 sequence so the next opening shows valid text.
TEST_F(StatusDisplay, LongTextIsKeptCutAtACharacterAndTheLabelGetsWhatFits) {
    std::string longText;
    while (longText.size() < 3 * static_cast<size_t>(pendrel::kStatusTextBytes)) {
        longText += "\xC3\xA9"; // U+00E9, two bytes
    }
    openPanel();
    effect().showInfo(longText.c_str());
    // One word far wider than any bar: no word of it fits, and none is cut.
    EXPECT_EQ(statusLabel().text(), "\xE2\x80\xA6");

    const std::string kept(inside(effect()).statusText());
    EXPECT_LT(kept.size(), static_cast<size_t>(pendrel::kStatusTextBytes));
    EXPECT_GT(kept.size(), static_cast<size_t>(pendrel::kStatusTextBytes) / 2);
    EXPECT_EQ(kept.size() % 2, 0u) << "a two-byte sequence was cut in half";
    EXPECT_EQ(kept, longText.substr(0, kept.size()));
}

} // namespace
