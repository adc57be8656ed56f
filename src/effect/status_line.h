// The effect's last status message and whether it is an error: kept while the
// panel is closed and shown at its next opening. Written from any thread but
// the audio thread; owns its lock, held only to copy.
#pragma once

#include "base/critical_section.h"

#include <cstdint>
#include <string>

namespace pendrel {

constexpr int kStatusTextBytes = 256;

class StatusLine {
public:
    // Keeps as much of `text` as fits, never splitting a UTF-8 sequence.
    void store(const char* text, bool isError);

    struct Shown {
        std::string text;
        bool isError = false;
    };
    Shown read() const;

    // The names the effect's record has for them.
    std::string statusText() const { return read().text; }
    int32_t statusIsError() const { return read().isError ? 1 : 0; }

private:
    mutable CriticalSection guard;
    char text[kStatusTextBytes] PENDREL_GUARDED_BY(guard) = {};
    bool isError PENDREL_GUARDED_BY(guard) = false;
};

} // namespace pendrel
