// Recording fakes of the host application's services: RHost, REditorHost,
// RButton and RLabel. Each fake is reached through a table of operations laid
// out here by position, independently of our contract headers, so a test that
// hands a fake to our code checks our headers' positions as well as our logic.
//
// Every call is logged in order as one line, "<object>.<operation> <args>":
//   host.addRef                      host.getService 1001
//   editorHost.createButton 0x1a2 -> button#1
//   editorHost.createLabel 0x1a2 0 -> label#2
//   editorHost.getOwnerWindow        editorHost.resizeEditor 0 300 42
//   editorHost.notifyChanged         button#1.setPosition 10 10
//   button#1.setText Browse          button#1.getWidth / getX / getY / getId
//   button#1.setListener 0x...       label#2.setTextColor 0x6464ff
//   label#2.setText Please browse a plugin...
//   host.unexpected slot 7           (a call through a position we never use)
// Texts are the UTF-8 of what the RString held at the call. Controls are
// numbered in creation order across both kinds. Lines that show a fault
// (unexpected slots, over-releases, use after the final release, a string whose
// length disagrees with its text) also go to problems().
//
// Usage:
//   pendrel::test::FakeHost host;
//   effect->init(instance, 9980, host.as<pendrel::RHost>());
//   ...
//   EXPECT_EQ(host.calls(), (std::vector<std::string>{"host.addRef", "host.getService 1001"}));
//   host.editorHost().button(0)->click();    // the Browse click
//   EXPECT_TRUE(host.problems().empty());
// The host's destructor fails the test if any reference on the host, the editor
// host or a control is still held (checkBalanceAtDestruction(false) turns that off).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pendrel::test {

// "0x" and lower-case hex digits, as the log writes handles and colours.
std::string hexText(uintptr_t value);
std::string handleText(const void* handle);
std::string utf8FromUtf16(const wchar_t* text);

class CallLog {
public:
    void add(std::string line);
    // A line that shows a fault: logged in order and kept in problems().
    void problem(std::string line);

    std::vector<std::string> calls() const;
    // Only the lines that begin with `prefix`, e.g. "label#3." or "editorHost.".
    std::vector<std::string> calls(std::string_view prefix) const;
    std::vector<std::string> problems() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> faults;
};

class FakeObject;

// What the caller holds: the table pointer first, as the contract wants it.
struct FakeFace {
    void* const* table;
    FakeObject* owner;
};

// References are counted per object: held() is what the code under test holds
// (handed out by the fake, plus its addRefs, minus its releases).
class FakeObject {
public:
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;
    virtual ~FakeObject() = default;

    const std::string& name() const { return objectName; }
    void* face() { return &objectFace; }
    template <class T> T* as() { return static_cast<T*>(face()); }
    int held() const { return references.load(); }
    int addRefs() const { return addRefCount.load(); }
    int releases() const { return releaseCount.load(); }
    CallLog& log() const { return *callLog; }

    static FakeObject* fromFace(void* self) { return static_cast<FakeFace*>(self)->owner; }

    // Used by the table functions.
    void record(const std::string& operation, const std::string& arguments = {});
    void unexpected(int position);
    int32_t takeReference();
    int32_t dropReference();
    void handOut() { ++references; }

protected:
    FakeObject(CallLog& log, std::string name, void* const* table);
    // Controls refuse calls after their final release.
    virtual bool usable(const std::string&) { return true; }

private:
    FakeFace objectFace;
    CallLog* callLog;
    std::string objectName;
    std::atomic<int> references{0};
    std::atomic<int> addRefCount{0};
    std::atomic<int> releaseCount{0};
};

// A button or a label, made by the editor host's createButton / createLabel.
class FakeControl final : public FakeObject {
public:
    enum class Kind { button, label };

    Kind kind() const { return controlKind; }
    HWND parent() const { return parentWindow; }
    // Last text given by setText, empty before; setTextCount() says whether any came.
    std::string text() const;
    std::wstring wideText() const;
    int setTextCount() const;
    int x() const { return left; }
    int y() const { return top; }
    COLORREF textColor() const { return colour; }
    int id() const { return buttonId; }
    void* listener() const { return clickListener; }
    // Released by the code under test as often as it was handed out.
    bool finallyReleased() const { return releases() > 0 && held() == 0; }

