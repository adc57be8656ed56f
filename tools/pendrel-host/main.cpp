// pendrel-host: a reference host for the Pendrel effect. It loads Pendrel.ae as
// a host application loads an effect and drives it through the published
// contract.
#include "commands.h"
#include "formats/file_io.h"
#include "options.h"

#include <ole2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Printed for a missing command, for --help and -h, and by helpFor for a name it does not know.
// The exit statuses in the last line are what callers are told to expect from kExitFailure and
// kExitUsage, which the code below returns by name; this text does not follow a change of those
// constants. A new command needs its line here, a branch in helpFor and one in wmain.
const char kHelp[] =
    "pendrel-host: a reference host for the Pendrel effect (Pendrel.ae).\n"
    "\n"
    "Usage: pendrel-host <command> [options]   (pendrel-host <command> --help for one)\n"
    "  process   a WAV file through the effect and a plug-in, offline\n"
    "  gui       the effect's window with the plug-in's editor and a test tone\n"
    "  check     a plug-in described and taken through every step, with a verdict\n"
    "  tone      writes a sine test signal\n"
    "  list      the installed plug-ins, as Pendrel's Browse menu lists them\n"
    "  --version the version of Pendrel.ae (--effect PATH for another)\n"
    "\n"
    "Common options:\n"
    "  --effect PATH   the effect library (default: Pendrel.ae next to this program)\n"
    "  --plugin PATH   the VST 3 module, a file or a bundle folder (default: the\n"
    "                  sample plug-in, VST3\\TiltGain.vst3 next to this program, unless\n"
    "                  --state-in names one); or an installed plug-in by its name as\n"
    "                  list shows it, \"Vendor/Name\" or a Name only one has\n"
    "  --class NAME    the effect class to load from a module of several (default: its first)\n"
    "  --separate-process  runs the plug-in in a separate process (pendrel-worker.exe),\n"
    "                  whatever Pendrel's settings say: sets PENDREL_SEPARATE_PROCESS=all\n"
    "                  for the effect; its status says where the plug-in runs\n"
    "  --state-in F    loads a state saved by --state-out (the plug-in it names, with\n"
    "                  its settings, as a project restores it); with --plugin, the\n"
    "                  plug-in is loaded first and the state must belong to it\n"
    "\n"
    "The host hands the plug-in to the effect as a state chunk that names it (the\n"
    "README describes the chunk) and reads the effect's messages from its status\n"
    "label. Exit status: 0 done, 1 failed (a message says why), 2 bad command line.\n";

// The numbers in this text are plain characters, not tied to the code that applies them. The
// default block of 512 is also the initial value of SessionSettings::blockSize; change the two
// together.
const char kProcessHelp[] =
    "Usage: pendrel-host process [--plugin P.vst3] [--class NAME] --in in.wav --out out.wav\n"
    "                            [--block N] [--tail SECONDS] [--compensate-latency]\n"
    "                            [--param ID=VALUE ...] [--preset-in F] [--preset-out F]\n"
    "                            [--state-in F] [--state-out F] [--effect PATH]\n"
    "                            [--separate-process]\n"
    "\n"
    "Processes a WAV file offline (16/24-bit PCM or 32-bit float, RIFF or RF64; mono\n"
    "is duplicated to stereo) and writes 32-bit float stereo, as RF64 once it passes\n"
    "4 GiB. The file streams through, so any length works. Prints the effect's\n"
    "status messages and the levels in and out; long files show a progress bar on\n"
    "stderr. --out is written beside itself and replaced only when the run\n"
    "succeeds; --out may not name --in.\n"
    "  --block N             samples per block (default 512)\n"
    "  --tail SECONDS        silence run through after the input, for echoes and\n"
    "                        reverbs to end (default: the plug-in's tail, at most 30 s)\n"
    "  --compensate-latency  shifts the output back by the plug-in's latency\n"
    "  --param ID=VALUE      sets a parameter first (its id as check lists it, a plain\n"
    "                        value as the plug-in reads it); may be given again\n"
    "  --preset-in F         loads the VST 3 preset F (.vstpreset) after the plug-in,\n"
    "                        through the effect's Presets button; a refused one ends\n"
    "                        the run with Pendrel's message\n"
    "  --preset-out F        saves the plug-in's settings as the preset F after the run\n"
    "  --state-in F          loads a state saved by --state-out first: the plug-in it\n"
    "                        names, with its settings, as a project restores it\n"
    "  --state-out F         saves the effect's state after the run\n"
    "  --separate-process    runs the plug-in in a separate process (sets\n"
    "                        PENDREL_SEPARATE_PROCESS=all for the effect)\n";

