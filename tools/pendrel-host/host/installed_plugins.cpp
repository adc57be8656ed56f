#include "host/installed_plugins.h"

#include "formats/file_io.h"
#include "vst3/catalogue/listing.h"
#include "vst3/catalogue/plugin_names.h"

#include <windows.h>

#include <thread>

namespace host {

using namespace pendrel::catalogue;

Catalogue listInstalled(bool rescan) {
    Settings settings = defaultSettings();
    settings.rescan = rescan;
    // Its own thread, as in the effect: the thread of this host's windows
    // never waits in a scan (here nothing else runs meanwhile).
    Catalogue listed;
    std::thread listing([&] { listed = listCatalogue(settings); });
    listing.join();
    return listed;
}

namespace {
// What looks like a path is one, there or not (its load says what is wrong
// with it): a file or folder that exists, or a name with a backslash, a
// drive's colon or the modules' extension. "Vendor/Name" and "Name" do not.
bool looksLikePath(const std::wstring& given) {
    const std::wstring extension = L".vst3";
    return fileExists(given) || given.find_first_of(L"\\:") != std::wstring::npos ||
           (given.size() >= extension.size() &&
            CompareStringOrdinal(given.c_str() + given.size() - extension.size(), -1,
                                 extension.c_str(), -1, TRUE) == CSTR_EQUAL);
}
} // namespace

bool resolvePluginName(std::wstring& plugin, std::string& className, std::string& error) {
    if (plugin.empty() || looksLikePath(plugin)) {
        return true;
    }
    const Catalogue catalogue = listInstalled(false);
    std::string problem;
    const Plugin* found = findPlugin(catalogue, toUtf8(plugin), problem);
    if (found == nullptr) {
        error = toUtf8(plugin) + " is no file, and " + problem;
        return false;
    }
    if (!className.empty()) {
        error = "--class cannot choose a class of the installed plug-in " + toUtf8(plugin) +
                ", which is one already";
        return false;
    }
    // As Pendrel's Browse menu loads it: a module of one effect by its file
    // alone, one of several by the class's name.
    size_t classes = 0;
    for (const Plugin& listed : catalogue.plugins) {
        classes += listed.module == found->module;
    }
    plugin = found->module;
    className = classes > 1 ? found->info.name : "";
    return true;
}

} // namespace host
