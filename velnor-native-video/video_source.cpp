/*
 * Applies the source rules in order; the first one that matches decides.
 */
#include "velnor-native-video/video_source.h"

namespace velnor::video {

bool ValidateVideoSource(std::string_view current, std::string_view source,
                         Clock::time_point lastFrame, Clock::time_point now,
                         Clock::duration takeover) {
  if (current.empty()) return true;
  if (source.empty()) return false;
  if (source == current) return true;
  // Inclusive: silence of exactly `takeover` is enough, one tick less is not.
  return lastFrame == Clock::time_point{} || lastFrame <= now - takeover;
}

}  // namespace velnor::video
