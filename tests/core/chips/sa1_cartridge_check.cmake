# Runs one SA-1 test cartridge through the headless driver and compares the verdict it leaves in work RAM
# byte 0 (0 still running, 01 pass, ff fail) with the one expected.
#   cmake -DRUN=kumrel-run -DROM=cartridge -DOUT=dump -DEXPECT=ff -P sa1_cartridge_check.cmake
execute_process(COMMAND "${RUN}" "${ROM}" --frames 600 --dump-wram "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kumrel-run failed on ${ROM}: ${status}")
endif()
file(READ "${OUT}" verdict LIMIT 1 HEX)
if(NOT verdict STREQUAL "${EXPECT}")
  message(FATAL_ERROR "${ROM}: work RAM byte 0 is ${verdict}, expected ${EXPECT}")
endif()
