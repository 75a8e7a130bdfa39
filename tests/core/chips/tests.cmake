# The SA-1 test cartridges, each run 600 frames through the headless driver; work RAM byte 0 is its verdict.
set(_sa1_data "${KUMREL_TESTDATA}")
if(NOT "$ENV{KUMREL_TESTDATA}" STREQUAL "")
  set(_sa1_data "$ENV{KUMREL_TESTDATA}")
endif()
# Each pinned verdict is not a pass, for the reason given.
#  - SA1VersionCodeTest: its verdict routine ($00:9E9F) stores the version code it read and branches
#    unconditionally to its failure path, so it reports ff whatever it read (both CPUs read $230E as 01).
#  - SA1RamProtectionTest: it hands each test number to the main CPU's IRQ handler in $220E and reads it there
#    as data at $00:FFEE; the SA-1's vector registers replace only the vector the interrupt entry takes, so
#    the handler reads the ROM's byte, jumps through its table with test 0 and never reaches a verdict.
# What proves that the SA-1 ran (the version code read, the messages taken) is checked in
# tests/tools/cartridges_test.cpp.
foreach(_case "SA1VersionCodeTest;ff" "SA1RamProtectionTest;00")
  list(GET _case 0 _name)
  list(GET _case 1 _verdict)
  add_test(NAME sa1.cartridge.${_name}
           COMMAND ${CMAKE_COMMAND} -DRUN=$<TARGET_FILE:kumrel-run> -DROM=${_sa1_data}/roms/sa1/${_name}.sfc
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/sa1-${_name}.wram -DEXPECT=${_verdict}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/core/chips/sa1_cartridge_check.cmake)
  set_tests_properties(sa1.cartridge.${_name} PROPERTIES LABELS core TIMEOUT 300
                       ENVIRONMENT "TALLOWBOX_HOME=${CMAKE_CURRENT_BINARY_DIR}/sa1-home")
endforeach()
