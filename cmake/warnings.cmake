# Our own code builds warning-free; the SDK targets opt out (cmake/vst3sdk.cmake).
add_library(pendrel_warnings INTERFACE)
target_compile_options(pendrel_warnings INTERFACE
    "$<IF:$<CXX_COMPILER_ID:MSVC>,/W4;/WX,-Wall;-Wextra;-Werror>")
target_compile_definitions(pendrel_warnings INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
