// Where VST 3 plug-ins live on Windows, in the order they are looked through:
// the folders named by PENDREL_VST3_PATH (';'-separated, for tests and
// studios that keep plug-ins elsewhere) first, then the user's own
// (%LOCALAPPDATA%\Programs\Common\VST3), the machine's (the common program
// files' VST3 folder, of the process's bitness) and the host application's
// (the folder of its program, + \VST3). A folder named twice counts once.
#pragma once

#include <string>
#include <vector>

namespace pendrel::catalogue {

std::vector<std::wstring> vst3Folders();

// The folders of a ';'-separated list, empty parts left out.
std::vector<std::wstring> splitFolderList(const std::wstring& list);

} // namespace pendrel::catalogue
