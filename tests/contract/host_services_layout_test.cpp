// Our declarations of the host's services against the fakes' tables, which
// are laid out by position independently: a named operation that drifted to
// another position in our headers shows here as a wrong or unexpected call.
#include "contract/host_services.h"
#include "contract/rstring.h"
#include "contract/scoped_ref.h"

#include "fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pendrel::test::FakeHost;
using pendrel::test::handleText;
using Calls = std::vector<std::string>;

// Stands in for the effect as a button's listener and keeps the ids it is told, in click order. It
// lives on the test's stack, so addRef and release answer a constant 1 and nothing is ever deleted
// through them.
class RecordingListener final : public pendrel::ARButtonListener {
public:
    int32_t queryInterface(const void*, void**) override { return pendrel::kNoInterfaceResult; }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    void onClick(int buttonId) override { clicks.push_back(buttonId); }

    std::vector<int> clicks;
};

// The reference made here ends when the function returns, after the control's setText has
// finished. A control that wants the string for longer has to take its own reference or copy the
// text during the call.
void setText(pendrel::RControl* control, const wchar_t* text) {
    pendrel::ScopedRef<pendrel::RString> string(pendrel::stringFromUtf16(text));
    control->setText(string.get());
}

// Calls the operations through our interface types, then compares the fake's complete log with the
// expected one. The log holds calls in order across all objects, so moving, adding or dropping a
// call in the body means changing the list at the end too.
TEST(HostServicesLayout, EveryOperationReachesItsPosition) {
    FakeHost fake;
    // Arbitrary handle values, not windows created here. They differ, so a mix-up of parent and
    // owner shows in the log or in the getOwnerWindow check.
    const HWND parent = reinterpret_cast<HWND>(0x5a5a0);
    const HWND owner = reinterpret_cast<HWND>(0x7070);
    fake.editorHost().setOwnerWindow(owner);
    // The canned answers 81, 57 and 12 differ from each other and from the positions used below,
    // so a getter that lands on another getter's position returns a visibly wrong number.
    fake.editorHost().setButtonWidth(81);
    fake.editorHost().setLabelWidth(57);
    fake.editorHost().setNextButtonId(12);
    RecordingListener listener;

    pendrel::RHost* host = fake.as<pendrel::RHost>();
    host->addRef();
    pendrel::REditorHost* editorHost = nullptr;
    // The service comes back through an untyped out pointer, so the cast has to name the same
    // interface as the id. ASSERT stops the test here because the calls below would go through a
    // null pointer.
    ASSERT_EQ(
        host->getService(pendrel::kEditorHostServiceId, reinterpret_cast<void**>(&editorHost)), 0);
    ASSERT_NE(editorHost, nullptr);
    pendrel::RButton* button = nullptr;
    editorHost->createButton(parent, &button);
    ASSERT_NE(button, nullptr);
    pendrel::RLabel* label = nullptr;
    editorHost->createLabel(parent, 0, &label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(editorHost->getOwnerWindow(), owner);
    editorHost->resizeEditor(0, 300, 42);
    editorHost->notifyChanged();

    button->setPosition(10, 10);
    setText(button, L"Browse");
    EXPECT_EQ(button->getWidth(), 81);
    EXPECT_EQ(button->getX(), 10);
    EXPECT_EQ(button->getY(), 10);
    EXPECT_EQ(button->getId(), 12);
    button->setListener(&listener);
    label->setPosition(111, 15);
    EXPECT_EQ(label->getWidth(), 57);
    label->setTextColor(0x6464FF);
    // The one UTF-16 unit 00E9 is logged as the two UTF-8 bytes C3 A9, so the expected strings
    // below are written as bytes.
    setText(label, L"Status: \u00E9");
    // The click starts on the fake's side and comes back through the listener's table. It must
    // deliver 12, the id set up with setNextButtonId, which shows that onClick is at the position
    // the fake calls.
    ASSERT_TRUE(fake.editorHost().button(0)->click());
    EXPECT_EQ(listener.clicks, std::vector<int>{12});
    // Gives back the references from createLabel, createButton, getService and the addRef at the
    // start, controls first and the host last. The four release lines of the expected log follow
    // this order.
    label->release();
    button->release();
    editorHost->release();
    host->release();

    const std::string p = handleText(parent);
    // Controls are numbered in creation order over both kinds, hence button#1 and then label#2.
    // Handles are formatted with the fake's own handleText, so the expected text follows its
    // notation.
    EXPECT_EQ(fake.calls(), (Calls{
                                "host.addRef",
                                "host.getService 1001",
                                "editorHost.createButton " + p + " -> button#1",
                                "editorHost.createLabel " + p + " 0 -> label#2",
                                "editorHost.getOwnerWindow",
                                "editorHost.resizeEditor 0 300 42",
                                "editorHost.notifyChanged",
                                "button#1.setPosition 10 10",
                                "button#1.setText Browse",
                                "button#1.getWidth",
                                "button#1.getX",
                                "button#1.getY",
                                "button#1.getId",
                                "button#1.setListener " + handleText(&listener),
                                "label#2.setPosition 111 15",
                                "label#2.getWidth",
                                "label#2.setTextColor 0x6464ff",
                                "label#2.setText Status: \xC3\xA9",
                                "user.click button#1",
                                "label#2.release",
                                "button#1.release",
                                "editorHost.release",
                                "host.release",
                            }));
    EXPECT_TRUE(fake.problems().empty());
    EXPECT_EQ(fake.editorHost().label(0)->text(), "Status: \xC3\xA9");
    // The fake keeps its record of the label beyond the last release, so its text and state can
    // still be read here.
    EXPECT_TRUE(fake.editorHost().label(0)->finallyReleased());
}

// The unused positions of the label are where the button has its own
// operations: a call through the wrong kind of control names the slot.
TEST(HostServicesLayout, WrongPositionsAreReportedByNumber) {
    FakeHost fake;
    void* service = nullptr;
    fake.as<pendrel::RHost>()->getService(pendrel::kEditorHostServiceId, &service);
    auto* editorHost = static_cast<pendrel::REditorHost*>(service);
    pendrel::RLabel* label = nullptr;
    editorHost->createLabel(nullptr, 0, &label);
    // The cast changes only the static type, so the call goes to the position getId has in the
    // button's table, but in the label's own table. That is position 13, which the label reports
    // as unexpected.
    reinterpret_cast<pendrel::RButton*>(label)->getId();
    editorHost->unused5();
    label->release();
    // Deliberately comes after the label's only reference was given back: the fake has to stay
    // callable then and record the call as a problem.
    label->setPosition(1, 2);
    editorHost->release();
    // Problems are listed in the order of the calls. The label is number 1 here because no button
    // was created before it.
    EXPECT_EQ(fake.problems(), (Calls{"label#1.unexpected slot 13", "editorHost.unexpected slot 5",
                                      "label#1.setPosition after the final release"}));
}

} // namespace
