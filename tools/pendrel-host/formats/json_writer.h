// A JSON text built in one pass: objects, arrays, strings (UTF-8 in, escaped),
// numbers, booleans and null. Commas and nesting are the writer's job.
#pragma once

#include <string>
#include <vector>

namespace host {

class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Inside an object: the key of the next value.
    JsonWriter& key(const std::string& name);
    void string(const std::string& text);
    void number(long long value);
    void real(double value);
    void boolean(bool value);
    void null();
    const std::string& text() const { return out; }

private:
    void beforeValue();
    void quote(const std::string& text);
    std::string out;
    std::vector<bool> firstInScope; // one entry per open object or array
    bool afterKey = false;
};

} // namespace host
