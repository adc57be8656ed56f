// pendrel-host: a reference host for the Pendrel effect. It loads Pendrel.ae as
// a host application loads an effect and drives it through the published
// contract.
#include "commands.h"
#include "formats/file_io.h"

#include <ole2.h>

#include <string>

namespace {

const char kHelp[] =
    "pendrel-host: a reference host for the Pendrel effect (Pendrel.ae).\n"
    "\n"
    "Usage:\n"
    "  pendrel-host process [--plugin P.vst3] --in in.wav --out out.wav [--block N]\n"
    "                       [--state-in F] [--state-out F]\n"
    "      Processes a WAV file offline (16/24-bit PCM or 32-bit float; mono is\n"
    "      duplicated to stereo) and writes 32-bit float stereo. Prints the\n"
    "      effect's status messages as they arrive and the levels in and out;\n"
    "      long files show a progress bar on stderr. --block: samples per block\n"
    "      (default 512). --state-out saves the effect's state after the run.\n"
    "  pendrel-host gui [--plugin P.vst3] [--state-in F] [--state-out F]\n"
    "                   [--screenshot F.bmp|F.png [--after-ms N]] [--rate R] [--block N]\n"
    "      Opens the window: the effect's panel with the plug-in's editor (or the\n"
    "      panel of its parameters for a plug-in without one), audio\n"
    "      running from a 440 Hz test tone on the audio thread. --state-out saves\n"
    "      the state when the window closes. --screenshot writes a picture of the\n"
    "      window N ms (default 3000) after it opened, then exits.\n"
    "  pendrel-host check [--json] P.vst3\n"
    "      Describes P (classes, buses, parameters, latency, editor, state sizes;\n"
    "      read by loading the module once more), then loads it through Pendrel,\n"
    "      checks that the output follows the input, processes blocks of several\n"
    "      sizes (silence, a silent channel or NaN/infinite output fail; a change\n"
    "      of level is shown in dB), saves and restores the state, closes and\n"
    "      reopens the editor, shuts down; one PASS/FAIL line per step with the\n"
    "      effect's status text. A module of several effects is also picked\n"
    "      through Browse and its menu; for a plug-in without a view a row of\n"
    "      the parameter panel is changed and the saved state judged. --json\n"
    "      prints all of it as one JSON object.\n"
    "      Exit status 0 when every step passed, 1 otherwise.\n"
    "  pendrel-host tone --out F.wav [--freq 1000] [--level -6] [--seconds 2]\n"
    "                    [--rate 48000] [--channels 1|2] [--format pcm16|pcm24|float]\n"
    "      Writes a sine test signal.\n"
    "\n"
    "Common options:\n"
    "  --effect PATH   the effect library (default: Pendrel.ae next to this program)\n"
    "  --plugin PATH   the VST 3 module (default: plugins\\TiltGain.vst3 next to this\n"
    "                  program, the sample plug-in, unless --state-in names one;\n"
    "                  installed: VST3\\TiltGain.vst3\\Contents\\x86_64-win\\TiltGain.vst3)\n"
    "  --state-in F    a state saved by --state-out; with --plugin, the plug-in is\n"
    "                  loaded first and the state must belong to it\n"
    "\n"
    "How the plug-in gets into the effect: the effect has no call for it. It loads\n"
    "a module when the user clicks Browse, or when it is handed a state chunk that\n"
    "names a module while none is loaded. For --plugin this host hands it a chunk\n"
    "of exactly 1300 bytes: 1040 bytes of module path (the full Windows path in\n"
    "UTF-16, NUL-terminated) and 260 bytes of plug-in name (empty); the plug-in\n"
    "then gets an empty state. A --state-in file is handed over as it is.\n"
    "\n"
    "The host reads the effect's messages from its status label, so the console\n"
    "commands open the panel in a hidden window. Exit status: 0 done, 1 failed\n"
    "(a message says why), 2 bad command line.\n";

// Plug-in editors use drag and drop and the clipboard, which need OLE on the
// thread their windows live on: this one, for every command. The effect leaves
// that to its host, as every host sets it up on its window thread.
class OleScope {
public:
    OleScope() : ready(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleScope() {
        if (ready) {
            OleUninitialize();
        }
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    const bool ready;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    const OleScope ole;
    host::StatusPrinter printer;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command.empty() || command == L"--help" || command == L"-h" || command == L"help") {
        printer.line(std::string(kHelp, sizeof kHelp - 2));
        return command.empty() ? host::kExitUsage : 0;
    }
    host::Options options(argc, argv, 2);
    if (options.flag(L"help")) {
        printer.line(std::string(kHelp, sizeof kHelp - 2));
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
    printer.error("error: unknown command '" + host::toUtf8(command) + "' (see --help)");
    return host::kExitUsage;
}
