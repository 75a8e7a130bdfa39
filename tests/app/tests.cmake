# The tests of the application's folders join tests_app (the keyring cases below are processes of their own).
foreach(_folder browsers ftp dropbox viewers viewers/text viewers/documents viewers/media viewers/archives comics
                mail)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/${_folder}/*.cpp)
  target_sources(tests_app PRIVATE ${_sources})
endforeach()

# The saved FTP connections against a real keyring, each run a process of its own (label "keyring").
add_executable(tests_app_keyring ${CMAKE_CURRENT_SOURCE_DIR}/app/ftp/keyring/ftp_keyring_test.cpp)
target_link_libraries(tests_app_keyring PRIVATE tallowbox_app kumrel_test_support GTest::gtest)
add_test(NAME keyring.saved_ftp_connections
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-keyring.sh $<TARGET_FILE:tests_app_keyring>)
set_tests_properties(keyring.saved_ftp_connections PROPERTIES LABELS keyring TIMEOUT 150)

# The Dropbox screens run against the Dropbox client's fake service (its fixture starts it).
target_sources(tests_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/net/dropbox_fixture.cpp)
target_compile_definitions(tests_app PRIVATE TB_DROPBOX_FAKE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/support/dropbox_fake.py")

# The application's Dropbox link against a real keyring: a restarted process is still linked, and the unlink
# sheet leaves nothing in the keyring (label "keyring").
add_executable(tests_app_dropbox_keyring ${CMAKE_CURRENT_SOURCE_DIR}/app/dropbox/keyring/dropbox_app_keyring_test.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/platform/net/dropbox_fixture.cpp)
target_link_libraries(tests_app_dropbox_keyring PRIVATE tallowbox_app kumrel_test_support GTest::gtest)
target_compile_definitions(tests_app_dropbox_keyring PRIVATE
                           TB_RESOURCES="${CMAKE_SOURCE_DIR}/resources"
                           TB_DROPBOX_FAKE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/support/dropbox_fake.py")
add_test(NAME keyring.dropbox_app_link
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-keyring.sh $<TARGET_FILE:tests_app_dropbox_keyring>)
set_tests_properties(keyring.dropbox_app_link PROPERTIES LABELS keyring TIMEOUT 150)

# On a real X server (xvfb-run): the first code page keeps the desktop window (label "app").
add_executable(tests_app_display ${CMAKE_CURRENT_SOURCE_DIR}/app/display/main.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/app/display/first_code_page_test.cpp)
target_link_libraries(tests_app_display PRIVATE tallowbox_app kumrel_test_support GTest::gtest Qt6::Test)
target_compile_definitions(tests_app_display PRIVATE TB_RESOURCES="${CMAKE_SOURCE_DIR}/resources")
find_program(TB_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME display.first_code_page_keeps_the_window
         COMMAND ${TB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:tests_app_display>)
set_tests_properties(display.first_code_page_keeps_the_window PROPERTIES LABELS app TIMEOUT 150)
