# The saved FTP connections against a real keyring, each run a process of its own (label "keyring").
add_executable(tests_app_keyring ${CMAKE_CURRENT_SOURCE_DIR}/app/keyring/ftp_keyring_test.cpp)
target_link_libraries(tests_app_keyring PRIVATE tallowbox_app kumrel_test_support GTest::gtest)
add_test(NAME keyring.saved_ftp_connections
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-keyring.sh $<TARGET_FILE:tests_app_keyring>)
set_tests_properties(keyring.saved_ftp_connections PROPERTIES LABELS keyring TIMEOUT 150)
