// Under ThreadSanitizer: OpenCV's image codecs take the locks of the GDAL
// library, which is not instrumented, in an order the sanitizer misreads as
// a possible deadlock. Linked into the video host's programs and tests only.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:libgdal.so\n";
}

#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>

namespace {
// OpenCV's parallel loops run on a thread library that is not built for the
// sanitizer, whose hand-offs it then reports as races; under it they run on
// the calling thread (the tracking engine does the same for the host).
const bool kOpenCvSerial = [] {
  cv::setNumThreads(0);
  return true;
}();
}  // namespace
#endif
