# Our own code builds warning-free; the SDK targets opt out (cmake/vst3sdk.cmake).
# Warnings are errors where we build (the presets and CI turn the option on); a
# plain configure by a user or a packager leaves them warnings, so a compiler
# newer than ours cannot stop the build.
option(PENDREL_WARNINGS_AS_ERRORS "Treat compiler warnings in Pendrel's own code as errors" OFF)
add_library(pendrel_warnings INTERFACE)
target_compile_options(pendrel_warnings INTERFACE
    "$<IF:$<CXX_COMPILER_ID:MSVC>,/W4,-Wall;-Wextra;-Wshadow>")
if(PENDREL_WARNINGS_AS_ERRORS)
  target_compile_options(pendrel_warnings INTERFACE "$<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>")
endif()
target_compile_definitions(pendrel_warnings INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
