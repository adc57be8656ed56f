// An output that replaces its file only once it is complete: written to a
// temporary file beside the target and renamed over it at the end, so a run
// that fails leaves whatever was there before.
#pragma once

#include <string>

namespace host {

class ReplacedFile {
public:
    explicit ReplacedFile(const std::wstring& target) : finalPath(target) {}
    ~ReplacedFile(); // removes the temporary file unless it was committed
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Makes the temporary file, empty, in the target's folder.
    bool prepare(std::string& error);
    const std::wstring& temporaryPath() const { return temporary; }
    // The temporary file, closed by its writer, takes the target's place.
    bool commit(std::string& error);

private:
    std::wstring finalPath;
    std::wstring temporary;
    bool committed = false;
};

// True when the two paths name one file, however they are spelt (case, short
// names, links, `.` and `..`): the same full path, or, when both exist, the
// same file on the same volume.
bool sameFile(const std::wstring& a, const std::wstring& b);

} // namespace host
