// Whole files read and written at once: small text files of the catalogue
// (moduleinfo.json, the cache, the worker's answer, the recently used).
#pragma once

#include <cstddef>
#include <string>

namespace pendrel::catalogue {

// False when the file cannot be read or holds more than `limit` bytes.
bool readWholeFile(const std::wstring& path, std::string& text, size_t limit);

// Written beside its place under a name of its own, flushed, then moved over
// the old one in one step: a reader (another process too) finds the old file
// or the new one, never a part, and a crash leaves the old one standing. A
// file another process holds open is tried again for about a second.
bool replaceFile(const std::wstring& path, const std::string& text);

// The folder and the folders above it, made where missing.
bool makeFolders(const std::wstring& folder);

} // namespace pendrel::catalogue