    // The user clicks the button: the listener from setListener gets onClick
    // with this button's id. Fails the test (and returns false) with no listener.
    bool click();

    // The control's own answers.
    void setWidth(int width) { controlWidth = width; }

    // Used by the table functions.
    void setText(void* string);
    void setPosition(int x, int y);
    int getWidth();
    int getX();
    int getY();
    int getId();
    void setListener(void* listener);
    void setTextColor(COLORREF colour);

    FakeControl(CallLog& log, Kind kind, int number, HWND parent, int width, int id);

private:
    bool usable(const std::string& operation) override;

    Kind controlKind;
    HWND parentWindow;
    mutable std::mutex mutex;
    std::wstring lastText;
    int textCalls = 0;
    int left = 0;
    int top = 0;
    int controlWidth;
    COLORREF colour = 0;
    int buttonId;
    void* clickListener = nullptr;
};

struct FakeEditorHostLog {
    std::unique_ptr<CallLog> ownLog; // null when writing into a shared log
};

class FakeEditorHost final : private FakeEditorHostLog, public FakeObject {
public:
    // With a log of its own, or writing into a shared one (FakeHost does).
    FakeEditorHost();
    explicit FakeEditorHost(CallLog& sharedLog);
    ~FakeEditorHost() override;

    std::vector<std::string> calls() const { return log().calls(); }
    std::vector<std::string> calls(std::string_view prefix) const { return log().calls(prefix); }
    std::vector<std::string> problems() const { return log().problems(); }

    // Answers. They apply to controls made afterwards.
    void setOwnerWindow(HWND window) { ownerWindow = window; }
    void setButtonWidth(int width) { buttonWidth = width; }
    void setLabelWidth(int width) { labelWidth = width; }
    void setNextButtonId(int id) { nextButtonId = id; }
    // Runs inside every notifyChanged, on the caller's thread (a host whose
    // handler does real work: waits for its audio callback, repaints).
    void onNotifyChanged(std::function<void()> handler) { notifyHandler = std::move(handler); }
    // Runs first in every createButton and createLabel, on the caller's thread.
    void onCreateControl(std::function<void()> handler) { createHandler = std::move(handler); }

    // Controls made so far, in creation order. They live as long as this object.
    std::vector<FakeControl*> controls() const;
    FakeControl* button(size_t n) const; // the n-th button made (from 0), or null
    FakeControl* label(size_t n) const;  // the n-th label made (from 0), or null
    // The last size asked for with resizeEditor; -1 before any.
    int lastWidth() const { return resizedWidth; }
    int lastHeight() const { return resizedHeight; }

    // Used by the table functions.
    void createControl(FakeControl::Kind kind, HWND parent, int zero, void** out);
    HWND getOwnerWindow();
    void resizeEditor(int zero, int width, int height);
    void notifyChanged();

private:
    FakeControl* nth(FakeControl::Kind kind, size_t n) const;

    mutable std::mutex mutex;
    std::vector<std::unique_ptr<FakeControl>> made;
    HWND ownerWindow = nullptr;
    int buttonWidth = 75;
    int labelWidth = 60;
    int nextButtonId = 4711;
    int resizedWidth = -1;
    int resizedHeight = -1;
    std::function<void()> notifyHandler;
    std::function<void()> createHandler;
};

// The log comes first so that the objects below can write into it.
struct FakeHostLog {
    CallLog sharedLog;
};

class FakeHost final : private FakeHostLog, public FakeObject {
public:
    FakeHost();
    ~FakeHost() override;

    FakeEditorHost& editorHost() { return services; }
    std::vector<std::string> calls() const { return sharedLog.calls(); }
    std::vector<std::string> calls(std::string_view prefix) const {
        return sharedLog.calls(prefix);
    }
    std::vector<std::string> problems() const { return sharedLog.problems(); }
    void clearCalls() { sharedLog.clear(); }

    // getService answers `result`, and hands out the editor host (with a
    // reference) only when `handOut`; otherwise the out pointer is not written.
    void answerGetService(int result, bool handOut) {
        serviceResult = result;
        serviceHandedOut = handOut;
    }
    void checkBalanceAtDestruction(bool check) { checkBalance = check; }

    // Used by the table function.
    int getService(int id, void** out);

private:
    FakeEditorHost services;
    int serviceResult = 0;
    bool serviceHandedOut = true;
    bool checkBalance = true;
};

} // namespace pendrel::test
