// Sanitizer settings built into every executable of the sanitized build, because the end-to-end
// tests start the tool with an environment of their own. Status 86 keeps a sanitizer's death apart
// from the tool's own failure status 1.

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:"
         "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
         "strict_string_checks=1";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86";
}

}  // extern "C"
