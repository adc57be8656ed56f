// How long our side waits for a worker's answer. A load may wait for a
// licence prompt or a first scan of a plug-in's content; nothing else a
// plug-in is asked on the window thread should take seconds. One environment
// variable, PENDREL_SEPARATE_TIMEOUT_MS, sets one bound for every call (tests
// make hangs quick with it); it is read once, the first time a bound is asked
// for.
#pragma once

#include <windows.h>

#include <optional>

namespace pendrel::remote {

enum class CallKind { load, other };

constexpr DWORD kLoadBoundMs = 20000;
constexpr DWORD kCallBoundMs = 5000;
// The largest bound the variable may set: an hour.
constexpr DWORD kMaxBoundMs = 3600000;

DWORD callBoundMs(CallKind kind);

// The variable's text as a bound: decimal digits alone, 1 to kMaxBoundMs;
// anything else sets nothing.
std::optional<DWORD> parseBoundMs(const wchar_t* text);

} // namespace pendrel::remote
