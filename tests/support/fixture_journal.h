// The test side of the fixture plug-ins (tests/fixtures): the journal of calls
// they received, their live object / reference counters, and the runtime
// settings they read. The test program exports the functions the fixtures look
// up (tests/fixtures/fixture_abi.h); everything here is thread-safe and outlives
// any fixture module, so it can be read after FreeLibrary.
//
// Line formats, fixture names and settings: tests/fixtures/README.md.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pendrel_test {

namespace journal {

std::vector<std::string> lines();
// The lines with the id of the thread each was recorded on (the thread that
// made the call into the fixture).
struct Entry {
    std::string line;
    unsigned long thread;
};
std::vector<Entry> entries();
// Forgets the lines; counters and settings stay.
void clear();
// Index of the first line at or after `from` that starts with prefix; -1 if none.
int indexOf(const std::string& prefix, int from = 0);
// Number of lines that start with prefix.
int countOf(const std::string& prefix);
// The lines that start with prefix, in order.
std::vector<std::string> matching(const std::string& prefix);
// The whole journal, one line per line, for failure messages.
std::string dump();
// Waits until a line starting with prefix exists at or after `from` (or the
// bound passes); returns its index or -1.
int waitFor(const std::string& prefix, std::chrono::milliseconds bound = std::chrono::seconds(30),
            int from = 0);

// "objects", "references", "objects.<role>", "references.<role>" with role
// factory, component, controller, single, view.
long long counter(const std::string& name);
// Sets every counter back to zero; only meaningful when no fixture object lives.
void resetCounters();

void setSetting(const std::string& key, const std::string& value);
void clearSetting(const std::string& key);
void clearSettings();
// Calls `watcher` on the fixture's thread, before the value goes back, for every
// setting a fixture reads (empty: stop watching). It runs outside the journal's
// lock and may read the journal.
void watchSettingReads(std::function<void(const std::string& key)> watcher);

// A pointer in the journal's notation: "0x" and lower-case hex, "0x0" for null.
std::string pointerText(const void* pointer);

// True when this program exports the functions the fixtures look up.
bool exported();

} // namespace journal

// Windows path of build/bin/fixtures/<name>.vst3, found from the running
// program's folder (test programs live in build/bin).
std::wstring fixturePath(const char* name);

} // namespace pendrel_test
