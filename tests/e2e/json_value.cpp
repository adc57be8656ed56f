/*
 * Turns JSON text into a tree of JsonValue by recursive descent. parseJson clears the result and
 * hands it to a Reader, whose document reads one value and then insists that nothing but white
 * space follows. parse picks a method by the next character, and object and array call parse again
 * for what they hold, with one shared position that only moves forward. A failure comes back up as
 * false with the first message recorded; the value may then be only partly filled.
 */
#include "json_value.h"

#include <cstdlib>

namespace e2e {

namespace {

class Reader {
public:
    explicit Reader(const std::string& source) : text(source) {}

    bool document(JsonValue& value) {
        if (!parse(value, 0)) {
            return false;
        }
        space();
        return at == text.size() || fail("text after the value");
    }
    std::string error;

private:
    // The outermost value has depth 0 and the test is depth > 64, so 65 arrays inside one another
    // still parse and a 66th is refused. This bounds the recursion and so the stack it uses.
    static constexpr int kDeepest = 64;

    bool fail(const std::string& why) {
        // The first message stays, as it is nearest the cause: a member name without its closing
        // quote reports "unterminated string", and object's "member name expected" does not
        // replace it.
        if (error.empty()) {
            error = why + " at offset " + std::to_string(at);
        }
        return false;
    }
    void space() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare takes no more than what is left of the text, so "tru" at the end is simply
        // unequal.
        if (text.compare(at, w.size(), w) != 0) {
            return fail("unknown word");
        }
        at += w.size();
        return true;
    }
    bool parse(JsonValue& value, int depth) {
        if (depth > kDeepest) {
            return fail("nested too deep");
        }
        space();
        if (at >= text.size()) {
            return fail("value expected");
        }
        switch (text[at]) {
        case '{':
            return object(value, depth);
        case '[':
            return array(value, depth);
        case '"':
            value.type = JsonValue::Type::String;
            return string(value.text);
        case 't':
            value.type = JsonValue::Type::Boolean;
            value.boolean = true;
            return literal("true");
        case 'f':
            // boolean keeps its default of false, since parse is only given newly made values.
            value.type = JsonValue::Type::Boolean;
            return literal("false");
        case 'n':
            value.type = JsonValue::Type::Null;
            return literal("null");
        default:
            return number(value);
        }
    }
    bool object(JsonValue& value, int depth) {
        value.type = JsonValue::Type::Object;
        ++at;
        space();
        if (at < text.size() && text[at] == '}') {
            ++at;
            return true;
        }
        for (;;) {
            space();
            std::string key;
            // string steps over the opening quote unseen, so it must be checked here. After a
            // comma the loop returns to this test, so {"a":1,} fails at the '}'.
            if (at >= text.size() || text[at] != '"' || !string(key)) {
                return fail("member name expected");
            }
            space();
            if (at >= text.size() || text[at] != ':') {
                return fail("':' expected");
            }
            ++at;
            // Added before its value is read, so that parse fills it in place; nested calls grow
            // only that value's own vectors, and the reference stays valid. A repeated name is
            // added again.
            value.members.emplace_back(key, JsonValue());
            if (!parse(value.members.back().second, depth + 1)) {
                return false;
            }
            space();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }
    bool array(JsonValue& value, int depth) {
        value.type = JsonValue::Type::Array;
        ++at;
        space();
        if (at < text.size() && text[at] == ']') {
            ++at;
            return true;
        }
        for (;;) {
            value.items.emplace_back();
            if (!parse(value.items.back(), depth + 1)) {
                return false;
            }
            space();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }
    // Four hex digits give at most 0xFFFF, so three bytes are enough: 0xE9 becomes 0xC3 0xA9, and
    // 0x20AC becomes 0xE2 0x82 0xAC.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool string(std::string& out) {
        ++at; // the opening quote
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"') {
                return true;
            }
            // Where char is signed, a UTF-8 byte such as 0xC3 is negative and without the cast
            // would count as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // This break leaves the loop for "unterminated string"; those in the switch below only
            // leave the switch.
            if (at >= text.size()) {
                break;
            }
            const char e = text[at++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (at + 4 > text.size()) {
                    return fail("short \\u escape");
                }
                char* end = nullptr;
                const std::string hex = text.substr(at, 4);
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4) {
                    return fail("bad \\u escape");
                }
                appendUtf8(out, static_cast<unsigned>(code));
                at += 4;
                break;
            }
            default:
                return fail("unknown escape");
            }
        }
        return fail("unterminated string");
    }
    bool number(JsonValue& value) {
        const char* start = text.c_str() + at;
        // The first character is checked because strtod alone would also take a leading '+' or
        // "inf".
        if (*start != '-' && (*start < '0' || *start > '9')) {
            return fail("value expected");
        }
        char* end = nullptr;
        value.type = JsonValue::Type::Number;
        value.number = std::strtod(start, &end);
        at += static_cast<size_t>(end - start);
        return true;
    }

    const std::string& text;
    size_t at = 0;
};

} // namespace

const JsonValue* JsonValue::find(const std::string& key) const {
    for (const auto& member : members) {
        // With a repeated name the first member wins. The pointer is into members and lasts only
        // while that vector is unchanged.
        if (member.first == key) {
            return &member.second;
        }
    }
    return nullptr;
}

bool parseJson(const std::string& text, JsonValue& value, std::string& error) {
    Reader reader(text);
    value = JsonValue();
    const bool ok = reader.document(value);
    error = reader.error;
    return ok;
}

} // namespace e2e
