// Calls into an object by table position, as the host application reaches our
// objects: the object's first word points at its table of operations, and each
// operation takes the object itself first (on x64 Windows a member call passes
// `this` exactly like a first argument). Nothing here includes our headers, so
// a table that drifted in our headers shows as a wrong answer, not a match.
#pragma once

#include <cstdint>
#include <string>

namespace pendrel::test::abi {

inline void* slot(const void* object, int position) {
    void* const* table = *static_cast<void* const* const*>(object);
    return table[position];
}

// Arguments go as declared: a float stays a float (XMM register), no promotion.
template <class Result, class... Args> Result call(void* object, int position, Args... args) {
    using Operation = Result (*)(void*, Args...);
    return reinterpret_cast<Operation>(slot(object, position))(object, args...);
}

// Positions shared by every table of the contract.
constexpr int kQueryInterface = 0;
constexpr int kAddRef = 1;
constexpr int kRelease = 2;
// The string face.
constexpr int kGetText = 3;
constexpr int kGetLength = 4;
// The button listener face.
constexpr int kOnClick = 3;

constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);

inline int32_t queryInterface(void* object, const void* iid, void** out) {
    return call<int32_t>(object, kQueryInterface, iid, out);
}
inline int32_t addRef(void* object) {
    return call<int32_t>(object, kAddRef);
}
inline int32_t release(void* object) {
    return call<int32_t>(object, kRelease);
}

// The string's text through its out parameter only: the host may not rely on
// the operation's result.
inline const wchar_t* stringText(void* string) {
    const wchar_t* text = nullptr;
    call<void>(string, kGetText, &text);
    return text;
}
inline int32_t stringLength(void* string) {
    return call<int32_t>(string, kGetLength);
}

inline void onClick(void* listener, int buttonId) {
    call<void>(listener, kOnClick, buttonId);
}

} // namespace pendrel::test::abi
