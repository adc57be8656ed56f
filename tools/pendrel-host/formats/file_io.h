// Whole-file reads and writes through the wide-character Win32 calls, so that
// any path the user can type works.
#pragma once

#include <string>
#include <vector>

namespace host {

// On failure `error` says why, in words (e.g. "file not found").
bool readWholeFile(const std::wstring& path, std::vector<unsigned char>& bytes, std::string& error);
bool writeWholeFile(const std::wstring& path, const void* data, size_t size, std::string& error);
bool fileExists(const std::wstring& path);
std::wstring fullPath(const std::wstring& path);
// A bundle folder Name.vst3 holds its binary in Contents\x86_64-win\Name.vst3;
// any other path is given back as it is.
std::wstring bundleBinary(const std::wstring& path);
std::wstring directoryOfExecutable();
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
std::string lastErrorText(unsigned long code);

} // namespace host
