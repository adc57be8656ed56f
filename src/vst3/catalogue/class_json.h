// A class's description as one JSON object, the same fields wherever it is
// written: the worker's answer, the cache, `pendrel-host list --json`:
// {"name", "vendor", "category", "subCategories": [...], "version",
//  "classId", "kind": "effect" | "instrument"}.
#pragma once

#include "vst3/catalogue/catalogue.h"
#include "vst3/catalogue/json_text.h"

#include <string>

namespace pendrel::catalogue {

// The members, without the braces, so a caller may add its own.
void appendClassMembers(std::string& out, const ClassInfo& info);

// False when a member is missing or not what it should be (the class id
// included: 32 hexadecimal digits). The kind is read, not worked out again.
bool classFromJson(const JSON::Object& object, ClassInfo& info);

} // namespace pendrel::catalogue
