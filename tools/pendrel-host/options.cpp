#include "options.h"

#include "formats/file_io.h"

#include <cwchar>

namespace host {

Options::Options(int argc, wchar_t** argv, int first) {
    for (int i = first; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    taken.assign(args.size(), false);
}

bool Options::value(const wchar_t* name, std::wstring& out) {
    const std::wstring option = std::wstring(L"--") + name;
    for (size_t i = 0; i < args.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        if (args[i] == option && i + 1 < args.size()) {
            taken[i] = taken[i + 1] = true;
            out = args[i + 1];
            noteRepeats(option, true);
            return true;
        }
        if (args[i].compare(0, option.size() + 1, option + L"=") == 0) {
            taken[i] = true;
            out = args[i].substr(option.size() + 1);
            noteRepeats(option, true);
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> Options::values(const wchar_t* name) {
    const std::wstring option = std::wstring(L"--") + name;
    std::vector<std::wstring> found;
    for (size_t i = 0; i < args.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        if (args[i] == option && i + 1 < args.size()) {
            taken[i] = taken[i + 1] = true;
            found.push_back(args[i + 1]);
            ++i;
        } else if (args[i].compare(0, option.size() + 1, option + L"=") == 0) {
            taken[i] = true;
            found.push_back(args[i].substr(option.size() + 1));
        }
    }
    return found;
}

bool Options::number(const wchar_t* name, int& out, int minimum, int maximum, std::string& error) {
    std::wstring text;
    if (!value(name, text)) {
        // An absent option is no error: `out` keeps what the caller put there as its default.
        return true;
    }
    wchar_t* end = nullptr;
    const long parsed = std::wcstol(text.c_str(), &end, 10);
    // wcstol stops at the first character it can't use, so "12x" leaves `end` on the x.
    if (text.empty() || *end != L'\0' || parsed < minimum || parsed > maximum) {
        error = "--" + toUtf8(name) + " wants a whole number from " + std::to_string(minimum) +
                " to " + std::to_string(maximum) + ", not '" + toUtf8(text) + "'";
        return false;
    }
    out = static_cast<int>(parsed);
    return true;
}

bool Options::flag(const wchar_t* name) {
    const std::wstring option = std::wstring(L"--") + name;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!taken[i] && args[i] == option) {
            taken[i] = true;
            noteRepeats(option, false);
            return true;
        }
    }
    return false;
}

// The first use counts; a second one of the same option is a mistake worth
// naming rather than an "unknown argument".
void Options::noteRepeats(const std::wstring& option, bool hasValue) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        if (args[i] == option || args[i].compare(0, option.size() + 1, option + L"=") == 0) {
            taken[i] = true;
            if (hasValue && args[i] == option && i + 1 < args.size()) {
                taken[i + 1] = true;
            }
            if (repeated.empty()) {
                repeated = toUtf8(option) + " is given more than once (see --help)";
            }
        }
    }
}

std::vector<std::wstring> Options::positional() {
    std::vector<std::wstring> result;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!taken[i] && args[i].compare(0, 2, L"--") != 0) {
            taken[i] = true;
            result.push_back(args[i]);
        }
    }
    return result;
}

bool Options::leftover(std::string& error) const {
    if (!repeated.empty()) {
        error = repeated;
        return true;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        if (!taken[i]) {
            error = "unknown or incomplete argument '" + toUtf8(args[i]) + "' (see --help)";
            return true;
        }
    }
    return false;
}

} // namespace host
