/*
 * Asks for the size first, then reads the value; a variable set to nothing gives the same empty
 * string as one not set.
 */
#include "vst3/catalogue/environment.h"

#include <windows.h>

namespace pendrel::catalogue {

std::wstring environmentText(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, &value[0], needed);
    // The size counts the closing null, the length does not: "abc" needs 4 and gives 3. A value
    // that grew between the calls gives empty.
    value.resize(length < needed ? length : 0);
    return value;
}

} // namespace pendrel::catalogue
