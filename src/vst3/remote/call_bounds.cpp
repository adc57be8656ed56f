/*
 * Picks the time limit for a call by its kind, unless an environment variable holds a valid number
 * of milliseconds, which then replaces the limit for every kind.
 */
#include "vst3/remote/call_bounds.h"

namespace pendrel::remote {

std::optional<DWORD> parseBoundMs(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        if (*at < L'0' || *at > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(*at - L'0');
        // Tested after each digit, so a long string is rejected before the value can overflow.
        if (value > kMaxBoundMs) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

namespace {

std::optional<DWORD> boundFromEnvironment() {
    wchar_t text[32];
    const DWORD length =
        GetEnvironmentVariableW(L"PENDREL_SEPARATE_TIMEOUT_MS", text, sizeof text / sizeof text[0]);
    // Zero means unset or empty; a length of 32 or more is the size needed, with no usable text
    // copied.
    if (length == 0 || length >= sizeof text / sizeof text[0]) {
        return std::nullopt;
    }
    return parseBoundMs(text);
}

} // namespace

DWORD callBoundMs(CallKind kind) {
    // Read once, at the first call; later changes to the variable have no effect.
    static const std::optional<DWORD> overridden = boundFromEnvironment();
    if (overridden) {
        return *overridden;
    }
    return kind == CallKind::load ? kLoadBoundMs : kCallBoundMs;
}

} // namespace pendrel::remote
