/*
 * Carries out the operations of the recording fakes: each one writes a log line, then stores its
 * arguments or gives a configured answer. Buttons and labels are made and owned by the editor
 * host, which the host hands out through getService. A shared base counts references per object,
 * and its record asks usable first, so a control with no reference left yields a problem line
 * instead of a normal one. The host and its editor host write into one log, which keeps calls
 * across all objects in a single order.
 */
#include "fake_host.h"

#include "abi_call.h"
#include "fake_tables.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace pendrel::test {

// The face stores this object's address so that fromFace can find the way back from the pointer a
// caller holds. That address must stay fixed, which is why copying is deleted.
FakeObject::FakeObject(CallLog& log, std::string name, void* const* table)
    : objectFace{table, this}, callLog(&log), objectName(std::move(name)) {}

void FakeObject::record(const std::string& operation, const std::string& arguments) {
    // Only the log line is skipped here. The calling operation carries on, so a late setPosition,
    // for example, still stores its values.
    if (!usable(operation)) {
        return;
    }
    callLog->add(objectName + "." + operation + (arguments.empty() ? "" : " " + arguments));
}

void FakeObject::unexpected(int position) {
    callLog->problem(objectName + ".unexpected slot " + std::to_string(position));
}

// Recording comes before the increment because FakeControl::usable reads the count: raised first,
// an addRef after the final release would look valid.
int32_t FakeObject::takeReference() {
    record("addRef");
    ++addRefCount;
    return ++references;
}

// releaseCount rises even for a release with nothing held, while references stays at 0 and never
// goes negative. One hand-out followed by two releases gives releases() == 2, held() == 0 and one
// problem line.
int32_t FakeObject::dropReference() {
    ++releaseCount;
    if (references.load() <= 0) {
        callLog->problem(objectName + ".release with no reference held");
        return 0;
    }
    callLog->add(objectName + ".release");
    return --references;
}

// ---- controls

FakeControl::FakeControl(CallLog& log, Kind kind, int number, HWND parent, int width, int id)
    : FakeObject(log, (kind == Kind::button ? "button#" : "label#") + std::to_string(number),
                 kind == Kind::button ? buttonTable() : labelTable()),
      controlKind(kind), parentWindow(parent), controlWidth(width), buttonId(id) {
    // A control starts with the one reference its creator's caller receives, so held() is 1 while
    // addRefs() is still 0, and a single release is the final one.
    handOut();
}

bool FakeControl::usable(const std::string& operation) {
    if (held() > 0) {
        return true;
    }
    log().problem(name() + "." + operation + " after the final release");
    return false;
}

std::string FakeControl::text() const {
    std::lock_guard<std::mutex> hold(mutex);
    return utf8FromUtf16(lastText.c_str());
}

std::wstring FakeControl::wideText() const {
    std::lock_guard<std::mutex> hold(mutex);
    return lastText;
}

int FakeControl::setTextCount() const {
    std::lock_guard<std::mutex> hold(mutex);
    return textCalls;
}

void FakeControl::setText(void* string) {
    if (string == nullptr) {
        log().problem(name() + ".setText with a null string");
        return;
    }
    // Copied at the call: the caller releases its string right after.
    const wchar_t* text = abi::stringText(string);
    const int32_t length = abi::stringLength(string);
    const std::wstring copy = text != nullptr ? std::wstring(text) : std::wstring();
    // The copy ends at the first terminator, so "Browse" must come with length 6; a 7, or an
    // embedded terminator, is reported. A null text skips the check and is stored as empty.
    if (text != nullptr && static_cast<size_t>(length) != copy.size()) {
        log().problem(name() + ".setText length " + std::to_string(length) + " but " +
                      std::to_string(copy.size()) + " units before the terminator");
    }
    record("setText", text != nullptr ? utf8FromUtf16(copy.c_str()) : "<null text>");
    std::lock_guard<std::mutex> hold(mutex);
    lastText = copy;
    ++textCalls;
}

void FakeControl::setPosition(int newX, int newY) {
    record("setPosition", std::to_string(newX) + " " + std::to_string(newY));
    left = newX;
    top = newY;
}

int FakeControl::getWidth() {
    record("getWidth");
    return controlWidth;
}

int FakeControl::getX() {
    record("getX");
    return left;
}

int FakeControl::getY() {
    record("getY");
    return top;
}

int FakeControl::getId() {
    record("getId");
    return buttonId;
}

void FakeControl::setListener(void* newListener) {
    record("setListener", newListener != nullptr ? handleText(newListener) : "null");
    // Kept as a plain pointer with no reference taken, so the listener must still exist when
    // click() is called.
    clickListener = newListener;
}

