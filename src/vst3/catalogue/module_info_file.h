// A bundle's classes from its moduleinfo.json, without loading its module:
// the one in Contents\Resources (SDK 3.7.8 on), else the one in Contents
// (3.7.5 to 3.7.7), read with the SDK's own parser, which takes the JSON5
// the SDK's writer makes (trailing commas).
#pragma once

#include "vst3/catalogue/catalogue.h"

#include <string>
#include <vector>

namespace pendrel::catalogue {

enum class InfoRead {
    listed,  // `classes` holds its effect classes (maybe none)
    missing, // the bundle has no moduleinfo.json
    broken,  // it has one that does not parse or names a class id wrongly
};

InfoRead readModuleInfo(const std::wstring& bundle, std::vector<ClassInfo>& classes);

// The effect classes a moduleinfo.json names; false when it is broken.
bool classesFromModuleInfo(const std::string& json, std::vector<ClassInfo>& classes);

} // namespace pendrel::catalogue
