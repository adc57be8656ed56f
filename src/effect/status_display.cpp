// The status line: every message of the effect, kept while the panel is closed.
// Reported from any thread; the label is the window thread's.
#include "effect/pendrel_plugin.h"

#include "contract/scoped_ref.h"
#include "effect/no_throw.h"
#include "vst3/critical_section.h"

#include <cstring>

namespace pendrel {

namespace {
// Copies as much of `text` as fits, never splitting a UTF-8 sequence.
void storeText(char (&target)[kStatusTextBytes], const char* text) {
    size_t length = std::strlen(text);
    if (length >= kStatusTextBytes) {
        length = kStatusTextBytes - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(target, text, length);
    target[length] = '\0';
}
} // namespace

void PendrelPlugin::showStatus(const char* text, bool isError) {
    if (text == nullptr) {
        text = "";
    }
    {
        ScopedLock guard(statusGuard);
        storeText(statusText, text);
        statusIsError = isError ? 1 : 0;
    }
    // Each message reaches the label whole, in the order it was reported.
    std::string shown(text);
    hostCall([this, shown, isError] { applyStatus(shown, isError); });
}

void PendrelPlugin::applyStatus(const std::string& text, bool isError) {
    if (!editorOpen || statusLabel == nullptr) {
        return; // shown at the next opening of the panel
    }
    statusLabel->setTextColor(isError ? kErrorColour : kInfoColour);
    ScopedRef<RString> string(stringFromUtf8(text.c_str()));
    statusLabel->setText(string.get());
}

void PendrelPlugin::showError(const char* text) {
    noThrow([&] { showStatus(text, true); });
}

void PendrelPlugin::showInfo(const char* text) {
    noThrow([&] { showStatus(text, false); });
}

} // namespace pendrel
