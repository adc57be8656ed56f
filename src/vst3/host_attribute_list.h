// The SDK's attribute list, for the lists a plug-in asks the host context
// for. Releases of the SDK from 3.7.x on make its constructor private and make
// one through HostAttributeList::make() (which throws when out of memory);
// earlier ones, such as the 3.7.2 we build with by default, have no make(). The
// one that the SDK in use offers is taken.
#pragma once

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <new>
#include <type_traits>

namespace pendrel {

namespace detail {
template <class List, class = void> struct HasMake : std::false_type {};
template <class List> struct HasMake<List, std::void_t<decltype(List::make())>> : std::true_type {};
} // namespace detail

// A new list holding one reference, the caller's; null when out of memory.
// Called by plug-ins: nothing is thrown back into their code.
template <class List = Steinberg::Vst::HostAttributeList>
Steinberg::Vst::IAttributeList* newHostAttributeList() {
    if constexpr (detail::HasMake<List>::value) {
        try {
            return List::make().take();
        } catch (...) {
            return nullptr;
        }
    } else {
        return new (std::nothrow) List();
    }
}

} // namespace pendrel
