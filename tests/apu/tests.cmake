# The SPC700 single-instruction vectors: one CTest entry that runs them all and prints
# "N passed, N failed". Its source lies in a subfolder so that it is not part of tests_apu.
add_executable(tests_apu_spc700_vectors ${CMAKE_CURRENT_LIST_DIR}/vectors/spc700_vectors_test.cpp)
target_link_libraries(tests_apu_spc700_vectors PRIVATE kumrel_test_support GTest::gtest_main)
add_test(NAME spc700_vectors COMMAND tests_apu_spc700_vectors)
set_tests_properties(spc700_vectors PROPERTIES LABELS core TIMEOUT 1200)
