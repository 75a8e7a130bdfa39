# The test-data fetch script against a local mirror, and the vector runners on both forms of the vector files.
add_test(NAME testdata.fetch COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fetch_testdata_test.sh)
add_test(NAME testdata.vector_forms
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/testdata/vector_forms_test.sh $<TARGET_FILE:cpu65816_vectors>
                 $<TARGET_FILE:tests_apu_spc700_vectors> ${KUMREL_TESTDATA})
set_tests_properties(testdata.fetch PROPERTIES LABELS tools TIMEOUT 300)
set_tests_properties(testdata.vector_forms PROPERTIES LABELS tools TIMEOUT 1200)
