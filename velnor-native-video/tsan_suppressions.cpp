// Under ThreadSanitizer: OpenCV's image codecs take the locks of the GDAL
// library, which is not instrumented, in an order the sanitizer misreads as
// a possible deadlock. Linked into the video host's programs and tests only.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:libgdal.so\n";
}
