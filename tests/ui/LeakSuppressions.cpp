// Leak-checker settings of the Qt module's tests, built only with the
// sanitizers.
//
// Qt's font database keeps fontconfig patterns that fontconfig allocates and
// no pointer the leak checker can see holds at exit; they are fontconfig's
// own cache, made once per process, not blocks of this code.

// Visible to the sanitizer runtime, which looks the function up by name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
