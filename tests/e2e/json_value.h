// A small JSON reader for what the host prints with --json: enough of the
// grammar to reject a malformed object and to walk a well-formed one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                           // an array's
    std::vector<std::pair<std::string, JsonValue>> members; // an object's, in order

    // The member called `key`, or null when there is none (or this is no object).
    const JsonValue* find(const std::string& key) const;
    bool is(Type wanted) const { return type == wanted; }
};

// The whole of `text` must be one value (white space around it is fine);
// otherwise false, with `error` saying where it went wrong.
bool parseJson(const std::string& text, JsonValue& value, std::string& error);

} // namespace e2e