void FakeControl::setTextColor(COLORREF newColour) {
    record("setTextColor", hexText(newColour));
    colour = newColour;
}

bool FakeControl::click() {
    if (clickListener == nullptr) {
        ADD_FAILURE() << name() << " was clicked but has no listener";
        return false;
    }
    // Logged before the listener runs, so whatever the handler calls appears after the click.
    log().add("user.click " + name());
    abi::onClick(clickListener, buttonId);
    return true;
}

// ---- editor host

FakeEditorHost::FakeEditorHost()
    : FakeEditorHostLog{std::make_unique<CallLog>()},
      FakeObject(*ownLog, "editorHost", editorHostTable()) {}

FakeEditorHost::FakeEditorHost(CallLog& sharedLog)
    : FakeEditorHostLog{nullptr}, FakeObject(sharedLog, "editorHost", editorHostTable()) {}

FakeEditorHost::~FakeEditorHost() = default;

// Numbers run across both kinds but ids advance for buttons only: with the defaults, a button, a
// label and a button become button#1 with id 4711, label#2 with id 0 and button#3 with id 4712.
void FakeEditorHost::createControl(FakeControl::Kind kind, HWND parent, int zero, void** out) {
    if (createHandler) {
        createHandler();
    }
    // Taken only after createHandler has returned, so the handler may itself call controls() or
    // button() without locking this mutex twice.
    std::unique_lock<std::mutex> hold(mutex);
    const int number = static_cast<int>(made.size()) + 1;
    const bool isButton = kind == FakeControl::Kind::button;
    made.push_back(std::make_unique<FakeControl>(log(), kind, number, parent,
                                                 isButton ? buttonWidth : labelWidth,
                                                 isButton ? nextButtonId++ : 0));
    // Stays valid after unlocking and when the vector grows, since only the owning pointers move,
    // not the controls.
    FakeControl* created = made.back().get();
    hold.unlock();
    record(isButton ? "createButton" : "createLabel",
           handleText(parent) + (isButton ? "" : " " + std::to_string(zero)) + " -> " +
               created->name());
    if (out == nullptr) {
        log().problem(name() + ".createControl with a null out pointer");
        return;
    }
    *out = created->face();
}

HWND FakeEditorHost::getOwnerWindow() {
    record("getOwnerWindow");
    return ownerWindow;
}

void FakeEditorHost::notifyChanged() {
    record("notifyChanged");
    if (notifyHandler) {
        notifyHandler();
    }
}

void FakeEditorHost::resizeEditor(int zero, int width, int height) {
    record("resizeEditor",
           std::to_string(zero) + " " + std::to_string(width) + " " + std::to_string(height));
    resizedWidth = width;
    resizedHeight = height;
}

std::vector<FakeControl*> FakeEditorHost::controls() const {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<FakeControl*> all;
    for (const auto& made_control : made) {
        all.push_back(made_control.get());
    }
    return all;
}

FakeControl* FakeEditorHost::nth(FakeControl::Kind kind, size_t n) const {
    std::lock_guard<std::mutex> hold(mutex);
    for (const auto& candidate : made) {
        // The countdown runs only for controls of the wanted kind. With button#1, label#2 and
        // button#3, asking for button 1 lowers n to 0 at the first, passes over the label and
        // returns the third.
        if (candidate->kind() == kind && n-- == 0) {
            return candidate.get();
        }
    }
    return nullptr;
}

FakeControl* FakeEditorHost::button(size_t n) const {
    return nth(FakeControl::Kind::button, n);
}
FakeControl* FakeEditorHost::label(size_t n) const {
    return nth(FakeControl::Kind::label, n);
}

// ---- host

FakeHost::FakeHost() : FakeObject(sharedLog, "host", hostTable()), services(sharedLog) {}

// The log and the editor host outlive this body, so the counts and names can still be read here.
FakeHost::~FakeHost() {
    if (!checkBalance) {
        return;
    }
    EXPECT_EQ(held(), 0) << "references on the host still held when the test ended";
    EXPECT_EQ(services.held(), 0) << "references on the editor host still held when the test ended";
    for (FakeControl* control : services.controls()) {
        EXPECT_EQ(control->held(), 0) << control->name() << " still held when the test ended";
    }
}

int FakeHost::getService(int id, void** out) {
    record("getService", std::to_string(id));
    // The reference is counted before the pointer is given out, and the result is returned
    // independently, so a test can pair a success code with an unwritten pointer. The id is logged
    // but does not affect the answer.
    if (serviceHandedOut && out != nullptr) {
        services.handOut();
        *out = services.face();
    }
    return serviceResult;
}

} // namespace pendrel::test
