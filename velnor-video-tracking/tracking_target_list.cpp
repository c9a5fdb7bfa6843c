#include "velnor-video-tracking/tracking_target_list.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/frame_format.h"

namespace velnor::tracking {
namespace {

constexpr auto kRetireDelay = std::chrono::seconds(30);
constexpr int64_t kFpsLogEvery = 500;

std::mutex& BuildLabelMutex() {
  static std::mutex mu;
  return mu;
}
std::string& BuildLabelText() {
  static std::string label = "Unknown";
  return label;
}

}  // namespace

void SetBuildLabel(const std::string& label) {
  std::lock_guard lock(BuildLabelMutex());
  BuildLabelText() = label;
}

std::string BuildLabel() {
  std::lock_guard lock(BuildLabelMutex());
  return BuildLabelText();
}

std::string BuildSignature() {
  // The engine's fixed settings, not the fields of any one list.
  return Sprintf(
      "(%s) SampleRate:%d,MaxSpeed:%d,CySDF:%f,CySMF:%f,TrgPoolSize:%d,TrgOverlap:%f,TrgBurst:%f,"
      "TrgBurstDistBand:%f,Precision:%s,PrecisionSDF:%f",
      BuildLabel().c_str(), 3, 10, 250.0, 250.0, 200, 0.96, 0.1, 100.0, "false", 350.0);
}

TrackingTargetList::TrackingTargetList(bool skipFrames, Logger* logger, TrackingListOptions options)
    : FrameTimer(options.clock != nullptr ? *options.clock : SystemClock()),
      logger_(logger),
      clock_(options.clock != nullptr ? options.clock : &SystemClock()),
      timers_(options.timers != nullptr ? options.timers : &SystemTimers()),
      pool_(options.pool != nullptr ? options.pool : &TaskPool::Shared()) {
  SkipFrames = skipFrames;
  CLAHE = cv::createCLAHE();
  // Debug is still off, so this writes nothing; the owner decides later.
  LogString(BuildSignature());
  for (size_t i = 0; i < maxSpeedWeights.size(); ++i) MaxSpeedWindow.PushBack(1.0);
}

TrackingTargetList::~TrackingTargetList() {
  std::lock_guard lock(stateMu_);
  CloseLocked();
}

std::shared_ptr<TrackingTargetList> CreateTrackingTargetList(bool skipFrames, Logger* logger,
                                                             TrackingListOptions options) {
  return std::make_shared<TrackingTargetList>(skipFrames, logger, options);
}

void TrackingTargetList::ExitWithError(const std::string& text) {
  if (logger_ != nullptr) logger_->ExitWithError(text);
}

void TrackingTargetList::LogString(const std::string& text) {
  if (!Debug || logger_ == nullptr) return;
  logger_->LogString(Sprintf("[TargetList/%s] %s", PointerText(static_cast<const void*>(this)).c_str(), text.c_str()));
}

bool TrackingTargetList::WantFrame(const cv::Mat& frame) {
  {
    std::lock_guard lock(stateMu_);
    if (retire_ || closed_) return false;
  }
  if (frame.empty()) {
    LogString("Empty frame seen");
    return false;
  }
  FrameWidth = frame.cols;
  FrameHeight = frame.rows;
  FrameTimer.Increment();
  const double fps = FrameTimer.CalculateFPS();
  if (!std::isnan(fps)) CurrentFPS = fps;
  if (Debug && FrameCount % kFpsLogEvery == 0) LogString(Sprintf("[FPS: %0.f]", fps));
  // A NaN rate compares false, which clears the mode.
  LowPowerMode = std::round(fps) < 10;
  if (!SkipFrames) return true;
  ++FrameCount;
  if (SampleRate >= 2 && FrameCount % SampleRate != 0) return false;
  return true;
}

cv::Mat TrackingTargetList::Mask(const cv::Mat& frame) const {
  cv::Mat mask = cv::Mat::zeros(frame.rows, frame.cols, CV_8UC1);
  // Boxes of an earlier frame of another size are clipped to this one.
  auto fill = [&](const Rectangle& r) {
    const Rectangle c = r.ClipTo(frame.cols, frame.rows);
    if (!c.Empty()) mask(c.ToCv()).setTo(255);
  };
  for (const auto& [slot, t] : List)
    if (t) fill(t->Contour.Bounds);
  for (const auto& r : GetMoveFocusScaled(frame)) fill(r);
  return mask;
}

bool TrackingTargetList::ShouldEnableHighSensitivity() const {
  return Enabled && CameraPenalty.Armed();
}

void TrackingTargetList::UpdateOneTarget(TrackingTarget& target, const cv::Mat& frame) {
  target.SampleRate = SampleRate;
  target.CurrentFPS = CurrentFPS;
  target.LastGlobalSpeed = LastMaxSpeed;
  target.LowPowerMode = LowPowerMode;
  target.HighSensitivity = ShouldEnableHighSensitivity();
  const Rectangle box = target.Contour.Bounds.ClipTo(frame.cols, frame.rows);
  if (box.Empty()) return;  // a box of an earlier, larger frame
  const cv::Mat region = frame(box.ToCv());
  target.Update(region, FrameFlowMagnitude, CameraPenalty, FrameFlowAngle, frameMeanMagnitude_);
}

void TrackingTargetList::UpdateTargets(const cv::Mat& frame) {
  // Without precision targets (the programs make none) the general half runs
  // here rather than as a second task beside an empty one.
  if (PrecisionTargets().empty()) {
    UpdateGeneralTargets(frame);
    return;
  }
  pool_->RunAll(2, [&](size_t i) {
    if (i == 0)
      UpdateGeneralTargets(frame);
    else
      UpdatePrecisionTargets(frame);
  });
}

void TrackingTargetList::UpdateGeneralTargets(const cv::Mat& frame) {
  std::vector<TrackingTarget*> targets;
  targets.reserve(List.size());
  for (const auto& [slot, t] : List)
    if (t) targets.push_back(t.get());
  pool_->RunAll(targets.size(), [&](size_t i) { UpdateOneTarget(*targets[i], frame); });
}

std::vector<std::shared_ptr<TrackingTarget>> TrackingTargetList::ListBySpeed() const {
  std::vector<std::shared_ptr<TrackingTarget>> sorted;
  sorted.reserve(List.size());
  for (const auto& [slot, t] : List)
    if (t) sorted.push_back(t);
  // Stable over slot order, so equal targets always come in the same order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const double sa = a->LastSpeed, sb = b->LastSpeed;
    return sa > sb || (sa == sb && a->Cycles > b->Cycles);
  });
  return sorted;
}

