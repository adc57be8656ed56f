// Command-line options: `--name value` or `--name=value`, flags, and the rest
// as positional arguments. Every option is taken once by the command that
// knows it; what is left over is an error.
#pragma once

#include <string>
#include <vector>

namespace host {

class Options {
public:
    Options(int argc, wchar_t** argv, int first);

    bool value(const wchar_t* name, std::wstring& out);
    // Every value of an option that may be given more than once, in order.
    std::vector<std::wstring> values(const wchar_t* name);
    // False with `error` set when the option is there but not a number in range.
    bool number(const wchar_t* name, int& out, int minimum, int maximum, std::string& error);
    bool flag(const wchar_t* name);
    std::vector<std::wstring> positional();
    // Names an option given more than once, or else the first argument
    // nobody took.
    bool leftover(std::string& error) const;

private:
    void noteRepeats(const std::wstring& option, bool hasValue);
    std::string repeated;
    std::vector<std::wstring> args;
    std::vector<bool> taken;
};

} // namespace host
