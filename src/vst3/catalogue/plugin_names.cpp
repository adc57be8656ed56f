/*
 * Resolves a typed name in two passes over the catalogue: first as a full "Vendor/Name", then as a
 * bare name that must be unique. The result points into the catalogue's own list and lasts only
 * while that list is unchanged.
 */
#include "vst3/catalogue/plugin_names.h"

#include <vector>

namespace pendrel::catalogue {

const Plugin* findPlugin(const Catalogue& catalogue, const std::string& name,
                         std::string& problem) {
    // A vendor or a name may hold '/' itself: every split is tried.
    for (const Plugin& plugin : catalogue.plugins) {
        const std::string& vendor = plugin.info.vendor;
        // Equal lengths make name[vendor.size()] a valid index. "A/B/C" fits vendor "A/B" with "C"
        // as well as "A" with "B/C"; the first in the catalogue wins.
        if (name.size() == vendor.size() + 1 + plugin.info.name.size() &&
            name.compare(0, vendor.size(), vendor) == 0 && name[vendor.size()] == '/' &&
            name.compare(vendor.size() + 1, std::string::npos, plugin.info.name) == 0) {
            return &plugin;
        }
    }
    std::vector<const Plugin*> named;
    for (const Plugin& plugin : catalogue.plugins) {
        if (plugin.info.name == name) {
            named.push_back(&plugin);
        }
    }
    if (named.size() == 1) {
        return named.front();
    }
    if (named.empty()) {
        problem = "no installed plug-in is named \"" + name + "\" (pendrel-host list shows them)";
    } else {
        problem = std::to_string(named.size()) + " installed plug-ins are named \"" + name +
                  "\": name one as \"Vendor/Name\"";
    }
    return nullptr;
}

} // namespace pendrel::catalogue