std::vector<std::shared_ptr<TrackingTarget>> TrackingTargetList::ListTop() const {
  auto sorted = ListBySpeed();
  std::vector<std::shared_ptr<TrackingTarget>> top;
  for (const auto& t : sorted) {
    if (!top.empty() && t->LastSpeed != top.front()->LastSpeed) break;
    top.push_back(t);
  }
  return top;
}

void TrackingTargetList::Refresh(const cv::Mat& frame) {
  // The precision refresh has no work; the general one runs on this task
  // while the frame waits for it, as it would on a task of its own.
  RefreshGeneral(frame);
}

void TrackingTargetList::AnalyseTakenFrame(const cv::Mat& frame) {
  ResetFrameCount();
  Refresh(frame);
  if (List.empty()) return;
  // The flow works on the grey picture, so the frame is masked after its grey
  // conversion: the same pixels as a grey of the masked frame, one channel.
  const cv::Mat mask = Mask(frame);
  cv::Mat maskedGrey = cv::Mat::zeros(frame.size(), CV_8UC1);
  FlowGrey(frame).copyTo(maskedGrey, mask);
  UpdateTrackingWithFrame(frame, maskedGrey, mask);
  frameMeanMagnitude_ = UpdateGeneralTrackingStats(
      frame, FrameFlowMagnitude, FrameFlowAngle, LastPrimaryTargetGroup ? &LastPrimaryTargetGroup->Criteria : nullptr,
      CameraPenalty, AverageShiftWindow, *this);
  UpdateSkipCurrentFrame(*this);
  if (!SkipCurrentFrame) UpdateTargets(frame);
  const auto sorted = ListBySpeed();
  if (!sorted.empty()) {
    const auto& top = sorted.front();
    // Computed in floating point: 8 cycles at sample rate 2, 5 at 3.
    if (!Enabled && top->Cycles >= std::ceil(10.0 / static_cast<double>(SampleRate) * 1.5) &&
        top->Confidence >= 10) {
      LogString("Tracking Enabled");
      Enabled = true;
    }
    ApplySpeedPanalties(ElectTargetAsPrimary(top));
  }
  if (Debug) {
    cv::Mat picture(frame.size(), frame.type(), cv::Scalar(5, 5, 5, 255));
    if (FGMask.size() == frame.size() && FGMask.type() == CV_8UC1) frame.copyTo(picture, FGMask);
    UpdateDebugFrame(picture, sorted);
  } else if (EnableDebugFrame) {
    cv::Mat masked = cv::Mat::zeros(frame.size(), frame.type());
    frame.copyTo(masked, mask);
    UpdateDebugFrame(masked, sorted);
  }
}

