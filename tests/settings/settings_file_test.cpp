// Pendrel's settings file: what it writes reads back the same; what it reads
// is input (damaged lines, a huge file, a file of another version, one that is
// not ours) and breaks nothing; writers in several threads and processes at
// once lose none of each other's changes, and a reader never sees half a file.
#include "effect/settings/class_settings.h"
#include "effect/settings/settings_file.h"
#include "settings_folder.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pendrel;
using pendrel_test::ScratchSettings;

const char kClassId[] = "0123456789ABCDEF0123456789ABCDEF";
// A second copy of this program that writes the settings (see the last test).
const wchar_t kWriterFolder[] = L"PENDREL_TEST_SETTINGS_WRITER_FOLDER";
const wchar_t kWriterName[] = L"PENDREL_TEST_SETTINGS_WRITER_NAME";
// Each writer says it runs (a semaphore), then waits for the start (an
// event), so that they all write at once.
const wchar_t kWritersReady[] = L"PENDREL_TEST_SETTINGS_WRITERS_READY";
const wchar_t kWritersGo[] = L"PENDREL_TEST_SETTINGS_WRITERS_GO";
constexpr int kWrites = 25;

ClassSetting setting(const wchar_t* module, const char* name, bool first, const char* id,
                     SeparateReason reason) {
    return ClassSetting{ClassKey{module, name, first}, id, reason};
}

std::string fileText(const std::wstring& path) {
    std::string text;
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr) {
        return text;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(in);
    return text;
}

void writeFile(const std::wstring& path, const std::string& text) {
    FILE* out = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

void expectSame(const std::vector<ClassSetting>& read, const std::vector<ClassSetting>& written) {
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].key.module, written[i].key.module);
        EXPECT_EQ(read[i].key.name, written[i].key.name);
        EXPECT_EQ(read[i].key.first, written[i].key.first);
        EXPECT_EQ(read[i].classId, written[i].classId);
        EXPECT_EQ(read[i].reason, written[i].reason);
    }
}

// Every field of every kind, with the bytes that separate fields and lines
// inside the names, survives the file on disk.
TEST(SettingsFile, WhatIsWrittenReadsBackTheSame) {
    ScratchSettings scratch;
    const std::vector<ClassSetting> written = {
        setting(L"C:\\Program Files\\Common Files\\VST3\\Gain.vst3", "Gain", true, kClassId,
                SeparateReason::user),
        setting(L"D:\\Plug-ins 100%\\\u00dcber.vst3", "Tab\there, line\nend, 50% \x7f", false, "",
                SeparateReason::crashed),
        setting(L"\\\\server\\share\\Hangs.vst3", "", true, "", SeparateReason::hung),
    };
    ASSERT_TRUE(updateSettings(scratch.folder(), [&](std::vector<ClassSetting>& entries) {
        EXPECT_TRUE(entries.empty());
        entries = written;
    }));
    const SettingsText read = readSettings(scratch.folder());
    EXPECT_EQ(read.kind, SettingsText::Kind::ours);
    expectSame(read.entries, written);
    const std::string text = fileText(scratch.file());
    EXPECT_EQ(text.rfind("pendrel-settings 1\n", 0), 0u) << text;
    // One line a class, after the version and a comment for a reader.
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 2 + written.size()) << text;
    // Nothing left beside it.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((scratch.folder() + L"\\*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
}

