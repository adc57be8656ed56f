// Pictures of windows: top-down 32-bit BGRX pixels written as BMP or PNG
// (chosen by the file name's extension).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row by row from the top
};

std::vector<unsigned char> encodeBmp(const Picture& picture);
// Stored (uncompressed) deflate blocks: larger than a compressed PNG, but exact
// and small enough for window pictures.
std::vector<unsigned char> encodePng(const Picture& picture);
bool wantsPng(const std::wstring& path);
// A name ending in .bmp or .png: the formats written here.
bool canWritePicture(const std::wstring& path);

} // namespace host
