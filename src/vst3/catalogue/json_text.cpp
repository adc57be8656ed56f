/*
 * Escapes strings for output and looks up typed members in parsed objects. The typed readers all
 * go through member and give an empty optional both for a missing member and for one of the wrong
 * type, so callers need a single test for either.
 */
#include "vst3/catalogue/json_text.h"

namespace pendrel::catalogue {

void appendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would count as
        // below 0x20 and be escaped one by one.
        const auto byte = static_cast<unsigned char>(c);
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
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Searches from the front, so the first of two members with the same name wins.
std::optional<JSON::Value> member(const JSON::Object& object, std::string_view name) {
    for (const auto& element : object) {
        if (element.name().text() == name) {
            return element.value();
        }
    }
    return std::nullopt;
}

std::optional<std::string> textMember(const JSON::Object& object, std::string_view name) {
    const std::optional<JSON::Value> value = member(object, name);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<JSON::String> text = value->asString();
    if (!text) {
        return std::nullopt;
    }
    return std::string(text->text());
}

std::optional<std::int64_t> integerMember(const JSON::Object& object, std::string_view name) {
    const std::optional<JSON::Value> value = member(object, name);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<JSON::Number> number = value->asNumber();
    if (!number) {
        return std::nullopt;
    }
    return number->getInteger();
}

// An empty array gives an empty list, which is not the same as the empty optional for a missing
// member. One element that is not a string discards all the others.
std::optional<std::vector<std::string>> textsMember(const JSON::Object& object,
                                                    std::string_view name) {
    const std::optional<JSON::Value> value = member(object, name);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<JSON::Array> array = value->asArray();
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        const std::optional<JSON::String> text = element.value().asString();
        if (!text) {
            return std::nullopt;
        }
        texts.emplace_back(text->text());
    }
    return texts;
}

} // namespace pendrel::catalogue