// A file is input: damaged lines are skipped and the others kept; a file
// that is not ours, or too large, reads as empty and is replaced by the next
// write; one of another version is neither read nor written over.
TEST(SettingsFile, WhatItReadsIsCheckedAndBreaksNothing) {
    const std::string good1 = std::string(kClassId) + "\tseparate\tuser\tnamed\tC:\\a.vst3\tA";
    const std::string good2 = "-\tseparate\tcrashed\tfirst\tC:\\b.vst3\t";
    std::string manyLines = "pendrel-settings 1\n";
    for (size_t i = 0; i < kSettingsEntries + 5; ++i) {
        manyLines += "-\tseparate\tuser\tnamed\tC:\\m.vst3\tClass " + std::to_string(i) + "\n";
    }
    struct Case {
        const char* what;
        std::string text;
        SettingsText::Kind kind;
        size_t entries;
        bool writable;
    };
    const Case cases[] = {
        {"empty", "", SettingsText::Kind::damaged, 0, true},
        {"not ours", "[Settings]\nseparate=1\n", SettingsText::Kind::damaged, 0, true},
        {"binary", std::string("\0\xff\xfe\x01pendrel", 11), SettingsText::Kind::damaged, 0, true},
        {"another version", "pendrel-settings 2\n" + good1 + "\n", SettingsText::Kind::otherVersion,
         0, false},
        {"damaged lines among good ones",
         "# a comment\n\npendrel-settings 1\r\n" + good1 + "\r\n" +
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\n" +                 // a field short
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\tC\textra\n" +       // a field more
             "XYZ\tseparate\tuser\tnamed\tC:\\c.vst3\tC\n" +            // no class id
             "-\tinprocess\tuser\tnamed\tC:\\c.vst3\tC\n" +             // another place
             "-\tseparate\tbored\tnamed\tC:\\c.vst3\tC\n" +             // another reason
             "-\tseparate\tuser\tsecond\tC:\\c.vst3\tC\n" +             // neither first nor named
             "-\tseparate\tuser\tnamed\t\tC\n" +                        // no module
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\t\n" +               // named, without a name
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\tbad %G1 escape\n" + //
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\tcut %4\n" +         //
             "-\tseparate\tuser\tnamed\tC:\\c.vst3\tnul %00\n" +        //
             "-\tseparate\tuser\tnamed\tC:\\" + std::string(kSettingsLineBytes, 'x') + "\tC\n" +
             good1 + "\n" + // the same class again: the first line of it counts
             good2,         // the last line without its end
         SettingsText::Kind::ours, 2, true},
        {"lines past the bound", manyLines, SettingsText::Kind::ours, kSettingsEntries, true},
        {"huge", "pendrel-settings 1\n" + good1 + "\n" + std::string(kSettingsFileBytes, '#'),
         SettingsText::Kind::damaged, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchSettings scratch;
        writeFile(scratch.file(), c.text);
        const SettingsText read = readSettings(scratch.folder());
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.entries.size(), c.entries);
        if (c.kind == SettingsText::Kind::ours && c.entries == 2) {
            EXPECT_EQ(read.entries[0].classId, kClassId);
            EXPECT_EQ(read.entries[0].key.name, "A");
            EXPECT_FALSE(read.entries[0].key.first);
            EXPECT_TRUE(read.entries[1].key.first);
            EXPECT_EQ(read.entries[1].reason, SeparateReason::crashed);
        }
        const bool wrote = updateSettings(scratch.folder(), [](std::vector<ClassSetting>& entries) {
            putSetting(entries, setting(L"C:\\new.vst3", "New", false, "", SeparateReason::user));
        });
        EXPECT_EQ(wrote, c.writable);
        if (c.writable) {
            const SettingsText after = readSettings(scratch.folder());
            EXPECT_EQ(after.kind, SettingsText::Kind::ours);
            ASSERT_EQ(after.entries.size(), std::min(c.entries + 1, kSettingsEntries));
            EXPECT_EQ(after.entries[0].key.name, "New");
        } else {
            EXPECT_EQ(fileText(scratch.file()), c.text) << "another version's file was changed";
        }
    }
}

