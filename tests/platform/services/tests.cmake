# The platform services' tests: an offscreen Qt application with the platform tests' bundle.
target_link_libraries(tests_platform_services PRIVATE tallowbox_platform Qt6::Test)
target_compile_definitions(tests_platform_services PRIVATE TB_TEST_BUNDLE="${CMAKE_CURRENT_SOURCE_DIR}/platform/bundle")

# The secret store against real Secret Service set-ups, each case a process of its own (the keychain library
# picks its backend once per process). Label "keyring"; bounded, so a locked or missing keyring fails, never
# hangs. On a bus that never answers, only the store's own bound ends a call (D-Bus's own 25 s limit never
# comes into play).
add_executable(tests_keyring ${CMAKE_CURRENT_SOURCE_DIR}/platform/services/keyring/keyring_test.cpp)
target_link_libraries(tests_keyring PRIVATE tallowbox_platform kumrel_test_support GTest::gtest)
set(_support ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_test(NAME keyring.secret_service
         COMMAND ${_support}/with-keyring.sh $<TARGET_FILE:tests_keyring> --gtest_filter=SecretService.*)
add_test(NAME keyring.no_bus
         COMMAND env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tallowbox-no-bus
                 $<TARGET_FILE:tests_keyring> --gtest_filter=NoService.*)
add_test(NAME keyring.bus_without_services
         COMMAND dbus-run-session --config-file=${_support}/no-services-bus.conf --
                 $<TARGET_FILE:tests_keyring> --gtest_filter=NoService.*)
add_test(NAME keyring.stalled_service
         COMMAND dbus-run-session --config-file=${_support}/stalled-secrets-bus.conf --
                 $<TARGET_FILE:tests_keyring> --gtest_filter=NoService.*)
add_test(NAME keyring.silent_bus
         COMMAND env TB_KEYRING_SILENT_BUS=1 $<TARGET_FILE:tests_keyring> --gtest_filter=NoService.*)
set_tests_properties(keyring.secret_service keyring.no_bus keyring.bus_without_services keyring.stalled_service
                     keyring.silent_bus PROPERTIES LABELS keyring TIMEOUT 150)
