#include "vst3/module/class_kind.h"

#include <cstring>

namespace pendrel {

namespace {
// Whether a '|'-separated subcategory list names `wanted` as one of its parts.
bool namesPart(const char* subCategories, const char* wanted) {
    const size_t length = std::strlen(wanted);
    for (const char* part = subCategories; part != nullptr && *part != '\0';) {
        const char* end = std::strchr(part, '|');
        const size_t size = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
        if (size == length && std::strncmp(part, wanted, length) == 0) {
            return true;
        }
        part = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}
} // namespace

bool instrumentBySubCategories(const char* subCategories) {
    // "Fx|Instrument" is an effect that may also be loaded as an instrument.
    return namesPart(subCategories, "Instrument") && !namesPart(subCategories, "Fx");
}

} // namespace pendrel
