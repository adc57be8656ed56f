/*
 * Appends JSON text to one string, with beforeValue deciding whether a comma goes first. The stack
 * firstInScope remembers for each open scope whether it is still empty, and afterKey holds back
 * the comma between a key and its value. Callers must match each begin with its end and follow
 * each key with one value.
 */
#include "formats/json_writer.h"

#include <cmath>
#include <cstdio>

namespace host {

// In a new object, key("a"), number(1), key("b") gives {"a":1,"b": since only the second key finds
// the flag cleared.
void JsonWriter::beforeValue() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!firstInScope.empty()) {
        if (!firstInScope.back()) {
            out += ',';
        }
        firstInScope.back() = false;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    out += '{';
    // Pushed after beforeValue, so the comma is decided by the enclosing scope.
    firstInScope.push_back(true);
}

void JsonWriter::endObject() {
    firstInScope.pop_back();
    out += '}';
}

void JsonWriter::beginArray() {
    beforeValue();
    out += '[';
    firstInScope.push_back(true);
}

void JsonWriter::endArray() {
    firstInScope.pop_back();
    out += ']';
}

JsonWriter& JsonWriter::key(const std::string& name) {
    beforeValue();
    quote(name);
    out += ':';
    afterKey = true;
    return *this;
}

void JsonWriter::string(const std::string& text) {
    beforeValue();
    quote(text);
}

void JsonWriter::quote(const std::string& text) {
    out += '"';
    // Unsigned, because a negative char from a UTF-8 byte would pass the test for control
    // characters below.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c); // UTF-8 passes as it is
            }
        }
    }
    out += '"';
}

void JsonWriter::number(long long value) {
    beforeValue();
    out += std::to_string(value);
}

void JsonWriter::real(double value) {
    beforeValue();
    if (!std::isfinite(value)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    char text[32];
    // Seventeen significant digits let a double be read back exactly.
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out += "null";
}

} // namespace host
