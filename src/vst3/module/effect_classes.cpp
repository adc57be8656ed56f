#include "vst3/module/effect_classes.h"

#include "base/utf.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>

using namespace Steinberg;

namespace pendrel {

namespace {
// Class info is outside input: a plug-in may fill a field to the last byte.
template <size_t N> std::string textOf(const char8 (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Id, cardinality and category from another face's info, where the 8-bit one
// gave none.
template <class Info> void adopt(const Info& from, PClassInfo& info, bool& described) {
    if (described) {
        return;
    }
    std::memcpy(info.cid, from.cid, sizeof(info.cid));
    info.cardinality = from.cardinality;
    std::memcpy(info.category, from.category, sizeof(info.category));
    info.category[sizeof(info.category) - 1] = '\0';
    described = true;
}

// What the factory tells of its classes, through each of its faces: the 8-bit
// info, the one with subcategories, and the Unicode one (asked for only when
// the 8-bit one gives no name, as a factory made for Unicode names answers).
class ClassReader {
public:
    ClassReader(PluginCalls& through, IPluginFactory* asked) : calls(through), factory(asked) {}
    ~ClassReader() {
        calls.release(second);
        calls.release(unicode);
    }
    ClassReader(const ClassReader&) = delete;
    ClassReader& operator=(const ClassReader&) = delete;

    int32 count() {
        return calls([&] { return factory->countClasses(); }, int32{0});
    }

    // False when the factory tells nothing of the class. The name is the
    // first non-empty one of the 8-bit info, the one with subcategories and
    // the Unicode one.
    bool read(int32 index, EffectClass& entry) {
        entry = EffectClass{};
        entry.index = index;
        PClassInfo& info = entry.info;
        bool described =
            calls([&] { return factory->getClassInfo(index, &info); }, kResultFalse) == kResultOk;
        if (!described) {
            info = PClassInfo{};
        }
        // Forced terminators, as earlier builds did: a name that fills its
        // field loses its last byte, as the chunks they saved hold it.
        info.category[sizeof(info.category) - 1] = '\0';
        info.name[sizeof(info.name) - 1] = '\0';
        entry.name = info.name;
        std::string subCategories;
        if (IPluginFactory2* withSubs = secondFace()) {
            PClassInfo2 more{};
            if (calls([&] { return withSubs->getClassInfo2(index, &more); }, kResultFalse) ==
                kResultOk) {
                adopt(more, info, described);
                subCategories = textOf(more.subCategories);
                entry.vendor = textOf(more.vendor);
                entry.version = textOf(more.version);
                if (entry.name.empty()) {
                    more.name[sizeof(more.name) - 1] = '\0';
                    entry.name = more.name;
                }
            }
        }
        if (entry.name.empty()) {
            if (IPluginFactory3* wide = unicodeFace()) {
                PClassInfoW more{};
                if (calls([&] { return wide->getClassInfoUnicode(index, &more); }, kResultFalse) ==
                    kResultOk) {
                    adopt(more, info, described);
                    entry.name = utf8FromWide(reinterpret_cast<const wchar_t*>(more.name),
                                              sizeof(more.name) / sizeof(more.name[0]));
                    if (subCategories.empty()) {
                        subCategories = textOf(more.subCategories);
                    }
                    if (entry.vendor.empty()) {
                        entry.vendor = utf8FromWide(reinterpret_cast<const wchar_t*>(more.vendor),
                                                    sizeof(more.vendor) / sizeof(more.vendor[0]));
                    }
                    if (entry.version.empty()) {
                        entry.version =
                            utf8FromWide(reinterpret_cast<const wchar_t*>(more.version),
                                         sizeof(more.version) / sizeof(more.version[0]));
                    }
                }
            }
        }
        entry.name = utf8Prefix(entry.name, kClassNameBytes);
        entry.instrument = instrumentBySubCategories(subCategories.c_str());
        entry.subCategories = std::move(subCategories);
        return described;
    }

private:
    IPluginFactory2* secondFace() {
        if (!askedSecond) {
            askedSecond = true;
            second =
                calls([&] { return IPtr<IPluginFactory2>(FUnknownPtr<IPluginFactory2>(factory)); },
                      IPtr<IPluginFactory2>());
        }
        return second.get();
    }
    IPluginFactory3* unicodeFace() {
        if (!askedUnicode) {
            askedUnicode = true;
            unicode =
                calls([&] { return IPtr<IPluginFactory3>(FUnknownPtr<IPluginFactory3>(factory)); },
                      IPtr<IPluginFactory3>());
        }
        return unicode.get();
    }

    PluginCalls& calls;
    IPluginFactory* factory; // borrowed from the caller
    IPtr<IPluginFactory2> second;
    IPtr<IPluginFactory3> unicode;
    bool askedSecond = false;
    bool askedUnicode = false;
};

bool isEffect(const EffectClass& entry) {
    return std::strcmp(entry.info.category, kVstAudioEffectClass) == 0;
}

bool fits(const EffectClass& entry, const char* name) {
    return isEffect(entry) && (name == nullptr || name[0] == '\0' || entry.name == name);
}

} // namespace

std::vector<EffectClass> listEffectClasses(PluginCalls& calls, IPluginFactory* factory) {
    std::vector<EffectClass> classes;
    if (factory == nullptr) {
        return classes;
    }
    ClassReader reader(calls, factory);
    const int32 count = reader.count();
    for (int32 i = 0; i < count; ++i) {
        EffectClass entry;
        if (reader.read(i, entry) && isEffect(entry)) {
            classes.push_back(std::move(entry));
        }
    }
    return classes;
}

bool chooseEffectClass(PluginCalls& calls, IPluginFactory* factory, const char* name,
                       EffectClass& chosen) {
    if (factory == nullptr) {
        return false;
    }
    ClassReader reader(calls, factory);
    EffectClass entry;
    if (reader.read(0, entry) && fits(entry, name)) {
        chosen = std::move(entry);
        return true;
    }
    const int32 count = reader.count();
    for (int32 i = 1; i < count; ++i) {
        if (reader.read(i, entry) && fits(entry, name)) {
            chosen = std::move(entry);
            return true;
        }
    }
    return false;
}

} // namespace pendrel
