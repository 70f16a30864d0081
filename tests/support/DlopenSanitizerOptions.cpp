// Sanitizer settings of the test programs that load the shared library with
// dlopen, built only with the sanitizers.
//
// To find a thread's block of a dlopen-ed library's thread-local variables,
// this compiler's sanitizer runtime intercepts __tls_get_addr and guesses the
// block's extent from what it takes for an allocator header in front of it.
// When the block happens to start 16 bytes into a page, the guess is garbage
// and the leak checker itself crashes at exit after every test has passed
// ("Tracer caught signal 11"). Without the interception the leak check loses
// nothing: the blocks are ordinary heap blocks, reached from the thread's own
// table of them like any other allocation.

// Visible to the sanitizer runtime, which looks the function up by name.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
