// The version resource of the built Pendrel.ae, read the way Windows' file
// properties read it: fixed file info and the strings, all from the project's
// version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expects the effect beside the running test program: a null module means the program itself, and
// the cut keeps its path up to the last separator. C:\out\tests.exe gives C:\out\Pendrel.ae. With
// no separator, npos + 1 wraps to 0 and the bare file name remains.
std::wstring effectPath() {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    std::wstring folder(program, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + L"Pendrel.ae";
}

// Widens char by char without decoding, so the text must be ASCII.
std::wstring widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Loads the whole resource into `data` before each test. What query returns points into that
// buffer, so it must not be resized while a result is in use.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = effectPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A fatal failure here also keeps the test body from running, so query never works on an
        // empty buffer.
        ASSERT_GT(size, 0u) << "Pendrel.ae carries no version resource (" << GetLastError() << ")";
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    }

    // The value at `block`, or null when there is none.
    const void* query(const std::wstring& block, UINT& length) {
        void* value = nullptr;
        length = 0;
        // The unit of `length` depends on the block: bytes for the fixed info and the translation
        // table, characters for a string.
        if (!VerQueryValueW(data.data(), block.c_str(), &value, &length)) {
            return nullptr;
        }
        return value;
    }

    std::vector<unsigned char> data;
};

TEST_F(VersionResource, FixedFileInfoCarriesTheProjectVersion) {
    UINT length = 0;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", length));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // Two 16-bit halves per word: version 1.2.3 gives ms 0x00010002 and ls 0x00030000, with the
    // fourth part zero.
    const DWORD ms = (PENDREL_VERSION_MAJOR << 16) | PENDREL_VERSION_MINOR;
    const DWORD ls = static_cast<DWORD>(PENDREL_VERSION_PATCH) << 16;
    EXPECT_EQ(info->dwFileVersionMS, ms);
    EXPECT_EQ(info->dwFileVersionLS, ls);
    EXPECT_EQ(info->dwProductVersionMS, ms);
    EXPECT_EQ(info->dwProductVersionLS, ls);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, StringsNameTheFileAndItsVersion) {
    // The strings live under the language and code page the translation
    // table names, as Explorer looks them up.
    UINT length = 0;
    const auto* translation =
        static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    ASSERT_GE(length, 2 * sizeof(WORD));
    wchar_t block[64];
    // Four hex digits each, leading zeros kept: 0x0409 and 0x04b0 give \StringFileInfo\040904b0\.
    // Only the table's first pair is used.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    struct Case {
        const wchar_t* key;
        std::wstring value; // empty: any non-empty text
    };
    const Case cases[] = {
        {L"FileVersion", widen(PENDREL_VERSION_TEXT)},
        {L"ProductVersion", widen(PENDREL_VERSION_TEXT)},
        {L"OriginalFilename", L"Pendrel.ae"},
        {L"ProductName", L"Pendrel"},
        {L"FileDescription", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.key, c.key + wcslen(c.key)));
        const auto* text = static_cast<const wchar_t*>(query(block + std::wstring(c.key), length));
        ASSERT_NE(text, nullptr);
        // The reported length counts the terminator, so wcsnlen stops before it; the bound keeps
        // the read inside the value.
        const std::wstring value(text, wcsnlen(text, length));
        if (c.value.empty()) {
            EXPECT_FALSE(value.empty());
        } else {
            EXPECT_EQ(value, c.value);
        }
    }
}

} // namespace
