/*
 * Stands in for the class factory of a module that lives in a worker process. load sends the path
 * and parses the one reply into a status, the factory's infos and a class table, and the info
 * getters then answer from that table without another trip. createInstance does go back to the
 * worker, which makes the object and returns an id and face flags for a ProxyObject to wrap. The
 * link is shared with those proxies, so they can outlive the factory.
 */
#include "vst3/proxy/proxy_factory.h"

#include "vst3/proxy/proxy_object.h"
#include "vst3/remote/sdk_wire.h"

#include <cstring>

using namespace Steinberg;

namespace pendrel {
namespace {
using remote::WireReader;
using remote::WireWriter;

bool sameId(const TUID a, const TUID b) {
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// Beyond this a module's class list is not believed.
constexpr std::uint32_t kMostClasses = 4096;
} // namespace

// Null is returned on every failure, with the reason in outcome. The path is read up to its
// terminating zero, so it must not be null.
IPtr<IPluginFactory> ProxyFactory::load(std::shared_ptr<RemoteLink> link, const wchar_t* path,
                                        remote::WorkerLoad& outcome) {
    // Set first, so that the early returns below leave a valid reason: a failed call, an answer
    // too short for its status, or infos that do not parse.
    outcome = remote::WorkerLoad::noFactory;
    WireWriter in;
    in.utf16(reinterpret_cast<const char16_t*>(path), wcslen(path));
    std::vector<std::uint8_t> out;
    if (!link->call(remote::kPluginHostObject, remote::host_method::kLoad, in, out,
                    remote::CallKind::load)) {
        return nullptr;
    }
    WireReader read(out.data(), out.size());
    std::uint32_t loaded = 0;
    if (!read.u32(loaded)) {
        return nullptr;
    }
    // The status comes from another process, so the number is compared with the known values
    // instead of being cast to the enum; an unknown one counts as noFactory.
    if (loaded != static_cast<std::uint32_t>(remote::WorkerLoad::opened)) {
        outcome = loaded == static_cast<std::uint32_t>(remote::WorkerLoad::notLoaded)
                      ? remote::WorkerLoad::notLoaded
                  : loaded == static_cast<std::uint32_t>(remote::WorkerLoad::initFailed)
                      ? remote::WorkerLoad::initFailed
                      : remote::WorkerLoad::noFactory;
        return nullptr;
    }
    // owned takes over the count of 1 that refs starts with. The IPtr returned at the end adds its
    // own, and the local one then drops out, which leaves the caller the only holder.
    IPtr<ProxyFactory> factory = owned(new ProxyFactory(std::move(link)));
    // Bytes left over after the last class mean that both sides disagree about the layout, so the
    // whole answer is turned down.
    if (!factory->read(read) || !read.end()) {
        return nullptr;
    }
    outcome = remote::WorkerLoad::opened;
    return IPtr<IPluginFactory>(factory.get());
}

// Fields are taken in the order the worker writes them, so a change here needs the same change
// there. Single reads go unchecked; refused() at the end answers for them.
bool ProxyFactory::read(WireReader& in) {
    in.u32(faces);
    remote::readText(in, factoryInfo.vendor);
    remote::readText(in, factoryInfo.url);
    remote::readText(in, factoryInfo.email);
    in.i32(factoryInfo.flags);
    std::uint32_t classCount = 0;
    // Checked before the resize, so that a garbled count cannot ask for a huge table: 4096 classes
    // pass, 4097 do not.
    if (!in.u32(classCount) || classCount > kMostClasses) {
        return false;
    }
    classes.resize(classCount);
    for (ClassInfos& each : classes) {
        remote::readTuid(in, each.info.cid);
        in.i32(each.info.cardinality);
        remote::readText(in, each.info.category);
        remote::readText(in, each.info.name);
        in.boolean(each.hasInfo2);
        // What both records share was sent once and is copied from the basic info; only the fields
        // that PClassInfo2 adds follow on the wire.
        if (each.hasInfo2) {
            PClassInfo2& info = each.info2;
            std::memcpy(info.cid, each.info.cid, sizeof(TUID));
            info.cardinality = each.info.cardinality;
            std::memcpy(info.category, each.info.category, sizeof(info.category));
            std::memcpy(info.name, each.info.name, sizeof(info.name));
            remote::readText(in, info.subCategories);
            remote::readText(in, info.vendor);
            remote::readText(in, info.version);
            remote::readText(in, info.sdkVersion);
            in.u32(info.classFlags);
        }
        in.boolean(each.hasUnicode);
        // Here the name is read again, since this record holds it in UTF-16, while id, cardinality
        // and category have the same form as in the basic info.
        if (each.hasUnicode) {
            PClassInfoW& info = each.unicode;
            std::memcpy(info.cid, each.info.cid, sizeof(TUID));
            info.cardinality = each.info.cardinality;
            std::memcpy(info.category, each.info.category, sizeof(info.category));
            remote::readText(in, info.name);
            remote::readText(in, info.subCategories);
            remote::readText(in, info.vendor);
            remote::readText(in, info.version);
            remote::readText(in, info.sdkVersion);
            in.u32(info.classFlags);
        }
    }
    return !in.refused();
}

// The class implements all three factory versions, but the later two are shown only when the
// module's own factory had them, so the host sees the same abilities as with the module itself.
tresult PLUGIN_API ProxyFactory::queryInterface(const TUID requested, void** obj) {
    void* face = nullptr;
    if (sameId(requested, FUnknown::iid) || sameId(requested, IPluginFactory::iid)) {
        face = static_cast<IPluginFactory*>(this);
    } else if (sameId(requested, IPluginFactory2::iid) && (faces & remote::face::kFactory2) != 0) {
        face = static_cast<IPluginFactory2*>(this);
    } else if (sameId(requested, IPluginFactory3::iid) && (faces & remote::face::kFactory3) != 0) {
        face = static_cast<IPluginFactory3*>(this);
    }
    *obj = face;
    if (face == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

// The decremented count is kept in a local, because after the delete no member may be read.
uint32 PLUGIN_API ProxyFactory::release() {
    const uint32 left = --refs;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult PLUGIN_API ProxyFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) {
        return kInvalidArgument;
    }
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API ProxyFactory::countClasses() {
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API ProxyFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr || index < 0 || index >= countClasses()) {
        return kInvalidArgument;
    }
    *info = classes[static_cast<std::size_t>(index)].info;
    return kResultOk;
}

// A class sent without this record answers kInvalidArgument, just as a bad index does, so the
// caller falls back to getClassInfo rather than reading an empty record.
tresult PLUGIN_API ProxyFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr || index < 0 || index >= countClasses() ||
        !classes[static_cast<std::size_t>(index)].hasInfo2) {
        return kInvalidArgument;
    }
    *info = classes[static_cast<std::size_t>(index)].info2;
    return kResultOk;
}

tresult PLUGIN_API ProxyFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr || index < 0 || index >= countClasses() ||
        !classes[static_cast<std::size_t>(index)].hasUnicode) {
        return kInvalidArgument;
    }
    *info = classes[static_cast<std::size_t>(index)].unicode;
    return kResultOk;
}

