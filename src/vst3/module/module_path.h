// Where a module named by the user or by a saved chunk really is. Since the
// bundle format a Windows plug-in may be a folder Name.vst3 holding
// Contents\x86_64-win\Name.vst3; the name that was given is kept everywhere
// else (the chunk stores it), so it resolves again on another machine.
#pragma once

#include <string>

namespace pendrel {

// A path that names an existing folder becomes
// <folder>\Contents\x86_64-win\<folder name without .vst3>.vst3; any other path
// (a file, or nothing there) is returned as given.
std::wstring resolveModulePath(const wchar_t* path);

// The one rule for "absolute" here: a drive path (C:\... or C:/...) or a UNC
// path (\\server\..., and //server/... as Windows reads it too). A drive
// without a separator (C:a) and a rooted path without a drive (\a) depend on
// the current drive and folder: not absolute.
bool isAbsolutePath(const wchar_t* path);

} // namespace pendrel
