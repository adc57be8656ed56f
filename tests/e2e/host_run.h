// Runs pendrel-host.exe (next to the test) with arguments and collects what it
// printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct HostRun {
    int exitCode = -1;
    std::string output;      // stdout and stderr together, in order
    bool endedInTime = true; // false: ended by finishWithin's bound
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
};

HostRun runHost(const std::vector<std::wstring>& arguments);

// A host started and left running, for tests that work its window from outside.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::wstring>& arguments);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    bool started() const { return process != nullptr; }
    unsigned long id() const { return processId; }
    // Waits for the end and collects the output.
    HostRun finish();
    // The same, but a host still running after `boundMs` is ended (exit code
    // kEndedByBound).
    HostRun finishWithin(unsigned long boundMs);
    static constexpr int kEndedByBound = 98;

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
