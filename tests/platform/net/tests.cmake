# The Dropbox link against a real keyring (tests/support/with-keyring.sh) and the fake service: a second process
# is linked without signing in, and unlinking leaves nothing in the keyring. Label "keyring".
add_executable(tests_dropbox_keyring ${CMAKE_CURRENT_SOURCE_DIR}/platform/net/keyring/dropbox_keyring_test.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/platform/net/dropbox_fixture.cpp)
target_link_libraries(tests_dropbox_keyring PRIVATE tallowbox_net kumrel_test_support GTest::gtest)
add_test(NAME keyring.dropbox_link
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-keyring.sh $<TARGET_FILE:tests_dropbox_keyring>)
set_tests_properties(keyring.dropbox_link PROPERTIES LABELS keyring TIMEOUT 150)
foreach(_target tests_platform_net tests_dropbox_keyring)
  target_compile_definitions(${_target} PRIVATE TB_DROPBOX_FAKE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/support/dropbox_fake.py")
endforeach()
