# Makes the ZIP package of BUILD_DIR, checks that it holds exactly what a user
# needs in the documented layout, unpacks it and runs the unpacked reference
# host on its defaults: the unpacked Pendrel.ae and the sample plug-in found
# in its bundle; and the unpacked worker, which runs and refuses to start
# without its channel.
#   cmake -DBUILD_DIR=... -DCPACK=... -DWINE=... -DVERSION=... -P check_package.cmake
set(work "${BUILD_DIR}/release-package-test")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND "${CPACK}" -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${work}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(zip "${work}/Pendrel-${VERSION}-win64.zip")
if(NOT result EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${zip} (${result}):\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}" RESULT_VARIABLE result
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(entry AND NOT entry MATCHES "/$")
    list(APPEND files "${entry}")
  endif()
endforeach()
list(SORT files)
set(top "Pendrel-${VERSION}-win64")
set(expected "${top}/Pendrel.ae" "${top}/README.md" "${top}/pictures/generic_panel.png"
             "${top}/pictures/screenshot.png"
             "${top}/VST3/TiltGain.vst3/Contents/x86_64-win/TiltGain.vst3"
             "${top}/pendrel-host.exe" "${top}/pendrel-worker.exe")
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${files}\nnot\n  ${expected}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not unpack ${zip}")
endif()

# The README is the user's: every picture and file it links is in the package,
# and it sends no one to the source tree.
file(READ "${work}/${top}/README.md" readme)
# (Brackets would hold a CMake list together: the links are matched by their
# parentheses.)
string(REGEX MATCHALL "\\(([^) ]+\\.(png|md))\\)" links "${readme}")
if(NOT links)
  message(FATAL_ERROR "the package's README links nothing: not the user's README")
endif()
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\((.+)\\)$" "\\1" target "${link}")
  if(NOT EXISTS "${work}/${top}/${target}")
    message(FATAL_ERROR "the package's README links ${target}, which the package does not hold")
  endif()
endforeach()
foreach(developers IN ITEMS "tools/" "build/" "docs/")
  string(FIND "${readme}" "${developers}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the package's README names ${developers} of the source tree")
  endif()
endforeach()

# Relative paths: the unpacked host is a Windows program under Wine.
set(host "${work}/${top}/pendrel-host.exe")
execute_process(COMMAND "${WINE}" "${host}" tone --out tone.wav --freq 1000 --level -6 --seconds 1
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the unpacked host could not make a tone (${result}):\n${output}")
endif()
execute_process(COMMAND "${WINE}" "${host}" process --in tone.wav --out processed.wav
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "status: TiltGain plugin loaded!"
   OR NOT output MATCHES "levels out:" OR NOT EXISTS "${work}/processed.wav")
  message(FATAL_ERROR "the unpacked host did not run the bundled sample (${result}):\n${output}")
endif()
# Its help names the files as the package holds them.
execute_process(COMMAND "${WINE}" "${host}" --help WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "VST3.TiltGain.vst3 \\(the"
   OR NOT output MATCHES "README.md \\(installing")
  message(FATAL_ERROR "the unpacked host's help does not name what the package holds:\n${output}")
endif()
# The unpacked worker is a program of its own: started without its channel,
# as no one but the effect starts it, it refuses (exit status 2) and ends.
execute_process(COMMAND "${WINE}" "${work}/${top}/pendrel-worker.exe" WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 2)
  message(FATAL_ERROR "the unpacked worker did not refuse a start without its channel (${result}):\n${output}")
endif()
message(STATUS "${zip}: ${files}; the unpacked host ran the bundled sample")