// Adjacent literals are joined without anything between them, so each line must carry its own \n;
// a missing one would run two lines together on the console.
const char kGuiHelp[] =
    "Usage: pendrel-host gui [--plugin P.vst3] [--class NAME] [--state-in F] [--state-out F]\n"
    "                        [--preset-in F] [--preset-out F] [--separate-process]\n"
    "                        [--screenshot F.bmp|F.png [--after-ms N]] [--rate R] [--block N]\n"
    "                        [--effect PATH]\n"
    "\n"
    "Opens the window: the effect's panel with the plug-in's editor (or the panel of\n"
    "its parameters for a plug-in without one), audio running from a 440 Hz test\n"
    "tone on the audio thread. --preset-in loads a VST 3 preset (.vstpreset) after\n"
    "the plug-in; --preset-out and --state-out save the preset and the state when\n"
    "the window closes.\n"
    "--screenshot writes a BMP or PNG picture of the window N ms (default 3000)\n"
    "after it opened, then exits. Exit status 1 when the plug-in did not load.\n"
    "--separate-process runs the plug-in in a separate process (sets\n"
    "PENDREL_SEPARATE_PROCESS=all for the effect). --state-in loads a state saved\n"
    "by --state-out (the plug-in and its settings). --effect PATH runs another\n"
    "Pendrel.ae than the one next to this program.\n";

// The quotes around Vendor/Name and verdict are escaped because they belong to the output.
// Continuation lines are indented with spaces to stand under the description of their option, so a
// longer option name means shifting its whole block.
const char kCheckHelp[] =
    "Usage: pendrel-host check [--json] [--strict] [--class NAME] [--preset-in F]\n"
    "                          [--separate-process] [--effect PATH] P.vst3|NAME\n"
    "\n"
    "Describes P (or the installed plug-in NAME, \"Vendor/Name\" as list shows it)\n"
    "(classes, buses, parameters with id, title, units, default and\n"
    "flags, latency and tail, editor, state sizes; read by loading the module once\n"
    "more), then takes it through Pendrel one step per line (PASS, WARN, N/A or\n"
    "FAIL): the load, the editor, input dependence, blocks of several sizes (each\n"
    "run listens at least 4 s plus the latency and tail, at most 30 s more),\n"
    "saving and restoring the state, closing and reopening the editor, shutdown.\n"
    "A module of several effects is also picked through Browse and its menu; for a\n"
    "plug-in without a view a row of the parameter panel is changed and the saved\n"
    "state judged. The last line is the verdict: pass, warn (works, with something\n"
    "to know), fail (the step and why), instrument (needs notes; its sound is not\n"
    "judged) or crash (the step it crashed in).\n"
    "  --json    all of it as one JSON object, with \"verdict\"\n"
    "  --strict  a warning fails\n"
    "  --preset-in F  loads the VST 3 preset F after the plug-in, as its own step\n"
    "  --separate-process  runs the plug-in in a separate process (sets\n"
    "            PENDREL_SEPARATE_PROCESS=all for the effect); the load step's status\n"
    "            says where it runs\n"
    "Exit status 0 for pass and warn, 1 otherwise.\n";

// The choices for --channels and --format are spelled out in the usage line alone, so a new format
// has to be added there to be found by a user.
const char kToneHelp[] =
    "Usage: pendrel-host tone --out F.wav [--freq 1000] [--level -6] [--seconds 2.0]\n"
    "                         [--rate 48000] [--channels 1|2] [--format pcm16|pcm24|float]\n"
    "\n"
    "Writes a sine test signal; --seconds takes fractions (0.5: a short burst).\n";

// Every help text ends with what the package holds, so that each names the
// files it speaks of as the user finds them.
const char kPackageNote[] =
    "\n"
    "The package holds Pendrel.ae (the effect), pendrel-worker.exe (a plug-in's\n"
    "separate process), pendrel-host.exe (this program), VST3\\TiltGain.vst3 (the\n"
    "sample plug-in, a bundle folder) and README.md (installing and using Pendrel,\n"
    "with its pictures in pictures\\).\n";

// The percent signs around LOCALAPPDATA stand single on purpose: StatusPrinter::line writes with
// fwrite, so the text is never taken as a format string. Doubling them would show both signs.
const char kListHelp[] =
    "Usage: pendrel-host list [--json] [--rescan]\n"
    "\n"
    "Lists the installed VST 3 plug-ins (their effect classes) as Pendrel's Browse\n"
    "menu does: the folders named by PENDREL_VST3_PATH (';'-separated), then\n"
    "%LOCALAPPDATA%\\Programs\\Common\\VST3, <common files>\\VST3 and the VST3 folder\n"
    "beside this program, each module read from its bundle's moduleinfo.json or\n"
    "scanned in a worker process, and kept in a cache (%LOCALAPPDATA%\\Pendrel, or\n"
    "PENDREL_CACHE_DIR) until its file changes. Modules that could not be listed\n"
    "are named with the reason.\n"
    "  --json    one JSON object: {\"plugins\": [{\"name\", \"vendor\", \"category\",\n"
    "            \"subCategories\", \"version\", \"classId\", \"kind\", \"module\",\n"
    "            \"source\"}], \"failed\": [{\"module\", \"reason\"}]}\n"
    "  --rescan  reads and scans every module again, whatever the cache holds\n";

