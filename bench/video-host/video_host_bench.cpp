// The video host's own cost around the tracking engine: from a frame's JSON
// body to its speed command, for JPEG data URLs and raw RGBA pixels at two
// sizes, and how many frames the host analyses per second when they arrive
// faster than that.
//
// Counters: median_ms and p95_ms (arrival to command), update_ms (median of
// the engine's Update alone), outside_share (the share of the arrival-to-
// command time spent outside Update), outside_ms (median time outside Update
// per frame), analysed_fps.
//
// BM_PicturePeakMemory: the process's peak resident memory while the host
// analyses encoded pictures of one size (peak_mb, and added_mb above what
// was resident before); run it alone (--benchmark_filter) for figures of
// its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "nativemessaging/base64.h"
#include "tools/frame_message.h"
#include "tools/scene_renderer.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-video/testing/fake_video_host_port.h"
#include "velnor-native-video/tracking_target_list_engine.h"
#include "velnor-native-video/video_host_service.h"

namespace velnor::video {
namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The real engine, with its Update timed.
class TimedEngine : public TrackingEngine {
 public:
  explicit TimedEngine(std::shared_ptr<TrackingEngine> inner) : inner_(std::move(inner)) {}
  void Update(cv::Mat& frame) override {
    auto t0 = Steady::now();
    inner_->Update(frame);
    lastUpdate = Steady::now() - t0;
    updates++;
  }
  int32_t MaxSpeed() override { return inner_->MaxSpeed(); }
  void CloseWhenPossible() override { inner_->CloseWhenPossible(); }
  double CalculateFPS() override { return inner_->CalculateFPS(); }
  double AverageRecentOptFlowProcessDuration() override { return inner_->AverageRecentOptFlowProcessDuration(); }
  bool LowPowerMode() override { return inner_->LowPowerMode(); }
  int64_t LastFGDepth() override { return inner_->LastFGDepth(); }
  Steady::duration lastUpdate{};
  std::atomic<int> updates{0};

 private:
  std::shared_ptr<TrackingEngine> inner_;
};

struct Engines {
  TrackingEngineFactory Factory() {
    return [this](const TrackingEngineSettings& s) -> std::shared_ptr<TrackingEngine> {
      auto e = std::make_shared<TimedEngine>(TrackingTargetListEngineFactory()(s));
      std::lock_guard lock(mu);
      last = e;
      return e;
    };
  }
  std::mutex mu;
  std::shared_ptr<TimedEngine> last;
};

// Bodies of a second of the rendered scene.
std::vector<std::string> SceneBodies(int width, int height, bool raw) {
  tools::SceneSpec spec;
  spec.width = width;
  spec.height = height;
  spec.squareSide = height / 4;
  tools::SceneRenderer scene(spec);
  std::vector<std::string> bodies;
  for (int i = 0; i < 25; ++i) {
    cv::Mat f = scene.Render(i);
    bodies.push_back(tools::FrameMessage(f, "bench", raw));
  }
  return bodies;
}

// One frame at a time, from its JSON body to its speed update: decode, the
// intake's checks and byte extraction, the queue, the picture or pixel
// conversion, the engine, the statistics.
void BM_ArrivalToCommand(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool raw = state.range(2) != 0;
  auto bodies = SceneBodies(width, height, raw);
  testing::FakeVideoHostPort port;
  Engines engines;
  velnor::testing::RecordingLogger trackingLog;
  VideoNativeMessagingHostService service(port, trackingLog, engines.Factory());
  service.ResetFrameAnalysisRoutine(SystemClock().Now(), "");

  std::vector<double> total, update;
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = Steady::now();
    FrameDataMessage m;
    if (json::Decode(bodies[i++ % bodies.size()], m)) state.SkipWithError("decode failed");
    m.Received = SystemClock().Now();
    service.HandleMessage(std::move(m));
    auto frame = service.FrameQueue().TryTake();
    if (!frame) {
      state.SkipWithError("frame not queued");
      break;
    }
    service.AnalyseFrame(std::move(*frame));
    auto command = service.FastSpeedQueue().TryTake();
    benchmark::DoNotOptimize(command);
    total.push_back(Ms(Steady::now() - t0));
    update.push_back(Ms(engines.last->lastUpdate));
  }
  const double median = Percentile(total, 0.5);
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = Percentile(total, 0.95);
  state.counters["update_ms"] = Percentile(update, 0.5);
  double outside = 0, all = 0;
  std::vector<double> outsideEach;
  for (size_t k = 0; k < total.size(); ++k) {
    all += total[k];
    outside += total[k] - update[k];
    outsideEach.push_back(total[k] - update[k]);
  }
  state.counters["outside_ms"] = Percentile(outsideEach, 0.5);
  state.counters["outside_share"] = all > 0 ? outside / all : 0;
}

