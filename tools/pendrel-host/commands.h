// The host's commands and what they share.
#pragma once

#include "options.h"
#include "host/session.h"
#include "host/status_printer.h"

#include <string>

namespace host {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Where the effect library and the plug-ins come from.
struct Sources {
    std::wstring effect;   // Pendrel.ae; by default next to this program
    std::wstring plugin;   // a .vst3 module; by default the sample plug-in
    std::wstring stateIn;  // a saved effect state chunk
    std::string className; // the effect class of a module of several; empty: the first
    std::string refused;   // why --plugin named nothing to load (loadSources says so)
};

std::wstring defaultEffectPath();
std::wstring defaultPluginPath();
// Takes --effect, --plugin, --state-in, --class and --separate-process; the
// sample plug-in stands in when neither a plug-in nor a state names one.
// --plugin may name an installed plug-in instead of a path
// (host/installed_plugins.h).
void takeSources(Options& options, Sources& sources);
// --separate-process: every plug-in the effect loads runs in a worker process
// of its own (PENDREL_SEPARATE_PROCESS=all, set before the effect is made).
void takeSeparateProcess(Options& options);
// The module the plug-in comes from: --plugin, or the one the state names.
std::wstring sourceModule(const Sources& sources);
// Hands the plug-in and then the state to the effect. On refusal prints why
// (Pendrel's own status text) and returns false.
bool loadSources(Session& session, const Sources& sources, StatusPrinter& printer);
// --preset-in and --preset-out, through the effect's Presets button. On
// refusal print Pendrel's status text and return false.
bool applyPresetIn(Session& session, const std::wstring& path, StatusPrinter& printer);
bool writePresetOut(Session& session, const std::wstring& path, StatusPrinter& printer);

int runProcess(Options& options, StatusPrinter& printer);
int runGui(Options& options, StatusPrinter& printer);
int runCheck(Options& options, StatusPrinter& printer);
int runTone(Options& options, StatusPrinter& printer);
int runList(Options& options, StatusPrinter& printer);

} // namespace host
