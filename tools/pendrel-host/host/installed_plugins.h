// The catalogue of installed plug-ins as the host uses it: listed once per
// run (from the cache, reading and scanning what changed), on a thread of its
// own like Pendrel's, and a catalogue name on the command line ("Vendor/Name",
// or a Name only one plug-in has) turned into its module and class.
#pragma once

#include "vst3/catalogue/catalogue.h"

#include <string>

namespace host {

pendrel::catalogue::Catalogue listInstalled(bool rescan);

// `plugin` is a path (a file or folder that exists, or a name with a
// backslash, a drive's colon or the extension .vst3): left as it is.
// Otherwise it is taken as a catalogue name: `plugin` becomes the module and
// `className` the class (empty for a module of one effect class, which loads
// as a file of one does). False, with `error` saying why, when it is neither
// (or names a plug-in when `className` is already given).
bool resolvePluginName(std::wstring& plugin, std::string& className, std::string& error);

} // namespace host
