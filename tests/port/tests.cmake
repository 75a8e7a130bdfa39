# The run entry's tests record the bindings it makes on their way to the controls (run_test.cpp); the name is
# the linker's, and the binding test fails when it no longer matches.
target_link_options(tests_port PRIVATE "LINKER:--wrap=_Z13Kq7BindButtonj14ControlCommandi")
