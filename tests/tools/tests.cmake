# The tool tests run the built driver.
target_compile_definitions(tests_tools PRIVATE KUMREL_RUN="$<TARGET_FILE:kumrel-run>")
# The golden pictures live in the source tree; the pictures of a mismatch go beside the build.
target_compile_definitions(tests_tools PRIVATE KUMREL_GOLDENS="${CMAKE_SOURCE_DIR}/tests/goldens"
                           KUMREL_GOLDEN_MISMATCHES="${CMAKE_BINARY_DIR}/golden-mismatches")
add_dependencies(tests_tools kumrel-run)

# Smoke runs: every cartridge of the homebrew and picture-unit sets runs 600 frames through the driver; a crash,
# an abort or a sanitizer report fails its run. Labelled core, so that the sanitizer build runs them too. A
# cartridge that no golden picture covers must also show progress (kumrel-run --expect-progress): a run stuck
# in a loop with nothing changing, or with video RAM left all zero, fails.
set(_smoke_data "${KUMREL_TESTDATA}")
if(NOT "$ENV{KUMREL_TESTDATA}" STREQUAL "")
  set(_smoke_data "$ENV{KUMREL_TESTDATA}")
endif()
set(_smoke_roms)
# Adding or removing a golden picture re-runs the configuration.
file(GLOB_RECURSE _goldens CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/goldens/*.png")
foreach(_set homebrew ppu-bg colormath obj)
  file(GLOB_RECURSE _found LIST_DIRECTORIES false CONFIGURE_DEPENDS
       "${_smoke_data}/roms/${_set}/*.sfc" "${_smoke_data}/roms/${_set}/*.smc")
  if(NOT _found)
    # Missing test data fails; it never skips.
    add_test(NAME smoke.${_set}.missing
             COMMAND sh -c "echo 'no cartridges found in ${_smoke_data}/roms/${_set}: set KUMREL_TESTDATA' >&2; exit 1")
    set_tests_properties(smoke.${_set}.missing PROPERTIES LABELS core TIMEOUT 300)
  endif()
  list(APPEND _smoke_roms ${_found})
endforeach()
list(SORT _smoke_roms)
foreach(_rom ${_smoke_roms})
  file(RELATIVE_PATH _name "${_smoke_data}/roms" "${_rom}")
  string(REGEX REPLACE "\\.[^.]*$" ".png" _golden "${CMAKE_SOURCE_DIR}/tests/goldens/${_name}")
  set(_progress --expect-progress)
  if(EXISTS "${_golden}")
    set(_progress)
  endif()
  add_test(NAME smoke.${_name} COMMAND kumrel-run "${_rom}" --frames 600 ${_progress})
  set_tests_properties(smoke.${_name} PROPERTIES LABELS core TIMEOUT 600
                       ENVIRONMENT "TALLOWBOX_HOME=${CMAKE_CURRENT_BINARY_DIR}/smoke-home")
endforeach()

# Test cartridges of our own, assembled from tests/tools/cartridges (ca65 and ld65 of Debian's cc65), each a
# 32 KiB LoROM image in the build tree. hires_colour_math.s takes its registers as symbols: its test assembles
# it once per setting.
find_program(KUMREL_CA65 ca65 REQUIRED)
find_program(KUMREL_LD65 ld65 REQUIRED)
set(_cart_source "${CMAKE_SOURCE_DIR}/tests/tools/cartridges")
set(_cart_out "${CMAKE_CURRENT_BINARY_DIR}/cartridges")
file(GLOB _cart_sources CONFIGURE_DEPENDS "${_cart_source}/*.s")
list(FILTER _cart_sources EXCLUDE REGEX "/hires_colour_math\\.s$")
set(_carts)
foreach(_source ${_cart_sources})
  get_filename_component(_name "${_source}" NAME_WE)
  add_custom_command(OUTPUT "${_cart_out}/${_name}.sfc"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${_cart_out}"
                     COMMAND ${KUMREL_CA65} -I "${_cart_source}" -o "${_cart_out}/${_name}.o" "${_source}"
                     COMMAND ${KUMREL_LD65} -C "${_cart_source}/lorom.cfg" -o "${_cart_out}/${_name}.sfc"
                             "${_cart_out}/${_name}.o"
                     DEPENDS "${_source}" "${_cart_source}/header.inc" "${_cart_source}/lorom.cfg"
                     VERBATIM)
  list(APPEND _carts "${_cart_out}/${_name}.sfc")
endforeach()
add_custom_target(test_cartridges DEPENDS ${_carts})
add_dependencies(tests_tools test_cartridges)
target_compile_definitions(tests_tools PRIVATE KUMREL_TEST_CARTRIDGES="${_cart_out}"
                           KUMREL_CA65="${KUMREL_CA65}" KUMREL_LD65="${KUMREL_LD65}"
                           KUMREL_CARTRIDGES="${_cart_source}")
