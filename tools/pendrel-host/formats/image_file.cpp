/*
 * Turns a Picture into the complete bytes of a BMP or PNG in memory, and tells from a path's last
 * four characters which formats apply. Both encoders index pixels as y * width + x, so the vector
 * must hold width times height entries. BMP fields go out through putLe, low byte first; PNG
 * fields go through putBe, high byte first, and putChunk frames each PNG body.
 */
#include "formats/image_file.h"

#include <cwctype>

namespace host {

namespace {

void putLe(std::vector<unsigned char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void putBe(std::vector<unsigned char>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Bitwise CRC-32 as PNG needs it. Inverting at both ends lets an earlier result be passed as `crc`
// to continue over more bytes.
uint32_t crc32(const unsigned char* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putChunk(std::vector<unsigned char>& out, const char* type,
              const std::vector<unsigned char>& body) {
    putBe(out, static_cast<uint32_t>(body.size()));
    // Taken after the length field, because the CRC covers the type and body but not the length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putBe(out, crc32(out.data() + start, out.size() - start));
}

} // namespace

std::vector<unsigned char> encodeBmp(const Picture& picture) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked to 16, so
    // one byte of padding.
    const uint32_t rowSize = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * static_cast<uint32_t>(picture.height);
    std::vector<unsigned char> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    // The headers take 14 + 40 = 54 bytes, which is also the offset of the pixels written below.
    putLe(out, 54 + imageSize, 4);
    putLe(out, 0, 4);
    putLe(out, 54, 4);
    putLe(out, 40, 4);
    putLe(out, static_cast<uint32_t>(picture.width), 4);
    putLe(out, static_cast<uint32_t>(picture.height), 4); // bottom-up rows
    putLe(out, 1, 2);
    putLe(out, 24, 2);
    putLe(out, 0, 4);
    putLe(out, imageSize, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    for (int y = picture.height - 1; y >= 0; --y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            // BMP wants blue first: 0x00112233 goes out as 33 22 11.
            out.push_back(static_cast<unsigned char>(p));
            out.push_back(static_cast<unsigned char>(p >> 8));
            out.push_back(static_cast<unsigned char>(p >> 16));
        }
        out.resize(rowStart + rowSize, 0);
    }
    return out;
}

std::vector<unsigned char> encodePng(const Picture& picture) {
    std::vector<unsigned char> raw; // filter byte 0, then RGB, per row
    raw.reserve(static_cast<size_t>(picture.height) * (1 + 3 * picture.width));
    for (int y = 0; y < picture.height; ++y) {
        // Filter type 0 means the row's bytes are stored unchanged.
        raw.push_back(0);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    std::vector<unsigned char> zlib = {0x78, 0x01};
    uint32_t adlerA = 1, adlerB = 0;
    for (unsigned char byte : raw) {
        // Adler-32 over the unframed rows, reduced at every byte so that neither sum can overflow.
        adlerA = (adlerA + byte) % 65521;
        adlerB = (adlerB + adlerA) % 65521;
    }
    size_t at = 0;
    // The body runs at least once because a deflate stream needs a final block even when there are
    // no rows.
    do {
        // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
        const size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + length == raw.size();
        // Bit 0 marks the last block and the two type bits stay 0 for "stored"; the rest pads to a
        // whole byte.
        zlib.push_back(last ? 1 : 0);
        putLe(zlib, static_cast<uint32_t>(length), 2);
        // The format repeats the length with its bits inverted as a check.
        putLe(zlib, static_cast<uint32_t>(~length & 0xffff), 2);
        zlib.insert(zlib.end(), raw.begin() + static_cast<long>(at),
                    raw.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < raw.size());
    putBe(zlib, (adlerB << 16) | adlerA);

    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    putBe(header, static_cast<uint32_t>(picture.width));
    putBe(header, static_cast<uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", zlib);
    putChunk(out, "IEND", {});
    return out;
}

namespace {

// `wanted` must be four lower-case characters including the dot, since only the path's end is
// lowered: "Shot.PNG" matches ".png".
bool hasExtension(const std::wstring& path, const wchar_t* wanted) {
    if (path.size() < 4) {
        return false;
    }
    std::wstring extension = path.substr(path.size() - 4);
    for (wchar_t& c : extension) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return extension == wanted;
}

} // namespace

bool wantsPng(const std::wstring& path) {
    return hasExtension(path, L".png");
}

bool canWritePicture(const std::wstring& path) {
    return hasExtension(path, L".png") || hasExtension(path, L".bmp");
}

} // namespace host
