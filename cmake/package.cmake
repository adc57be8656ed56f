# What a user gets: `cmake --install <build> --prefix <dir>` lays out the effect,
# the reference host and the sample plug-in in its VST 3 bundle; `cpack` in the
# build folder zips that layout as Pendrel-<version>-win64.zip.
#
#   Pendrel.ae, pendrel-worker.exe (beside it: the effect starts it from its
#   own folder), pendrel-host.exe, README.md (the user's: docs/user/README.md)
#   and the pictures it shows in pictures/
#   VST3/TiltGain.vst3/Contents/x86_64-win/TiltGain.vst3
#
# The installed host finds the sample in that bundle when no plugins\ folder is
# beside it. Only these files install: the SDK and GoogleTest install nothing.
install(FILES "$<TARGET_FILE:Pendrel>" DESTINATION .)
install(TARGETS pendrel-worker RUNTIME DESTINATION .)
install(TARGETS pendrel-host RUNTIME DESTINATION .)
install(TARGETS tiltgain LIBRARY DESTINATION VST3/TiltGain.vst3/Contents/x86_64-win)
install(FILES docs/user/README.md DESTINATION .)
install(FILES docs/screenshot.png docs/generic_panel.png DESTINATION pictures)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Pendrel)
set(CPACK_PACKAGE_VENDOR Pendrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Pendrel-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
