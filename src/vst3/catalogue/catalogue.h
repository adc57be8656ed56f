// The catalogue of installed plug-ins: every effect class ("Audio Module
// Class") that the VST 3 folders hold, known without loading its module into
// this process, and the modules that could not be listed, with the reason.
// Plain values: a listing hands out copies.
#pragma once

#include <string>
#include <vector>

namespace pendrel::catalogue {

// Where a class's description came from in the listing that gave it.
enum class Source {
    moduleinfo, // the bundle's moduleinfo.json, read now
    scan,       // a worker process loaded the module now
    cache,      // an earlier listing, the module file unchanged since
};

// What a class says of itself, as moduleinfo.json names it. Text is UTF-8.
struct ClassInfo {
    std::string name;
    std::string vendor; // the class's own, else its factory's
    std::string category;
    std::vector<std::string> subCategories;
    std::string version;
    std::string classId;     // 32 hexadecimal digits (classIdText)
    bool instrument = false; // by its subcategories (instrumentBySubCategories)
};

struct Plugin {
    ClassInfo info;
    std::wstring module; // the module file (inside its bundle, for a bundle)
    Source source = Source::moduleinfo;
};

struct FailedModule {
    std::wstring module;
    std::string reason; // UTF-8, a phrase: "it crashed while it was scanned"
};

struct Catalogue {
    // In the order found: the folders in their order, each walked by name;
    // the classes of one module in its order. A class id found a second time
    // is left out (the first module that has it wins).
    std::vector<Plugin> plugins;
    std::vector<FailedModule> failed;
};

const char* sourceName(Source source); // "moduleinfo", "scan", "cache"

} // namespace pendrel::catalogue