tresult PLUGIN_API ProxyFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    *obj = nullptr;
    if (cid == nullptr || interfaceId == nullptr) {
        return kInvalidArgument;
    }
    WireWriter in;
    // Both ids are typed as strings but are 16 raw bytes that may contain zeros, so their size is
    // fixed and never measured.
    in.bytes(cid, sizeof(TUID));
    in.bytes(interfaceId, sizeof(TUID));
    std::vector<std::uint8_t> out;
    if (!link->call(remote::kPluginHostObject, remote::host_method::kCreate, in, out)) {
        return kResultFalse;
    }
    WireReader read(out.data(), out.size());
    std::int32_t result = kResultFalse;
    std::uint32_t object = 0;
    std::uint32_t shown = 0;
    read.i32(result);
    read.u32(object);
    read.u32(shown);
    // An id below the first plug-in object names no object. An OK that comes without one is turned
    // into kResultFalse, so the caller never sees success with a null pointer.
    if (!read.end() || object < remote::kFirstPluginObject) {
        return result == kResultOk ? kResultFalse : result;
    }
    // If the face asked for is not among those shown, the release below destroys the proxy, and
    // its destructor tells the link that the worker's object is no longer needed.
    auto* proxy = new ProxyObject(link, object, shown);
    const tresult asked = proxy->queryInterface(reinterpret_cast<const char*>(interfaceId), obj);
    proxy->release(); // the face asked for holds it now, or nothing does
    return asked == kResultOk ? result : kNoInterface;
}

tresult PLUGIN_API ProxyFactory::setHostContext(FUnknown*) {
    // The worker gives the factory a context of its own at the load.
    return kResultOk;
}

} // namespace pendrel
