// A chunk's module path comes from a project of anywhere, and so may name a
// library planted beside it. Only an absolute path to a .vst3 file (or a
// bundle folder) reaches the loader: every other path fails the load as a
// file that is no module, keeps the chunk, and runs none of the planted
// library's code.
#include "state_chunk_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using namespace chunk_test;

const char kPlantedLoad[] = "module.load name=planted";

// A folder of this process in the temporary folder, made the current folder,
// holding copies of the `planted` fixture where a project could leave one:
// planted.vst3, sub\planted.vst3, planted.dll, planted.txt and the bundle
// folder Rel.vst3. The current folder is given back at the end.
class PlantedFolder {
public:
    PlantedFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        folder = std::wstring(base) + L"pendrel-paths-" + std::to_wstring(GetCurrentProcessId());
        const std::wstring source = fixturePath("planted");
        for (const wchar_t* made : {L"", L"\\sub", L"\\Rel.vst3", L"\\Rel.vst3\\Contents",
                                    L"\\Rel.vst3\\Contents\\x86_64-win"}) {
            folders.push_back(folder + made);
            CreateDirectoryW(folders.back().c_str(), nullptr);
        }
        for (const wchar_t* name :
             {L"\\planted.vst3", L"\\sub\\planted.vst3", L"\\planted.dll", L"\\planted.txt",
              L"\\Rel.vst3\\Contents\\x86_64-win\\Rel.vst3"}) {
            files.push_back(folder + name);
            copied = copied && CopyFileW(source.c_str(), files.back().c_str(), FALSE) != 0;
        }
        wchar_t current[MAX_PATH * 2];
        const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, current);
        previous.assign(current, length);
        copied = copied && SetCurrentDirectoryW(folder.c_str()) != 0;
    }
    ~PlantedFolder() {
        SetCurrentDirectoryW(previous.c_str());
        for (const std::wstring& file : files) {
            DeleteFileW(file.c_str());
        }
        for (auto made = folders.rbegin(); made != folders.rend(); ++made) {
            RemoveDirectoryW(made->c_str());
        }
    }
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

    std::wstring folder; // absolute, no separator at the end
    bool copied = true;

private:
    std::vector<std::wstring> folders;
    std::vector<std::wstring> files;
    std::wstring previous;
};

// Whether a plain LoadLibraryW of `path`, the loader's own search, runs the
// planted copy's DllMain: what a load of the path as it stands would do.
bool plainLoadRunsPlanted(const std::wstring& path) {
    journal::clear();
    HMODULE module = LoadLibraryW(path.c_str());
    if (module != nullptr) {
        FreeLibrary(module);
    }
    const bool ran = journal::countOf(kPlantedLoad) > 0;
    journal::clear();
    return ran;
}

struct PathCase {
    const char* what;
    std::wstring path;
    std::string name;     // the chunk's effect class
    bool plainLoadRuns;   // a load of the path as it stands runs the planted DllMain
    const char* loadLine; // the module's DllMain line when it loads; null: refused
};

TEST_F(StateChunk, AChunkLoadsOnlyAnAbsolutePathToAModule) {
    PlantedFolder planted;
    ASSERT_TRUE(planted.copied);
    const std::wstring& at = planted.folder;
    const std::string plantedClass = className("planted");
    const std::wstring drive = at.substr(0, 2); // "C:"
    const std::wstring rooted = at.substr(2);   // "\users\...": the current drive's
    const PathCase rows[] = {
        {"bare name", L"planted.vst3", plantedClass, true, nullptr},
        {"relative", L"sub\\planted.vst3", plantedClass, true, nullptr},
        {"relative to the current folder", L".\\planted.vst3", plantedClass, true, nullptr},
        {"relative to the current folder of a drive", drive + L"planted.vst3", plantedClass, true,
         nullptr},
        {"rooted on the current drive", rooted + L"\\planted.vst3", plantedClass, true, nullptr},
        {"a relative bundle folder", L"Rel.vst3", "Fixture planted", false, nullptr},
        {"an absolute .dll", at + L"\\planted.dll", plantedClass, true, nullptr},
        {"a library named as a text file", at + L"\\planted.txt", plantedClass, true, nullptr},
        {"a text file named as a module", fixturePath("not_a_dll"), className("not_a_dll"), false,
         nullptr},
        // Studios keep plug-ins on shares: a UNC path is tried as given. No
        // server answers here, so it does not load.
        {"a UNC path", L"\\\\pendrel-no-server\\plugins\\planted.vst3", plantedClass, false,
         nullptr},
        {"an absolute path", at + L"\\planted.vst3", plantedClass, true, kPlantedLoad},
        {"an absolute path with other separators and dots",
         drive + L"/" + rooted.substr(1) + L"/sub/../planted.vst3", plantedClass, true,
         kPlantedLoad},
        {"an absolute bundle folder", at + L"\\Rel.vst3", plantedClass, false, kPlantedLoad},
        {"a bundle folder with a library beside its binary", fixturePath("bundled_helper"),
         className("bundled_helper"), false, "module.helper answer=42"},
    };
    for (const PathCase& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture shows the fault the rule keeps out.
        EXPECT_EQ(plainLoadRunsPlanted(row.path), row.plainLoadRuns);

        const Bytes chunk =
            chunkOf(header(row.path, row.name), componentState(0.125, 0.75), controllerState(2.5));
        Instance one;
        journal::clear();
        one.restore(chunk);
        if (row.loadLine != nullptr) {
            EXPECT_TRUE(one.loaded()) << one.status() << journal::dump();
            EXPECT_EQ(journal::countOf(row.loadLine), 1) << journal::dump();
            EXPECT_GE(journal::indexOf("component.setState bytes=16 gain=0.125 tone=0.75"), 0)
                << journal::dump();
            EXPECT_FALSE(one.statusIsError()) << one.status();
            EXPECT_EQ(one.modulePath(), row.path) << "the chunk keeps the path as it was given";
            continue;
        }
        EXPECT_FALSE(one.loaded());
        EXPECT_EQ(journal::countOf("module.load"), 0) << journal::dump();
        EXPECT_EQ(one.status(), kNotADll);
        EXPECT_TRUE(one.statusIsError());
        // The project keeps its plug-in: every save hands the chunk back.
        EXPECT_EQ(one.save(), chunk);
    }
}

} // namespace
