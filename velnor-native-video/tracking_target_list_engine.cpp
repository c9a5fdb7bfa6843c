/*
 * Supplies the factory that gives each new engine its own tracking target list, set up from the
 * host's settings.
 */
#include "velnor-native-video/tracking_target_list_engine.h"

namespace velnor::video {

TrackingEngineFactory TrackingTargetListEngineFactory(tracking::TrackingListOptions options) {
  // Options are captured by value, so the function stays valid after this call returns and reuses
  // them for each engine.
  return [options](const TrackingEngineSettings& settings) -> std::shared_ptr<TrackingEngine> {
    auto list = tracking::CreateTrackingTargetList(false, settings.logger, options);
    // Set before the frame-analysis worker can reach the list.
    list->Enabled = true;
    list->SampleRate = kVideoHostSampleRate;
    list->EnableDebugFrame = settings.enableDebugFrame;
    list->Debug = settings.debug;
    list->Trace = settings.trace;
    return std::make_shared<TrackingTargetListEngine>(std::move(list));
  };
}

}  // namespace velnor::video
