#include "fixture_journal.h"

#include "fixtures/fixture_abi.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace pendrel_test {

namespace {

struct Store {
    std::mutex lock;
    std::condition_variable added;
    std::vector<std::string> lines;
    std::vector<unsigned long> threads; // the thread each line was recorded on
    std::map<std::string, long long> counters;
    // A fixture copies a value after the lock is gone, maybe while the test
    // clears the settings: values live in `values`, which only grows.
    std::map<std::string, const std::string*> settings;
    // A set never moves its elements when it grows, so pointers to them and to their characters
    // stay valid.
    std::set<std::string> values;
    std::function<void(const std::string&)> settingReads;
};

// Built on first use, which C++ makes safe even if two threads arrive together.
Store& store() {
    static Store instance;
    return instance;
}

// compare() cuts the range at the end of the line, so a line shorter than the prefix simply
// doesn't match; an empty prefix matches every line.
bool startsWith(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

} // namespace pendrel_test

extern "C" __declspec(dllexport) void PendrelFixtureRecord(const char* line) {
    pendrel_test::Store& s = pendrel_test::store();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.lines.emplace_back(line != nullptr ? line : "");
        s.threads.push_back(GetCurrentThreadId());
    }
    s.added.notify_all();
}

extern "C" __declspec(dllexport) void PendrelFixtureCount(const char* counter, int delta) {
    pendrel_test::Store& s = pendrel_test::store();
    std::lock_guard<std::mutex> hold(s.lock);
    // A counter seen for the first time starts at 0; a negative delta counts down.
    s.counters[counter != nullptr ? counter : ""] += delta;
}

extern "C" __declspec(dllexport) const char* PendrelFixtureSetting(const char* key) {
    pendrel_test::Store& s = pendrel_test::store();
    const std::string name(key != nullptr ? key : "");
    const char* value = nullptr;
    std::function<void(const std::string&)> watcher;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        const auto found = s.settings.find(name);
        // Null means the key has no setting, which differs from a setting with empty text.
        value = found != s.settings.end() ? found->second->c_str() : nullptr;
        // Copied so it can run after the unlock: a watcher that reads the journal would otherwise
        // deadlock. The value is already chosen, so a setting changed by the watcher shows only in
        // the next read.
        watcher = s.settingReads;
    }
    if (watcher) {
        watcher(name);
    }
    return value;
}

namespace pendrel_test {

namespace journal {

std::vector<std::string> lines() {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.lines;
}

void clear() {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.lines.clear();
    s.threads.clear();
}

std::vector<Entry> entries() {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<Entry> all;
    all.reserve(s.lines.size());
    for (size_t i = 0; i < s.lines.size(); ++i) {
        all.push_back(Entry{s.lines[i], s.threads[i]});
    }
    return all;
}

int indexOf(const std::string& prefix, int from) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    // A negative start counts as 0; cast directly, -1 would become a huge index and skip every
    // line.
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < s.lines.size(); ++i) {
        if (startsWith(s.lines[i], prefix)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int countOf(const std::string& prefix) {
    return static_cast<int>(matching(prefix).size());
}

std::vector<std::string> matching(const std::string& prefix) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<std::string> found;
    for (const std::string& line : s.lines) {
        if (startsWith(line, prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

std::string dump() {
    std::string text;
    for (const std::string& line : lines()) {
        text += line;
        text += '\n';
    }
    return text;
}

int waitFor(const std::string& prefix, std::chrono::milliseconds bound, int from) {
    Store& s = store();
    std::unique_lock<std::mutex> hold(s.lock);
    int found = -1;
    // The condition is tested before sleeping and again on each wake, with the lock held, so a
    // line already there returns at once. On timeout found is still -1.
    s.added.wait_for(hold, bound, [&] {
        for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < s.lines.size(); ++i) {
            if (startsWith(s.lines[i], prefix)) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

long long counter(const std::string& name) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto found = s.counters.find(name);
    return found != s.counters.end() ? found->second : 0;
}

void resetCounters() {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.counters.clear();
}

void setSetting(const std::string& key, const std::string& value) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    // insert() returns the existing element for a repeated text: setting "1", "2", then "1" again
    // stores two strings and points back to the first.
    s.settings[key] = &*s.values.insert(value).first;
}

void clearSetting(const std::string& key) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    // Only the key goes; the text stays in values, so a pointer handed out earlier can still be
    // read.
    s.settings.erase(key);
}

void clearSettings() {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.settings.clear();
}

// A read that already copied the old watcher may still call it after this returns, so whatever it
// captures must outlive such reads.
void watchSettingReads(std::function<void(const std::string& key)> watcher) {
    Store& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    s.settingReads = std::move(watcher);
}

std::string pointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

bool exported() {
    // Null asks for the running program itself, not for a DLL.
    HMODULE program = GetModuleHandleW(nullptr);
    return GetProcAddress(program, PENDREL_FIXTURE_RECORD_EXPORT) != nullptr &&
           GetProcAddress(program, PENDREL_FIXTURE_COUNT_EXPORT) != nullptr &&
           GetProcAddress(program, PENDREL_FIXTURE_SETTING_EXPORT) != nullptr;
}

} // namespace journal

std::wstring fixturePath(const char* name) {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    std::wstring folder(program, length);
    const size_t slash = folder.find_last_of(L"\\/");
    // "C:\bin\t.exe" gives "C:\bin". If the name lookup fails, length is 0, no slash is found and
    // the path becomes relative to the current folder.
    folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
    std::wstring path = folder + L"\\" + std::wstring(L"" PENDREL_FIXTURE_DIR_NAME) + L"\\";
    for (const char* c = name; c != nullptr && *c != '\0'; ++c) {
        // Through unsigned char, byte 0xE9 becomes 0x00E9; a signed char would widen to 0xFFE9.
        path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return path + L".vst3";
}

} // namespace pendrel_test
