#pragma once

#include <string_view>

#include "velnor-core/clock.h"

namespace velnor::video {

// Whether a message of `source` may be handled while `current` is the
// current source (empty: none) whose last accepted frame arrived at
// `lastFrame` (zero: none). A different source takes over only after the
// current one has been silent for `takeover`; a message without a source is
// refused while a source is current.
bool ValidateVideoSource(std::string_view current, std::string_view source,
                         Clock::time_point lastFrame, Clock::time_point now,
                         Clock::duration takeover);

}  // namespace velnor::video