// Which entry a load finds: its module as Windows compares file names, its
// class by name, or for a load that names none, the module's first class.
TEST(SettingsFile, ALoadFindsItsOwnClassOnly) {
    const ClassKey namedA{L"C:\\VST3\\M.vst3", "A", false};
    const ClassKey firstA{L"C:\\VST3\\M.vst3", "A", true};
    const ClassKey firstUnnamed{L"C:\\VST3\\M.vst3", "", true};
    struct Case {
        const char* what;
        ClassKey stored;
        ClassKey asked;
        bool found;
    };
    const Case cases[] = {
        {"the same name", namedA, {L"C:\\VST3\\M.vst3", "A", false}, true},
        {"the module in other case", namedA, {L"c:\\vst3\\m.VST3", "A", false}, true},
        {"another name", namedA, {L"C:\\VST3\\M.vst3", "B", false}, false},
        {"a name in other case", namedA, {L"C:\\VST3\\M.vst3", "a", false}, false},
        {"another module", namedA, {L"C:\\VST3\\N.vst3", "A", false}, false},
        {"no name asked, the first class stored", firstA, firstUnnamed, true},
        {"no name asked, a class stored by name", namedA, firstUnnamed, false},
        {"the first class by its name", firstA, {L"C:\\VST3\\M.vst3", "A", false}, true},
        {"a first class known by no name, asked by one", firstUnnamed, namedA, false},
        {"a first class known by no name, asked after its load", firstUnnamed, firstA, true},
        {"no name asked, another module's first", firstA, {L"C:\\VST3\\N.vst3", "", true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ClassSetting> entries = {
            ClassSetting{ClassKey{L"C:\\Other.vst3", "A", true}, "", SeparateReason::user},
            ClassSetting{c.stored, "", SeparateReason::hung}};
        const ClassSetting* found = findSetting(entries, c.asked);
        EXPECT_EQ(found != nullptr, c.found);
        if (found != nullptr) {
            EXPECT_EQ(found->reason, SeparateReason::hung);
        }
    }
}

// A class is written once, newest first: a later word about it replaces the
// earlier one and keeps what only that one knew; the list keeps its bound.
TEST(SettingsFile, AClassHasOneEntryAndTheNewestComesFirst) {
    std::vector<ClassSetting> entries;
    putSetting(entries, setting(L"C:\\M.vst3", "", true, "", SeparateReason::crashed));
    putSetting(entries, setting(L"C:\\N.vst3", "N", false, "", SeparateReason::user));
    // Its load has read its name and id since.
    putSetting(entries, setting(L"C:\\m.vst3", "A", true, kClassId, SeparateReason::hung));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key.name, "A");
    EXPECT_TRUE(entries[0].key.first);
    EXPECT_EQ(entries[0].classId, kClassId);
    EXPECT_EQ(entries[0].reason, SeparateReason::hung);
    // Picked by name later: still the module's first class, with its id.
    putSetting(entries, setting(L"C:\\M.vst3", "A", false, "", SeparateReason::user));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].key.first);
    EXPECT_EQ(entries[0].classId, kClassId);
    EXPECT_EQ(entries[0].reason, SeparateReason::user);
    dropSetting(entries, ClassKey{L"C:\\M.VST3", "", true});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key.name, "N");

    for (size_t i = 0; i <= kSettingsEntries; ++i) {
        putSetting(entries, setting(L"C:\\Many.vst3", std::to_string(i).c_str(), false, "",
                                    SeparateReason::user));
    }
    ASSERT_EQ(entries.size(), kSettingsEntries);
    EXPECT_EQ(entries[0].key.name, std::to_string(kSettingsEntries));
    EXPECT_EQ(findSetting(entries, ClassKey{L"C:\\N.vst3", "N", false}), nullptr);
}

// A change waits for the writer holding the file's mutex only its bound,
// and then changes nothing; a writer that ended while holding it left the
// file whole, and the next change goes on.
TEST(SettingsFile, AChangeWaitsForAnotherWriterOnlySoLong) {
    pendrel::test::Watchdog dog(60000, "a change waiting for the settings' mutex");
    ScratchSettings scratch;
    auto add = [&](const char* name) {
        return updateSettings(scratch.folder(), [&](std::vector<ClassSetting>& entries) {
            putSetting(entries, setting(L"C:\\M.vst3", name, false, "", SeparateReason::user));
        });
    };
    ASSERT_TRUE(add("before"));
    const std::string before = fileText(scratch.file());
    // Another writer: a thread that takes the mutex and holds it until told.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::wstring name = settingsMutexName(scratch.folder());
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(release, 60000);
        // Ends without ReleaseMutex: the mutex is abandoned.
        CloseHandle(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(taken, 30000), WAIT_OBJECT_0);
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(add("while held"));
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited + 16, kSettingsLockMs);
    EXPECT_LT(waited, 3 * kSettingsLockMs);
    EXPECT_EQ(fileText(scratch.file()), before);
    SetEvent(release);
    holder.join();
    EXPECT_TRUE(add("after"));
    const SettingsText read = readSettings(scratch.folder());
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].key.name, "after");
    CloseHandle(release);
    CloseHandle(taken);
}

