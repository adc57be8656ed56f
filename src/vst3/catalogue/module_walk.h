// The VST 3 modules under a list of folders: bundles (a folder X.vst3 whose
// module is Contents\x86_64-win\X.vst3) and single-file modules (a file
// X.vst3), found recursively. Links to folders are followed, each folder
// entered once (a link back up the tree is not walked again) and no deeper
// than kWalkDepth below its root; a bundle is not looked into any further.
// Nothing is opened but folders: the module files are only looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel::catalogue {

constexpr int kWalkDepth = 16;

struct FoundModule {
    std::wstring file;   // the module file
    std::wstring bundle; // its bundle folder; empty for a single-file module
    // Of the module file (the file a link names, for a link); both 0, and
    // `present` false, for a bundle without its Windows module.
    std::uint64_t size = 0;
    std::uint64_t modified = 0; // FILETIME, 100 ns since 1601
    bool present = true;
};

// In the folders' order, each folder's entries by name (case folded), a
// module reached twice (two links, a folder named twice) listed once.
std::vector<FoundModule> findModules(const std::vector<std::wstring>& folders);

} // namespace pendrel::catalogue
