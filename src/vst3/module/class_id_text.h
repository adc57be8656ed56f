// A class id as text: 32 hexadecimal digits, upper case, in the order
// moduleinfo.json on Windows writes it (the GUID's fields: the first 32-bit
// field, the two 16-bit ones, then the eight bytes), so a class listed from
// its bundle's file and one listed by loading its module name the same id.
#pragma once

#include <pluginterfaces/base/funknown.h>

#include <string>

namespace pendrel {

std::string classIdText(const Steinberg::TUID id);

// `text` as classIdText writes it: 32 hexadecimal digits of either case, upper
// case in `normal`; false for anything else.
bool normalClassIdText(const std::string& text, std::string& normal);

} // namespace pendrel
