/*
 * Turns the command line's choice of effect, plug-in, class and state into a loaded session, and
 * passes presets through the effect. takeSources fills a Sources without reporting anything: a
 * name that could not be resolved leaves its reason in `refused`, which loadSources prints before
 * it sends a chunk. loadSources then sends the module first and the saved state second, and stops
 * at the first failure. Failures are printed here, so callers get only a bool.
 */
#include "check/plugin_description.h"
#include "commands.h"
#include "host/installed_plugins.h"
#include "host/preset_file_use.h"

#include "formats/file_io.h"

namespace host {

std::wstring defaultEffectPath() {
    return directoryOfExecutable() + L"\\Pendrel.ae";
}

std::wstring defaultPluginPath() {
    // The build tree keeps the sample beside the host; an installed copy (see
    // cmake/package.cmake) has it in its VST 3 bundle.
    const std::wstring built = directoryOfExecutable() + L"\\plugins\\TiltGain.vst3";
    // Taken only when the built copy is absent and this one exists; with neither there, the built
    // path is returned and a later error names that one.
    const std::wstring bundled =
        directoryOfExecutable() + L"\\VST3\\TiltGain.vst3\\Contents\\x86_64-win\\TiltGain.vst3";
    return !fileExists(built) && fileExists(bundled) ? bundled : built;
}

void takeSources(Options& options, Sources& sources) {
    if (!options.value(L"effect", sources.effect)) {
        sources.effect = defaultEffectPath();
    }
    options.value(L"plugin", sources.plugin);
    options.value(L"state-in", sources.stateIn);
    std::wstring className;
    if (options.value(L"class", className)) {
        sources.className = toUtf8(className);
    }
    // A state given alone keeps `plugin` empty, so loadSources skips the module and sends just the
    // state.
    if (sources.plugin.empty() && sources.stateIn.empty()) {
        sources.plugin = defaultPluginPath();
    }
    resolvePluginName(sources.plugin, sources.className, sources.refused);
    takeSeparateProcess(options);
}

void takeSeparateProcess(Options& options) {
    // The effect reads it at each load, from this process's environment.
    if (options.flag(L"separate-process")) {
        // Must be set before the module chunk is sent. Without the flag the variable is left
        // alone, so a value inherited from the parent process still counts.
        SetEnvironmentVariableW(L"PENDREL_SEPARATE_PROCESS", L"all");
    }
}

std::wstring sourceModule(const Sources& sources) {
    if (!sources.plugin.empty()) {
        return fullPath(sources.plugin);
    }
    std::vector<unsigned char> chunk;
    std::string error;
    // An unreadable state file gives an empty path here and no message; loadSources reports the
    // read error when it opens the file itself.
    return readWholeFile(sources.stateIn, chunk, error) ? chunkModulePath(chunk) : L"";
}

namespace {
// What the path itself says about a refusal: nothing there, or a bundle
// folder without the binary Pendrel loads from it.
std::string missingHint(const std::wstring& path) {
    if (fileExists(path)) {
        return "";
    }
    // bundleBinary giving the same path back means there is no bundle to look into.
    const std::wstring binary = bundleBinary(path);
    if (binary == path) {
        return " (there is no such file)";
    }
    return fileExists(binary) ? "" : " (the bundle folder holds no " + toUtf8(binary) + ")";
}
} // namespace

bool loadSources(Session& session, const Sources& sources, StatusPrinter& printer) {
    if (!sources.refused.empty()) {
        printer.error("error: " + sources.refused);
        return false;
    }
    Status status;
    if (!sources.plugin.empty()) {
        const std::wstring path = fullPath(sources.plugin);
        const int before = session.status().serial;
        const bool accepted = session.sendChunk(moduleChunk(path, sources.className), status);
        // Pendrel loads an instrument and says in its error colour that it
        // gets no notes: the plug-in is there all the same.
        const PluginDescription held = accepted || status.serial == before
                                           ? PluginDescription()
                                           : describePlugin(path, toUtf8(session.effectName()));
        // chosenByName ties the description to the class the effect holds now; without it, an
        // instrument that is merely first in the module could pass a refused load as a warning.
        if (held.chosenByName && held.isInstrument()) {
            printer.error("warning: " + status.text);
        } else if (!accepted) {
            std::string hint = missingHint(path);
            if (!sources.className.empty()) {
                const std::string effects = describePlugin(path, "").effectClassList();
                hint += " (asked for its effect class \"" + sources.className + "\"" +
                        (effects.empty() ? std::string() : "; its effects: " + effects) + ")";
            }
            printer.error("error: Pendrel refused the plug-in " + toUtf8(path) + hint + ": " +
                          status.text);
            return false;
        }
        // Pendrel takes the first effect class when none has the name.
        const std::string loaded = toUtf8(session.effectName());
        // Reached by accepted plug-ins and by instruments let through with a warning, so a wrong
        // class fails in both cases.
        if (!sources.className.empty() && loaded != sources.className) {
            printer.error("error: " + toUtf8(path) + " has no effect class named \"" +
                          sources.className + "\" (Pendrel loaded \"" + loaded +
                          "\"); its effects: " + describePlugin(path, "").effectClassList());
            return false;
        }
    }
    // Sent after the module, so with both given the state is applied last.
    if (!sources.stateIn.empty()) {
        std::vector<unsigned char> chunk;
        std::string error;
        if (!readWholeFile(sources.stateIn, chunk, error)) {
            printer.error("error: cannot read the state file " + toUtf8(sources.stateIn) + ": " +
                          error);
            return false;
        }
        // A chunk of exactly 1300 bytes, a header with nothing behind it, passes this test and is
        // left for Pendrel to judge.
        if (chunk.size() < 1300) {
            printer.error("error: " + toUtf8(sources.stateIn) + " is not a saved effect state (" +
                          std::to_string(chunk.size()) + " bytes, less than its 1300-byte header)");
            return false;
        }
        if (!session.sendChunk(chunk, status)) {
            printer.error("error: Pendrel refused the state in " + toUtf8(sources.stateIn) + ": " +
                          status.text);
            return false;
        }
    }
    printer.line("plug-in: " + toUtf8(session.effectName()));
    return true;
}

bool applyPresetIn(Session& session, const std::wstring& path, StatusPrinter& printer) {
    // The preset goes to the plug-in the effect holds, so loadSources must have succeeded first.
    const PresetOutcome outcome = loadPresetThroughEffect(session, fullPath(path));
    if (!outcome.done) {
        printer.error("error: Pendrel did not load the preset " + toUtf8(path) + ": " +
                      outcome.text);
    }
    return outcome.done;
}

bool writePresetOut(Session& session, const std::wstring& path, StatusPrinter& printer) {
    const PresetOutcome outcome = savePresetThroughEffect(session, fullPath(path));
    if (!outcome.done) {
        printer.error("error: Pendrel did not save the preset " + toUtf8(path) + ": " +
                      outcome.text);
    } else {
        printer.line("preset: saved to " + toUtf8(path));
    }
    return outcome.done;
}

} // namespace host
