# The public single-instruction vectors of the 65c816, run through the main CPU's fast tables.
add_executable(cpu65816_vectors ${CMAKE_CURRENT_SOURCE_DIR}/core/cpu65816/vectors/cpu65816_vectors.cpp)
target_link_libraries(cpu65816_vectors PRIVATE kumrel_test_support)
add_test(NAME cpu65816_vectors COMMAND cpu65816_vectors)
set_tests_properties(cpu65816_vectors PROPERTIES LABELS core TIMEOUT 1200)
# The same vectors through the slow table.
add_test(NAME cpu65816_vectors_slow COMMAND cpu65816_vectors --slow)
set_tests_properties(cpu65816_vectors_slow PROPERTIES LABELS core TIMEOUT 1200)
# The runner parses tens of megabytes of JSON: optimised in every build, the sanitizer build included.
target_compile_options(cpu65816_vectors PRIVATE -O2)