// A copy of this program started by the next test: its writes, then its end.
TEST(SettingsFile, DISABLED_WriterProcess) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[64] = {};
    ASSERT_GT(GetEnvironmentVariableW(kWriterFolder, folder, MAX_PATH), 0u);
    ASSERT_GT(GetEnvironmentVariableW(kWriterName, name, 64), 0u);
    wchar_t go[64] = {};
    wchar_t ready[64] = {};
    ASSERT_GT(GetEnvironmentVariableW(kWritersGo, go, 64), 0u);
    ASSERT_GT(GetEnvironmentVariableW(kWritersReady, ready, 64), 0u);
    HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, go);
    HANDLE running = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, ready);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(running, nullptr);
    ReleaseSemaphore(running, 1, nullptr);
    CloseHandle(running);
    EXPECT_EQ(WaitForSingleObject(start, 60000), WAIT_OBJECT_0);
    CloseHandle(start);
    for (int i = 0; i < kWrites; ++i) {
        const std::string className = std::string(name, name + wcslen(name)) + std::to_string(i);
        ASSERT_TRUE(updateSettings(folder, [&](std::vector<ClassSetting>& entries) {
            putSetting(entries, setting(L"C:\\Shared.vst3", className.c_str(), false, "",
                                        SeparateReason::user));
        }));
    }
}

// Two other processes and two threads of this one change the file at once,
// while a third thread reads it: every change of every writer is there at the
// end, and no read ever saw a file that was not whole.
TEST(SettingsFile, WritersAtOnceLoseNothingAndReadersSeeWholeFiles) {
    pendrel::test::Watchdog dog(120000, "writers of one settings file");
    ScratchSettings scratch;
    SetEnvironmentVariableW(kWriterFolder, scratch.folder().c_str());
    const std::wstring events =
        L"pendrel-settings-writers-" + std::to_wstring(GetCurrentProcessId());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (events + L"-go").c_str());
    HANDLE ready = CreateSemaphoreW(nullptr, 0, 2, (events + L"-ready").c_str());
    ASSERT_NE(go, nullptr);
    ASSERT_NE(ready, nullptr);
    SetEnvironmentVariableW(kWritersGo, (events + L"-go").c_str());
    SetEnvironmentVariableW(kWritersReady, (events + L"-ready").c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<PROCESS_INFORMATION> writers;
    for (const wchar_t* name : {L"process one ", L"process two "}) {
        SetEnvironmentVariableW(kWriterName, name);
        std::wstring line = L"\"" + std::wstring(self) +
                            L"\" --gtest_also_run_disabled_tests "
                            L"--gtest_filter=SettingsFile.DISABLED_WriterProcess";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &started));
        CloseHandle(started.hThread);
        writers.push_back(started);
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "a writer did not start";
    }
    std::atomic<bool> writing{true};
    std::atomic<int> wholeReads{0};
    std::atomic<int> brokenReads{0};
    std::thread reader([&] {
        while (writing) {
            const SettingsText read = readSettings(scratch.folder());
            if (read.kind == SettingsText::Kind::ours) {
                ++wholeReads;
            } else if (read.kind != SettingsText::Kind::absent) {
                ++brokenReads;
            }
        }
    });
    std::atomic<int> failedWrites{0};
    auto writeMany = [&](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string className = prefix + std::to_string(i);
            if (!updateSettings(scratch.folder(), [&](std::vector<ClassSetting>& entries) {
                    putSetting(entries, setting(L"C:\\Shared.vst3", className.c_str(), false, "",
                                                SeparateReason::user));
                })) {
                ++failedWrites;
            }
        }
    };
    SetEvent(go);
    std::thread one(writeMany, "thread one ");
    std::thread two(writeMany, "thread two ");
    one.join();
    two.join();
    for (PROCESS_INFORMATION& writer : writers) {
        EXPECT_EQ(WaitForSingleObject(writer.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(writer.hProcess, &code);
        EXPECT_EQ(code, 0u) << "a writer process failed";
        CloseHandle(writer.hProcess);
    }
    writing = false;
    reader.join();
    SetEnvironmentVariableW(kWriterFolder, nullptr);
    SetEnvironmentVariableW(kWriterName, nullptr);
    SetEnvironmentVariableW(kWritersGo, nullptr);
    SetEnvironmentVariableW(kWritersReady, nullptr);
    CloseHandle(go);
    CloseHandle(ready);

    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(brokenReads, 0);
    EXPECT_GT(wholeReads, 0);
    const SettingsText read = readSettings(scratch.folder());
    ASSERT_EQ(read.kind, SettingsText::Kind::ours);
    EXPECT_EQ(read.entries.size(), 4u * kWrites);
    for (const char* prefix : {"thread one ", "thread two ", "process one ", "process two "}) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string className = prefix + std::to_string(i);
            EXPECT_NE(findSetting(read.entries, ClassKey{L"C:\\Shared.vst3", className, false}),
                      nullptr)
                << className << " was lost";
        }
    }
}

} // namespace
