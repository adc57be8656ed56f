/*
 * Holds both directions of the scan's answer: scanAnswerText writes the classes as JSON and
 * classesFromScanAnswer reads them back, so a change to the layout has to be made in both. For
 * scans that listed nothing, scanFailureText turns the exit status into a phrase.
 */
#include "vst3/catalogue/scan_answer.h"

#include "vst3/catalogue/class_json.h"

#include <cstdio>

namespace pendrel::catalogue {

// A module without effect classes still gives an array, an empty one, which reads back as a valid
// answer.
std::string scanAnswerText(const std::vector<ClassInfo>& classes) {
    std::string text = "{\"classes\":[";
    for (size_t i = 0; i < classes.size(); ++i) {
        text += i > 0 ? ",\n{" : "\n{";
        appendClassMembers(text, classes[i]);
        text += '}';
    }
    text += "]}\n";
    return text;
}

bool classesFromScanAnswer(const std::string& text, std::vector<ClassInfo>& classes) {
    auto parsed = JSON::Document::parse(text);
    const JSON::Document* document = std::get_if<JSON::Document>(&parsed);
    const std::optional<JSON::Object> root = document ? document->asObject() : std::nullopt;
    const std::optional<JSON::Value> list = root ? member(*root, "classes") : std::nullopt;
    const std::optional<JSON::Array> array = list ? list->asArray() : std::nullopt;
    if (!array) {
        return false;
    }
    std::vector<ClassInfo> read;
    for (const auto& element : *array) {
        const std::optional<JSON::Object> object = element.value().asObject();
        ClassInfo info;
        // One bad class rejects the whole answer, and `classes` stays as it was because it is
        // assigned only after the loop.
        if (!object || !classFromJson(*object, info)) {
            return false;
        }
        read.push_back(std::move(info));
    }
    classes = std::move(read);
    return true;
}

std::string scanFailureText(DWORD status) {
    switch (status) {
    case kScanNotLoaded:
        return "Windows cannot load it as a library";
    case kScanInitFailed:
        return "its InitDll failed";
    case kScanCrashed:
        return "it crashed while it was scanned";
    case kScanNoFactory:
        return "it is no VST 3 module (no plug-in factory)";
    case kScanNotWritten:
        return "its scan could not be written down";
    case kScanBadCommandLine:
        return "the scanner refused its command line";
    default:
        break;
    }
    // Takes in statuses the worker did not choose, such as 0xC0000005 after an access violation. A
    // DWORD has at most eight hex digits, so the text stays well inside the buffer.
    char text[96];
    std::snprintf(text, sizeof(text), "the scan ended without an answer (exit status 0x%lX)",
                  static_cast<unsigned long>(status));
    return text;
}

} // namespace pendrel::catalogue
