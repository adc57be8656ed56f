// The sanitizers' settings, built into the test programs so that a program run
// by hand checks as much as under ctest. A variable in the environment
// (ASAN_OPTIONS, ...) still overrides them.
extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:"
           "check_initialization_order=1:strict_init_order=1";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}

} // extern "C"
