/*
 * Keeps the ordered record of calls that the fakes write and tests compare, and turns handles and
 * UTF-16 text into its notation. One mutex covers both lists, so threads may write while a test
 * reads, and readers get copies that later calls don't change. A fault enters both lists in one
 * step.
 */
#include "fake_host.h"

#include <cstdio>

namespace pendrel::test {

std::string hexText(uintptr_t value) {
    char text[2 + 2 * sizeof(uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string handleText(const void* handle) {
    return hexText(reinterpret_cast<uintptr_t>(handle));
}

std::string utf8FromUtf16(const wchar_t* text) {
    if (text == nullptr || text[0] == L'\0') {
        return {};
    }
    // The -1 makes the count include the terminator: "é" needs 3 bytes, and the final resize
    // leaves 2. A failed conversion returns 0 and ends as an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.resize(static_cast<size_t>(bytes - 1));
    return result;
}

void CallLog::add(std::string line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(std::move(line));
}

void CallLog::problem(std::string line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
    faults.push_back(std::move(line));
}

std::vector<std::string> CallLog::calls() const {
    std::lock_guard<std::mutex> hold(mutex);
    return lines;
}

std::vector<std::string> CallLog::calls(std::string_view prefix) const {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<std::string> matching;
    for (const std::string& line : lines) {
        if (std::string_view(line).substr(0, prefix.size()) == prefix) {
            matching.push_back(line);
        }
    }
    return matching;
}

std::vector<std::string> CallLog::problems() const {
    std::lock_guard<std::mutex> hold(mutex);
    return faults;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> hold(mutex);
    lines.clear();
    faults.clear();
}

} // namespace pendrel::test
