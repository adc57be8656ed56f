# The VST 3 SDK files we compile, as two static libraries: the host side (used by
# Pendrel itself) and the plug-in side (used by the fixture and sample plug-ins).
# The SDK's own warnings are not ours: its files build with warnings off and its
# headers are included as SYSTEM.
set(VST3_SDK_ROOT "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Root of the VST 3 SDK (pluginterfaces, base, public.sdk)")

if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3_SDK_ROOT='${VST3_SDK_ROOT}' holds no VST 3 SDK "
                      "(install juce-modules-source-data or point VST3_SDK_ROOT at a full SDK)")
endif()

set(_sdk "${VST3_SDK_ROOT}")
set(VST3_SDK_CORE_SOURCES
    ${_sdk}/pluginterfaces/base/funknown.cpp
    ${_sdk}/pluginterfaces/base/coreiids.cpp
    ${_sdk}/pluginterfaces/base/ustring.cpp
    ${_sdk}/public.sdk/source/vst/vstinitiids.cpp
    ${_sdk}/base/source/baseiids.cpp
    ${_sdk}/base/source/fobject.cpp
    ${_sdk}/base/source/fstring.cpp
    ${_sdk}/base/source/fdebug.cpp
    ${_sdk}/base/source/updatehandler.cpp
    ${_sdk}/base/thread/source/flock.cpp
    ${_sdk}/public.sdk/source/common/memorystream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vst3_gui_iids.cpp)

function(_pendrel_sdk_target name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC ${_sdk})
  # fdebug.h insists on exactly one of DEVELOPMENT / RELEASE.
  target_compile_definitions(${name} PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>
                                            UNICODE _UNICODE)
  target_compile_options(${name} PRIVATE -w)
  target_link_libraries(${name} PUBLIC ole32 uuid)
endfunction()

# Later releases of the SDK (3.7.x on) convert the attribute lists' strings
# with utilities of their own; 3.7.2 has none.
set(_sdk_host_extra "")
foreach(_file public.sdk/source/vst/utility/stringconvert.cpp
              public.sdk/source/common/commonstringconvert.cpp)
  if(EXISTS "${_sdk}/${_file}")
    list(APPEND _sdk_host_extra ${_sdk}/${_file})
  endif()
endforeach()

_pendrel_sdk_target(vst3sdk_host ${VST3_SDK_CORE_SOURCES}
    ${_sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
    ${_sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
    ${_sdk}/public.sdk/source/vst/vstpresetfile.cpp
    ${_sdk}/base/source/fbuffer.cpp
    ${_sdk_host_extra})

_pendrel_sdk_target(vst3sdk_plugin ${VST3_SDK_CORE_SOURCES}
    ${_sdk}/public.sdk/source/vst/vstcomponent.cpp
    ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
    ${_sdk}/public.sdk/source/vst/vstbus.cpp
    ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp
    ${_sdk}/public.sdk/source/vst/vstparameters.cpp
    ${_sdk}/public.sdk/source/common/pluginview.cpp)
