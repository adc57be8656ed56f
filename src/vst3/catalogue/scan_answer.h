// What a worker in its scan mode (pendrel-worker.exe --scan <module> --out
// <file>) answers: its exit status says how the scan went and, when the
// module was listed, the file holds {"classes": [<class>, ...]} (class_json.h),
// the module's effect classes in its factory's order.
//
// A listed scan ends with a status of its own, never 0: a process that was
// killed may read as 0 under some systems, and must not count as listed.
#pragma once

#include "vst3/catalogue/catalogue.h"

#include <windows.h>

#include <string>
#include <vector>

namespace pendrel::catalogue {

constexpr wchar_t kScanOption[] = L"--scan";
constexpr wchar_t kScanOutOption[] = L"--out";

enum ScanStatus : DWORD {
    kScanListed = 0x5CA0,
    kScanBadCommandLine = 0x5CA1,
    kScanNotLoaded = 0x5CA2,  // the system's loader refused the file
    kScanInitFailed = 0x5CA3, // InitDll answered false
    kScanCrashed = 0x5CA4,    // its DllMain, InitDll or factory crashed (the guard took it)
    kScanNoFactory = 0x5CA5,  // no GetPluginFactory, or it gave none
    kScanNotWritten = 0x5CA6, // listed, but the answer could not be written
};

std::string scanAnswerText(const std::vector<ClassInfo>& classes);
// False when the text is not such an answer.
bool classesFromScanAnswer(const std::string& text, std::vector<ClassInfo>& classes);

// Why a scan that ended with `status` listed nothing, as a phrase for the
// user ("it crashed while it was scanned").
std::string scanFailureText(DWORD status);

} // namespace pendrel::catalogue
