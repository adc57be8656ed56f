// A plug-in of the catalogue by the name a user types: "Vendor/Name", or a
// Name that only one installed plug-in has.
#pragma once

#include "vst3/catalogue/catalogue.h"

#include <string>

namespace pendrel::catalogue {

// The plug-in, or null with `problem` saying why (none has the name, or
// several do). Names are compared as they are written.
const Plugin* findPlugin(const Catalogue& catalogue, const std::string& name, std::string& problem);

} // namespace pendrel::catalogue
