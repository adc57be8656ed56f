// Where a module named by the user or by a saved chunk really is, and which
// names may be loaded at all. Since the bundle format a Windows plug-in may be
// a folder Name.vst3 holding Contents\x86_64-win\Name.vst3; the name that was
// given is kept everywhere else (the chunk stores it), so it resolves again on
// another machine.
//
// A chunk's path is input: a project from anywhere names it. Only a file that
// says it is a VST 3 module, at a place that does not depend on the current
// folder or the loader's search, is ever handed to the loader, so no other
// library's DllMain runs because a project named it.
#pragma once

#include <string>

namespace pendrel {

// An absolute path that names an existing folder becomes
// <folder>\Contents\x86_64-win\<folder name without .vst3>.vst3; any other path
// (a file, nothing there, or a path that is not absolute) is returned as given.
std::wstring resolveModulePath(const wchar_t* path);

// The one rule for "absolute" here: a drive path (C:\... or C:/...), a UNC
// path (\\server\..., and //server/... as Windows reads it too), or either
// behind the prefix that passes long paths on unparsed (\\?\C:\...,
// \\?\UNC\server\...). A drive without a separator (C:a) and a rooted path
// without a drive (\a) depend on the current drive and folder, and the device
// namespace (\\.\...) names no file: not absolute.
bool isAbsolutePath(const wchar_t* path);

// What a load may open: an absolute path whose name ends in ".vst3" and that
// holds no colon beyond its drive's (an alternate data stream of another file,
// a.dll:x.vst3). A bundle folder is resolved first.
bool isLoadableModulePath(const wchar_t* path);

} // namespace pendrel