void TrackingTargetList::UpdateTrackingWithFrame(const cv::Mat& frame, const cv::Mat& maskedGrey,
                                                 const cv::Mat& mask) {
  if (maskedGrey.empty()) {
    LogString("WARNING: Empty frame received!");
    return;
  }
  UpdateGeneralTrackingWithGrey(maskedGrey, mask, *this);
  UpdatePrecisionTrackingWithFrame(frame);
}

bool TrackingTargetList::Update(const cv::Mat& input) {
  {
    std::lock_guard lock(stateMu_);
    isUpdating_ = true;
  }
  bool taken = false;
  std::exception_ptr failure;
  try {
    // Grey, four-channel and 16-bit pictures are brought to 8-bit B, G, R first.
    const cv::Mat frame = ToBgr8(input);
    taken = WantFrame(frame);
    if (taken) AnalyseTakenFrame(frame);
  } catch (...) {
    // The owner reports the failure (its failed-frame rule); the list still
    // ends the update in order below.
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(stateMu_);
    if (retire_) {
      LogString("Closing TargetTrackingList as marked for retirement");
      CloseLocked();
    }
    isUpdating_ = false;
  }
  if (failure) std::rethrow_exception(failure);
  return taken;
}

void TrackingTargetList::CloseLocked() {
  if (closed_) return;
  closed_ = true;
  FrameAnalysis::Release();
  FeaturesToTrack.release();
  Contours.reset();
  DebugFrame.release();
  CLAHE.release();
  for (const auto& [slot, t] : List)
    if (t) t->ReleaseHistogram();
  for (const auto& [slot, p] : PrecisionTargets())
    if (p->Tracker) p->Tracker->Close();
}

void TrackingTargetList::Close() {
  std::lock_guard lock(stateMu_);
  CloseLocked();
}

void TrackingTargetList::CloseWhenPossible() {
  {
    std::lock_guard lock(stateMu_);
    retire_ = true;
  }
  std::weak_ptr<TrackingTargetList> weak = weak_from_this();
  timers_->AfterFunc(kRetireDelay, [weak] {
    const auto self = weak.lock();
    if (!self) return;  // already gone, and closed with it
    std::lock_guard lock(self->stateMu_);
    if (self->isUpdating_) return;  // that Update closes the list when it ends
    self->LogString("Closing TrackingTargetList immediately");
    self->CloseLocked();
  });
}

bool TrackingTargetList::IsUpdating() const {
  std::lock_guard lock(stateMu_);
  return isUpdating_;
}
bool TrackingTargetList::IsRetired() const {
  std::lock_guard lock(stateMu_);
  return retire_;
}
bool TrackingTargetList::IsClosed() const {
  std::lock_guard lock(stateMu_);
  return closed_;
}

}  // namespace velnor::tracking
