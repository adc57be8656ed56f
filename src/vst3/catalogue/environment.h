// An environment variable's value; empty when it is not set.
#pragma once

#include <string>

namespace pendrel::catalogue {

std::wstring environmentText(const wchar_t* name);

} // namespace pendrel::catalogue
