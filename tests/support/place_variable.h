// Sets PENDREL_SEPARATE_PROCESS for as long as it lives, and takes it away
// again. Tests of what happens in our process after a crash or a hang set it
// to "none": otherwise the crash moves the class to a separate process and the
// next load of it in the same test runs there.
#pragma once

#include <windows.h>

namespace pendrel::test {

class PlaceVariable {
public:
    explicit PlaceVariable(const wchar_t* value) {
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", value);
    }
    ~PlaceVariable() { SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", nullptr); }
    PlaceVariable(const PlaceVariable&) = delete;
    PlaceVariable& operator=(const PlaceVariable&) = delete;
};

} // namespace pendrel::test
