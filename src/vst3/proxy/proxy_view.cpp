#include "vst3/proxy/proxy_view.h"

#include "vst3/remote/plugin_methods.h"
#include "vst3/remote/sdk_wire.h"

#include <cstring>

using namespace Steinberg;

namespace pendrel {
namespace {
namespace method = remote::plugin_method;
using remote::WireReader;
using remote::WireWriter;

bool sameId(const TUID a, const TUID b) {
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

void writeType(WireWriter& in, FIDString type) {
    in.utf8(type != nullptr ? type : "", type != nullptr ? strnlen(type, 64) : 0);
}
} // namespace

ProxyView::ProxyView(std::shared_ptr<RemoteLink> remote, std::uint32_t object, std::uint32_t shown)
    : link(std::move(remote)), id(object), faces(shown) {}

ProxyView::~ProxyView() {
    link->setFrame(id, nullptr, nullptr);
    link->released(id);
}

tresult PLUGIN_API ProxyView::queryInterface(const TUID requested, void** obj) {
    void* face = nullptr;
    if (sameId(requested, FUnknown::iid) || sameId(requested, IPlugView::iid)) {
        face = static_cast<IPlugView*>(this);
    } else if (sameId(requested, IPlugViewContentScaleSupport::iid) &&
               (faces & remote::face::kViewScale) != 0) {
        face = static_cast<IPlugViewContentScaleSupport*>(this);
    }
    *obj = face;
    if (face == nullptr) {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API ProxyView::addRef() {
    return ++refs;
}

uint32 PLUGIN_API ProxyView::release() {
    const uint32 left = --refs;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult ProxyView::ask(std::uint32_t methodId, const WireWriter& in,
                       std::vector<std::uint8_t>& out) {
    return link->ask(id, methodId, in, out, kResultFalse);
}

tresult ProxyView::ask(std::uint32_t methodId, const WireWriter& in) {
    std::vector<std::uint8_t> out;
    return ask(methodId, in, out);
}

tresult PLUGIN_API ProxyView::isPlatformTypeSupported(FIDString type) {
    WireWriter in;
    writeType(in, type);
    return ask(method::kIsPlatformTypeSupported, in);
}

tresult PLUGIN_API ProxyView::attached(void* parent, FIDString type) {
    WireWriter in;
    in.u64(reinterpret_cast<std::uintptr_t>(parent));
    writeType(in, type);
    return ask(method::kAttached, in);
}

tresult PLUGIN_API ProxyView::removed() {
    return ask(method::kRemoved, WireWriter());
}

tresult PLUGIN_API ProxyView::onWheel(float distance) {
    WireWriter in;
    in.f64(distance);
    return ask(method::kOnWheel, in);
}

tresult ProxyView::key(std::uint32_t methodId, char16 pressed, int16 keyCode, int16 modifiers) {
    WireWriter in;
    in.u16(static_cast<std::uint16_t>(pressed));
    in.u16(static_cast<std::uint16_t>(keyCode));
    in.u16(static_cast<std::uint16_t>(modifiers));
    return ask(methodId, in);
}

tresult PLUGIN_API ProxyView::onKeyDown(char16 pressed, int16 keyCode, int16 modifiers) {
    return key(method::kOnKeyDown, pressed, keyCode, modifiers);
}

tresult PLUGIN_API ProxyView::onKeyUp(char16 pressed, int16 keyCode, int16 modifiers) {
    return key(method::kOnKeyUp, pressed, keyCode, modifiers);
}

tresult PLUGIN_API ProxyView::getSize(ViewRect* size) {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kGetSize, WireWriter(), out);
    WireReader read(out.data(), out.size());
    ViewRect got;
    if (!remote::readRect(read, got) || !read.end()) {
        return kResultFalse;
    }
    *size = got;
    return result;
}

tresult PLUGIN_API ProxyView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    WireWriter in;
    remote::writeRect(in, *newSize);
    return ask(method::kOnSize, in);
}

tresult PLUGIN_API ProxyView::onFocus(TBool state) {
    WireWriter in;
    in.boolean(state != 0);
    return ask(method::kOnFocus, in);
}

tresult PLUGIN_API ProxyView::setFrame(IPlugFrame* given) {
    frame = given;
    link->setFrame(id, this, given);
    WireWriter in;
    in.boolean(given != nullptr);
    return ask(method::kSetFrame, in);
}

tresult PLUGIN_API ProxyView::canResize() {
    return ask(method::kCanResize, WireWriter());
}

tresult PLUGIN_API ProxyView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    WireWriter in;
    remote::writeRect(in, *rect);
    std::vector<std::uint8_t> out;
    const tresult result = ask(method::kCheckSizeConstraint, in, out);
    WireReader read(out.data(), out.size());
    ViewRect got;
    if (remote::readRect(read, got) && read.end()) {
        *rect = got;
    }
    return result;
}

tresult PLUGIN_API ProxyView::setContentScaleFactor(ScaleFactor factor) {
    WireWriter in;
    in.f64(factor);
    return ask(method::kSetContentScaleFactor, in);
}

} // namespace pendrel
