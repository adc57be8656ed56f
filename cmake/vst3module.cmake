# pendrel_add_vst3_module(<target> OUTPUT_NAME <name> SOURCES <files...>
#                         [DEFINITIONS <defs...>] [LIBRARIES <libs...>] [OUTPUT_DIRECTORY <dir>])
# Builds a VST 3 module (a DLL named <name>.vst3) on the plug-in side of the SDK.
function(pendrel_add_vst3_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;DEFINITIONS;LIBRARIES" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin/plugins")
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".vst3"
                        OUTPUT_NAME "${ARG_OUTPUT_NAME}"
                        LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${target} PRIVATE vst3sdk_plugin pendrel_warnings ${ARG_LIBRARIES}
                        user32 gdi32 kernel32)
endfunction()