// Frames arrive as fast as a producer can hand them in (already decoded
// bodies, the incoming task's work included); the workers analyse what they
// can, dropping the oldest frames.
void BM_AnalysedFramesPerSecondUnderOverload(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool raw = state.range(2) != 0;
  auto bodies = SceneBodies(width, height, raw);
  for (auto _ : state) {
    testing::FakeVideoHostPort port;
    Engines engines;
    velnor::testing::RecordingLogger trackingLog;
    VideoNativeMessagingHostService service(port, trackingLog, engines.Factory());
    service.Init();
    std::atomic<bool> stop{false};
    std::atomic<long> offered{0};
    std::thread producer([&] {
      for (size_t i = 0; !stop; ++i) {
        FrameDataMessage m;
        json::Decode(bodies[i % bodies.size()], m);
        m.Received = SystemClock().Now();
        service.HandleMessage(std::move(m));
        offered++;
      }
    });
    const auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    producer.join();
    const double seconds = Ms(Steady::now() - t0) / 1000;
    const int analysed = engines.last->updates.load();
    service.Stop();
    state.counters["analysed_fps"] = analysed / seconds;
    state.counters["offered_fps"] = static_cast<double>(offered.load()) / seconds;
  }
}

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double StatusMegabytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// Frames of the scene at the size given, as PNG (0) or JPEG (1) data URLs;
// with grey set, one grey picture (a small message for any size).
// 4096 x 4096 holds as many pixels as a raw frame in a 64 MiB message: the
// largest picture the host accepts. 8000 x 8000 is refused before decoding.
void BM_PicturePeakMemory(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const char* ext = state.range(2) == 0 ? ".png" : ".jpg";
  tools::SceneSpec spec;
  spec.width = width;
  spec.height = height;
  spec.squareSide = height / 4;
  std::vector<std::string> urls;
  {
    tools::SceneRenderer scene(spec);
    for (int i = 0; i < 6; ++i) {
      std::vector<uint8_t> encoded;
      cv::imencode(ext, state.range(3) ? cv::Mat(height, width, CV_8UC1, cv::Scalar(90)) : scene.Render(i), encoded);
      std::string url = state.range(2) == 0 ? "data:image/png;base64," : "data:image/jpeg;base64,";
      json::AppendBase64(url, encoded.data(), encoded.size());
      urls.push_back(std::move(url));
    }
  }
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const double before = StatusMegabytes("VmRSS");
    {
      testing::FakeVideoHostPort port;
      Engines engines;
      velnor::testing::RecordingLogger trackingLog;
      VideoNativeMessagingHostService service(port, trackingLog, engines.Factory());
      service.ResetFrameAnalysisRoutine(SystemClock().Now(), "");
      for (const std::string& url : urls) {
        FrameDataMessage m;
        m.EncodedFrameData = url;
        m.SourceVideoID = "bench";
        m.Received = SystemClock().Now();
        service.HandleMessage(std::move(m));
        while (auto frame = service.FrameQueue().TryTake()) service.AnalyseFrame(std::move(*frame));
      }
      state.counters["updates"] = engines.last->updates.load();
    }
    const double peak = StatusMegabytes("VmHWM");
    state.counters["peak_mb"] = peak;
    state.counters["added_mb"] = peak - before;
  }
  state.counters["message_kb"] = static_cast<double>(urls.front().size()) / 1024;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int raw : {0, 1}) {
    b->Args({640, 360, raw});
    b->Args({1280, 720, raw});
  }
  b->ArgNames({"w", "h", "raw"});
}

BENCHMARK(BM_ArrivalToCommand)->Apply(Sizes)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_AnalysedFramesPerSecondUnderOverload)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PicturePeakMemory)
    ->Args({3840, 2160, 0, 0})
    ->Args({4096, 4096, 0, 0})
    ->Args({4096, 4096, 1, 0})
    ->Args({4096, 4096, 0, 1})
    ->Args({8000, 8000, 0, 1})
    ->ArgNames({"w", "h", "jpeg", "grey"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace velnor::video

BENCHMARK_MAIN();
