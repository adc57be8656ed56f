// Writing JSON text (the cache, the worker's answer) and reading the
// documents the SDK's JSON reader (third_party/vst3_moduleinfo, JSON5) made
// of it.
#pragma once

#include <jsoncxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendrel::catalogue {

// `text` (UTF-8) as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// A member of an object, by name; empty when there is none.
std::optional<JSON::Value> member(const JSON::Object& object, std::string_view name);
std::optional<std::string> textMember(const JSON::Object& object, std::string_view name);
std::optional<std::int64_t> integerMember(const JSON::Object& object, std::string_view name);
// An array of strings; empty when it is missing or anything in it is not a string.
std::optional<std::vector<std::string>> textsMember(const JSON::Object& object,
                                                    std::string_view name);

} // namespace pendrel::catalogue
