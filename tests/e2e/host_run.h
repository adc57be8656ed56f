// Runs pendrel-host.exe (next to the test) with arguments and collects what it
// printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct HostRun {
    int exitCode = -1;
    std::string output;      // stdout and stderr together, in order
    bool timedOut = false;   // ended by the bound, not by itself
    bool endedInTime = true; // the same, as finishWithin says it
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
};

HostRun runHost(const std::vector<std::wstring>& arguments);
// The same for a run that could hang: ended once it has run `boundMs`.
HostRun runHostBounded(const std::vector<std::wstring>& arguments, unsigned long boundMs);

// A host started and left running, for tests that work its window from outside.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::wstring>& arguments);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    bool started() const { return process != nullptr; }
    unsigned long id() const { return processId; }
    // Waits for the end (at most `boundMs`, then ends it) and collects the output.
    HostRun finish(unsigned long boundMs = 0xFFFFFFFFul);
    // The same with a bound, for a run that must end by itself in time.
    HostRun finishWithin(unsigned long boundMs);

private:
    void* process = nullptr;
    void* output = nullptr;
    unsigned long processId = 0;
    std::string startError;
};

std::wstring binDirectory();
std::wstring samplePlugin(); // full Windows path
// A folder of its own for one test's files, empty.
std::wstring workDirectory(const std::wstring& name);
std::string narrow(const std::wstring& text);

} // namespace e2e
