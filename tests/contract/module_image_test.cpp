// The module file as a host's loader sees it: a 64-bit DLL whose one export is
// GetEffect, named "Pendrel.ae" in its export table, that needs no runtime DLL
// besides the system's (a host machine has no MinGW runtime).
#include "loaded_module.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Just enough of the PE format to read the export and import directories.
// Every read is bounds-checked: a malformed file throws, which fails the test.
class PeImage {
public:
    // Follows the file's own chain: the DOS header gives the offset of the NT headers, and the
    // section table comes after those. The sections must be loaded before any address can be
    // translated by offsetOf.
    explicit PeImage(std::vector<unsigned char> contents) : bytes(std::move(contents)) {
        const auto dos = read<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE) {
            throw std::runtime_error("no MZ header");
        }
        // The field is signed. A negative value becomes a huge size_t, which the bounds check in
        // read then rejects.
        const size_t nt = static_cast<size_t>(dos.e_lfanew);
        // Assumes the 64-bit header layout. Whether the file really has it is asserted by
        // IsA64BitDll, through Magic.
        headers = read<IMAGE_NT_HEADERS64>(nt);
        if (headers.Signature != IMAGE_NT_SIGNATURE) {
            throw std::runtime_error("no PE signature");
        }
        // The optional header's size is taken from the file, not from the struct, because the
        // format lets it vary. With the NT headers at 0x80 and a size of 240, the table starts at
        // 0x80 + 24 + 240 = 0x188.
        const size_t sectionTable = nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                    headers.FileHeader.SizeOfOptionalHeader;
        for (int i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
            sections.push_back(
                read<IMAGE_SECTION_HEADER>(sectionTable + i * sizeof(IMAGE_SECTION_HEADER)));
        }
    }

    const IMAGE_NT_HEADERS64& nt() const { return headers; }

    // An index the file has no entry for gives a zeroed entry, so callers need just one test for
    // absence: VirtualAddress equal to 0.
    IMAGE_DATA_DIRECTORY directory(int index) const {
        if (static_cast<DWORD>(index) >= headers.OptionalHeader.NumberOfRvaAndSizes) {
            return {};
        }
        return headers.OptionalHeader.DataDirectory[index];
    }

    template <class T> T read(size_t offset) const {
        // The first comparison keeps the unsigned subtraction from wrapping. With 100 bytes, a
        // 4-byte read at offset 98 leaves 2 and throws.
        if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
            throw std::runtime_error("read beyond the end of the file");
        }
        T value;
        // Copied instead of cast, since a file offset need not be aligned for T. T therefore has
        // to be a plain, trivially copyable type.
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    template <class T> T readRva(DWORD rva) const { return read<T>(offsetOf(rva)); }

    // Translates only the starting address and then walks file offsets. Text without a terminator
    // ends in the exception from read, not in an endless loop.
    std::string stringAt(DWORD rva) const {
        size_t offset = offsetOf(rva);
        std::string text;
        for (;; ++offset) {
            const char c = read<char>(offset);
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }

    // Turns an address relative to the loaded image into a file offset. For a section at 0x3000
    // whose data starts at 0x1A00 in the file, 0x3010 becomes 0x1A10.
    size_t offsetOf(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& section : sections) {
            // Either size can be the larger: raw data is padded to the file alignment, while the
            // virtual size can include memory that the file does not store.
            const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            // The lower bound is tested first, because the subtraction would wrap for an address
            // before the section.
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
                return section.PointerToRawData + (rva - section.VirtualAddress);
            }
        }
        throw std::runtime_error("address in no section");
    }

private:
    std::vector<unsigned char> bytes;
    IMAGE_NT_HEADERS64 headers{};
    std::vector<IMAGE_SECTION_HEADER> sections;
};

// An exception thrown here or in the constructor reaches the calling test, which GoogleTest
// reports as failed.
PeImage loadModuleImage() {
    // Binary mode matters on Windows, where text mode would translate line endings and shift the
    // offsets.
    std::ifstream file(std::filesystem::path(pendrel::test::effectModulePath()), std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open the effect module");
    }
    return PeImage(std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()));
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Names of the DLLs the module imports from, at load time or delayed.
std::vector<std::string> importedModules(const PeImage& image) {
    std::vector<std::string> names;
    // Load-time imports come first, then delayed ones, each in table order; a DLL found in both
    // tables is listed twice.
    const IMAGE_DATA_DIRECTORY imports = image.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (imports.VirtualAddress != 0) {
        // The table carries no count: a descriptor with a zero Name ends it. Without one, the walk
        // goes on until readRva throws.
        for (DWORD at = imports.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto descriptor = image.readRva<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (descriptor.Name == 0) {
                break;
            }
            names.push_back(image.stringAt(descriptor.Name));
        }
    }
    const IMAGE_DATA_DIRECTORY delayed = image.directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (delayed.VirtualAddress != 0) {
        // The same walk over a different descriptor type, so both the step and the field that ends
        // the table differ from the loop above.
        for (DWORD at = delayed.VirtualAddress;; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
            const auto descriptor = image.readRva<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
            if (descriptor.DllNameRVA == 0) {
                break;
            }
            names.push_back(image.stringAt(descriptor.DllNameRVA));
        }
    }
    return names;
}

TEST(ModuleImage, IsA64BitDll) {
    const PeImage image = loadModuleImage();
    EXPECT_EQ(image.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(image.nt().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_NE(image.nt().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(ModuleImage, ExportsOnlyGetEffectUnderTheModuleName) {
    const PeImage image = loadModuleImage();
    const IMAGE_DATA_DIRECTORY exports = image.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exports.VirtualAddress, 0u) << "no export table";
    const auto table = image.readRva<IMAGE_EXPORT_DIRECTORY>(exports.VirtualAddress);
    EXPECT_EQ(image.stringAt(table.Name), "Pendrel.ae");
    // Counts exports by ordinal as well, which have no entry among the names. Together with the
    // name list below this rules out an unnamed second export.
    EXPECT_EQ(table.NumberOfFunctions, 1u);
    std::vector<std::string> names;
    for (DWORD i = 0; i < table.NumberOfNames; ++i) {
        // Two steps: the array holds 4-byte addresses, and each of those leads to a name. For an
        // array at 0x5030, entry 2 is read from 0x5038.
        names.push_back(image.stringAt(image.readRva<DWORD>(table.AddressOfNames + 4 * i)));
    }
    EXPECT_EQ(names, std::vector<std::string>{"GetEffect"});
}

TEST(ModuleImage, ImportsNoCompilerRuntimeDll) {
    const PeImage image = loadModuleImage();
    const std::vector<std::string> modules = importedModules(image);
    // Every Windows DLL imports KERNEL32: not finding it means the reader is wrong.
    bool kernel = false;
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        // DLL names are not case-sensitive and their spelling varies between import tables, so
        // they are compared in lower case.
        const std::string name = lowerCase(module);
        kernel = kernel || name == "kernel32.dll";
        for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread"}) {
            // True only when the name starts with the given text, so versioned names such as
            // libstdc++-6.dll match without listing each version.
            const bool isRuntime = name.rfind(runtime, 0) == 0;
            EXPECT_FALSE(isRuntime) << "needs the runtime DLL " << module;
        }
    }
    EXPECT_TRUE(kernel);
}

} // namespace
