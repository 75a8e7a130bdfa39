# The tool tests run the built driver.
target_compile_definitions(tests_tools PRIVATE KUMREL_RUN="$<TARGET_FILE:kumrel-run>")
add_dependencies(tests_tools kumrel-run)
