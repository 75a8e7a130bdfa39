# The archive layer's tests make their fixtures with tests/support/make_archives.py at run time.
target_link_libraries(tests_platform_archive PRIVATE tallowbox_platform)
target_compile_definitions(tests_platform_archive PRIVATE
  TB_MAKE_ARCHIVES="${CMAKE_CURRENT_SOURCE_DIR}/support/make_archives.py")