// Compares exactly, with case, so "List" is not "list". The result is never null: an empty or
// unknown name falls through to the general text, which is why `help nonsense` still prints
// something useful and ends with 0.
const char* helpFor(const std::wstring& command) {
    if (command == L"list") {
        return kListHelp;
    }
    if (command == L"process") {
        return kProcessHelp;
    }
    if (command == L"gui") {
        return kGuiHelp;
    }
    if (command == L"check") {
        return kCheckHelp;
    }
    if (command == L"tone") {
        return kToneHelp;
    }
    return kHelp;
}

void printHelp(host::StatusPrinter& printer, const char* text) {
    std::string help = std::string(text) + kPackageNote;
    // StatusPrinter::line adds a newline of its own, so the one that ends the text is taken off to
    // avoid an empty last line. The blank line between the help and the package note comes from
    // the note's first character.
    if (!help.empty() && help.back() == '\n') {
        help.pop_back();
    }
    printer.line(help);
}

// The version resource of the effect library.
int printVersion(host::Options& options, host::StatusPrinter& printer) {
    std::wstring path;
    // --effect replaces the path; the default is worked out only when the option is not given.
    if (!options.value(L"effect", path)) {
        path = host::defaultEffectPath();
    }
    std::string error;
    // Asked after --effect has been read, so that what is left over is something this command does
    // not take. That is a usage error, reported before the library file is touched.
    if (options.leftover(error)) {
        printer.error("error: " + error);
        return host::kExitUsage;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order of the tests is needed: a size of 0 means there is no version information to read,
    // and the later calls run only when the earlier ones succeeded. `fixed` then points into
    // `info` and not to memory of its own, so `info` must live until the version is printed.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr) {
        printer.error("error: " + host::toUtf8(path) +
                      " has no version: " + host::lastErrorText(GetLastError()));
        return host::kExitFailure;
    }
    // Three of the four parts are shown, each a 16-bit half of a 32-bit word. With dwFileVersionMS
    // 0x00010002 and dwFileVersionLS 0x00030004 the line reads 1.2.3; the low half of the second
    // word is left out.
    printer.line("Pendrel.ae " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(HIWORD(fixed->dwFileVersionLS)) + " (" + host::toUtf8(path) + ")");
    return 0;
}

// Plug-in editors use drag and drop and the clipboard, which need OLE on the
// thread their windows live on: this one, for every command. The effect leaves
// that to its host, as every host sets it up on its window thread.
class OleScope {
public:
    // S_FALSE, the answer when COM is already initialised on this thread, counts as success here,
    // and rightly so: it too must be matched by an OleUninitialize. A failure is not reported; the
    // program goes on without OLE.
    OleScope() : ready(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleScope() {
        // Only a successful OleInitialize may be undone. The call must come from the same thread,
        // which holds because the scope is a local of wmain.
        if (ready) {
            OleUninitialize();
        }
    }
    // A copy would carry `ready` along and uninitialise OLE a second time.
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    const bool ready;
};

} // namespace

// Picks the command from argv[1] and returns its result as the exit status. The tests run in
// order: general help, `help` with a name, --version, the --help flag of a command, and then the
// commands themselves. So a request for help is answered before any command has started.
int wmain(int argc, wchar_t** argv) {
    // Declared first and so destroyed last: OLE stays up until the command has returned and the
    // options and the printer are gone.
    const OleScope ole;
    // The one printer is handed to every command by reference, so that all their output passes
    // through the same mutex and the same progress state.
    host::StatusPrinter printer;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command.empty() || command == L"--help" || command == L"-h") {
        printHelp(printer, kHelp);
        // Both cases print the same text, but a call without a command counts as a usage error,
        // while an explicit --help is a success.
        return command.empty() ? host::kExitUsage : 0;
    }
    if (command == L"help") {
        // `help gui` shows the same text as `gui --help`; without a name the empty string leads to
        // the general text.
        printHelp(printer, helpFor(argc > 2 ? argv[2] : L""));
        return 0;
    }
    // Starts at index 2, behind the program name and the command. For `pendrel-host list --json`
    // the first argument looked at is --json.
    host::Options options(argc, argv, 2);
    // Handled once the options exist, because printVersion takes --effect from them.
    if (command == L"--version") {
        return printVersion(options, printer);
    }
    // Comes before the dispatch, so --help wins over the other options and nothing is run. It also
    // comes before the check for unknown commands: `nonsense --help` prints the general help and
    // returns 0.
    if (options.flag(L"help")) {
        printHelp(printer, helpFor(command));
        return 0;
    }
    if (command == L"process") {
        return host::runProcess(options, printer);
    }
    if (command == L"gui") {
        return host::runGui(options, printer);
    }
    if (command == L"check") {
        return host::runCheck(options, printer);
    }
    if (command == L"tone") {
        return host::runTone(options, printer);
    }
    if (command == L"list") {
        return host::runList(options, printer);
    }
    // Reached when no name matched. The message goes to stderr, so a script that reads stdout does
    // not take it for a result.
    printer.error("error: unknown command '" + host::toUtf8(command) + "' (see --help)");
    return host::kExitUsage;
}
