// pendrel-host list [--json] [--rescan]: the installed plug-ins as Pendrel's
// Browse menu knows them.
#include "commands.h"

#include "formats/file_io.h"
#include "formats/json_writer.h"
#include "host/installed_plugins.h"

namespace host {

namespace {
using namespace pendrel::catalogue;

std::string jsonOf(const Catalogue& catalogue) {
    JsonWriter json;
    json.beginObject();
    json.key("plugins").beginArray();
    for (const Plugin& plugin : catalogue.plugins) {
        json.beginObject();
        json.key("name").string(plugin.info.name);
        json.key("vendor").string(plugin.info.vendor);
        json.key("category").string(plugin.info.category);
        json.key("subCategories").beginArray();
        for (const std::string& part : plugin.info.subCategories) {
            json.string(part);
        }
        json.endArray();
        json.key("version").string(plugin.info.version);
        json.key("classId").string(plugin.info.classId);
        json.key("kind").string(plugin.info.instrument ? "instrument" : "effect");
        json.key("module").string(toUtf8(plugin.module));
        json.key("source").string(sourceName(plugin.source));
        json.endObject();
    }
    json.endArray();
    json.key("failed").beginArray();
    for (const FailedModule& module : catalogue.failed) {
        json.beginObject();
        json.key("module").string(toUtf8(module.module));
        json.key("reason").string(module.reason);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "|") + part;
    }
    return text;
}
} // namespace

int runList(Options& options, StatusPrinter& printer) {
    const bool json = options.flag(L"json");
    const bool rescan = options.flag(L"rescan");
    std::string error;
    if (options.leftover(error)) {
        printer.error("error: " + error + " (see list --help)");
        return kExitUsage;
    }
    const Catalogue catalogue = listInstalled(rescan);
    if (json) {
        printer.line(jsonOf(catalogue));
        return 0;
    }
    for (const Plugin& plugin : catalogue.plugins) {
        printer.line(plugin.info.vendor + "/" + plugin.info.name +
                     (plugin.info.instrument ? " (instrument)" : "") + "  " + plugin.info.version +
                     "  " + joined(plugin.info.subCategories) + "  " + toUtf8(plugin.module) +
                     "  [" + sourceName(plugin.source) + "]");
    }
    for (const FailedModule& module : catalogue.failed) {
        printer.line("failed: " + toUtf8(module.module) + ": " + module.reason);
    }
    printer.line(std::to_string(catalogue.plugins.size()) + " plug-ins, " +
                 std::to_string(catalogue.failed.size()) + " modules failed");
    return 0;
}

} // namespace host
