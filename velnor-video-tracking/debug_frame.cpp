// The debug picture of a frame: the leading targets' boxes coloured by their
// standing, labels on the top target, the camera reference rectangles and the
// precision targets. Made only when the list is asked for it.
#include <algorithm>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {
namespace {

// OpenCV takes colours as blue, green, red and a fourth value that a
// three-channel picture ignores.
const cv::Scalar kTopSpeedColour(0, 255, 0, 255);   // green
const cv::Scalar kTwoCycleColour(255, 0, 0, 80);    // blue
const cv::Scalar kOtherColour(0, 0, 255, 60);       // red
const cv::Scalar kReferenceColour(0, 255, 255, 0);  // yellow: reference rectangles, precision targets
constexpr double kTextScale = 0.7;
constexpr int kTextThickness = 2;
constexpr size_t kMostTargetsDrawn = 30;
constexpr auto kReleaseAfter = std::chrono::seconds(2);

// Writes a label 10 pixels right of the box and `below` pixels under its top.
void Label(cv::Mat& picture, const std::string& text, const Rectangle& box, int below, const cv::Scalar& colour) {
  cv::putText(picture, text, cv::Point(box.Min.x + 10, box.Min.y + below), cv::FONT_HERSHEY_PLAIN, kTextScale,
              colour, kTextThickness);
}

}  // namespace

void TrackingTargetList::UpdateDebugFrame(const cv::Mat& picture,
                                          const std::vector<std::shared_ptr<TrackingTarget>>& targets) {
  cv::Mat d = picture.clone();
  const int32_t topSpeed = targets.empty() ? 0 : targets.front()->LastSpeed;
  // From the last drawn back to the first, so that the first lies on top.
  for (size_t i = std::min(targets.size(), kMostTargetsDrawn); i-- > 0;) {
    const TrackingTarget& t = *targets[i];
    const bool top = topSpeed > 0 && t.LastSpeed == topSpeed;
    const cv::Scalar& colour = top ? kTopSpeedColour : t.Cycles >= 2 ? kTwoCycleColour : kOtherColour;
    const Rectangle& box = t.Contour.Bounds;
    cv::rectangle(d, box.ToCv(), colour, 1);
    if (i != 0 || !top) continue;
    const ElectedPrimaryTargetGroup* primary = LastPrimaryTargetGroup.get();
    const int32_t groupSpeed = primary != nullptr ? primary->LastMaxSpeed : 0;
    const long long members = primary != nullptr && primary->Group ? static_cast<long long>(primary->Group->Count) : 0;
    Label(d, Sprintf("Sp: %.2d Gs: %.2d", t.LastSpeed, groupSpeed), box, 20, colour);
    Label(d, Sprintf("Cy: %.0f Gc: %.3lld", t.Cycles, members), box, 40, colour);
    if (t.LastCycleDuration > 0) Label(d, Sprintf("Ct: %fms", t.LastCycleDuration), box, 60, colour);
  }
  for (const Rectangle& r : GetMoveFocusScaled(d)) cv::rectangle(d, r.ToCv(), kReferenceColour, 1);
  for (const auto& [slot, p] : PrecisionTargets()) {
    const Rectangle& box = p->Contour.Bounds;
    cv::rectangle(d, box.ToCv(), kReferenceColour, 2);
    Label(d, Sprintf("Sp: %.2d", p->LastSpeed), box, 20, kReferenceColour);
    Label(d, Sprintf("Cy: %.0f", p->Cycles), box, 40, kReferenceColour);
    if (p->LastCycleDuration > 0) Label(d, Sprintf("Ct: %fms", p->LastCycleDuration), box, 60, kReferenceColour);
  }

  cv::Mat replaced = DebugFrame;
  DebugFrame = d;
  // The replaced picture lives on a little for whoever still shows it. Its
  // timer holds that picture alone, so the list may be closed or gone first.
  if (!replaced.empty()) timers_->AfterFunc(kReleaseAfter, [replaced]() mutable { replaced.release(); });
}

}  // namespace velnor::tracking
