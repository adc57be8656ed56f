/*
 * Builds the argument text that hands a worker its channel handle and its parent's process id, and
 * parses the same two values back. Both directions share the flag constants, so the two can't
 * drift apart. Parsing gathers into a local copy and hands it over only when both flags were
 * accepted; otherwise the caller gets the defaults.
 */
#include "vst3/remote/worker_command_line.h"

#include <cstdint>
#include <limits>

namespace pendrel::remote {
namespace {

constexpr wchar_t kChannelFlag[] = L"--channel";
constexpr wchar_t kParentFlag[] = L"--parent";

bool parseDecimal(const wchar_t* text, std::uint64_t limit, std::uint64_t& value) {
    value = 0;
    if (text == nullptr || *text == L'\0') {
        return false;
    }
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        if (*at < L'0' || *at > L'9') {
            return false;
        }
        const unsigned digit = static_cast<unsigned>(*at - L'0');
        // Tests before multiplying, so the value can't wrap. With a limit of 4294967295 and
        // 429496729 so far, a digit 5 passes, but 6 gives (limit - 6) / 10 = 429496728 and is
        // refused.
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return value != 0;
}

} // namespace

std::wstring workerCommandLine(const std::wstring& program, const WorkerArguments& arguments) {
    const auto handle =
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arguments.channel));
    return L"\"" + program + L"\" " + kChannelFlag + L" " + std::to_wstring(handle) + L" " +
           kParentFlag + L" " + std::to_wstring(arguments.parent);
}

bool parseWorkerArguments(int count, const wchar_t* const* arguments, WorkerArguments& parsed) {
    parsed = WorkerArguments{};
    WorkerArguments read;
    // Exactly two pairs, which also keeps arguments[i + 1] in range below.
    if (count != 4) {
        return false;
    }
    bool haveChannel = false;
    bool haveParent = false;
    for (int i = 0; i < count; i += 2) {
        const std::wstring flag = arguments[i];
        std::uint64_t value = 0;
        // A repeated flag falls through to the last branch and is refused.
        if (flag == kChannelFlag && !haveChannel) {
            if (!parseDecimal(arguments[i + 1], std::numeric_limits<std::uintptr_t>::max(),
                              value)) {
                return false;
            }
            read.channel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
            haveChannel = true;
        } else if (flag == kParentFlag && !haveParent) {
            if (!parseDecimal(arguments[i + 1], std::numeric_limits<DWORD>::max(), value)) {
                return false;
            }
            read.parent = static_cast<DWORD>(value);
            haveParent = true;
        } else {
            return false;
        }
    }
    if (!haveChannel || !haveParent) {
        return false;
    }
    parsed = read;
    return true;
}

} // namespace pendrel::remote
