// Decoding a frame message of a 1280x720 RGBA frame (3,686,400 bytes) in the
// three forms the extension sends: a base64 data URL in "frameData", a number
// array in "frameDataArray", base64 text in "frameDataArray". Throughput is
// counted in bytes of message.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "nativemessaging/base64.h"
#include "nativemessaging/framing.h"
#include "nativemessaging/json_record.h"

namespace {

using namespace velnor;

// Wraps one fixed pixel buffer in a JSON message of each form and times turning it back into
// pixels. Messages are built before the timed loops, so only decoding is measured, plus the stream
// read in one benchmark. Those that fill a FrameMessage end in Check, which turns a wrong result
// into a reported error. The last benchmark decodes bare base64 text, as a baseline for what the
// JSON layer adds.
constexpr int kWidth = 1280, kHeight = 720;
constexpr size_t kPixels = size_t{kWidth} * kHeight * 4;

struct FrameMessage {
  std::string FrameData;
  // Takes either a JSON number array or a base64 string under the same key, so one decode call
  // serves both forms.
  json::Bytes FrameDataArray;
  int64_t FrameWidth = 0;
  int64_t FrameHeight = 0;
  std::string SVID;
  static constexpr auto kJsonFields = std::make_tuple(
      json::Field("frameData", &FrameMessage::FrameData), json::Field("frameDataArray", &FrameMessage::FrameDataArray),
      json::Field("frameWidth", &FrameMessage::FrameWidth), json::Field("frameHeight", &FrameMessage::FrameHeight),
      json::Field("SVID", &FrameMessage::SVID));
};

// Built on the first call and then shared; the fixed seed gives the same bytes on each run.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(kPixels);
    std::mt19937 rng(1);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
  }();
  return pixels;
}

// Starts with a comma and closes the object, so it must follow a complete first field. Its sizes
// are literals that must agree with kWidth and kHeight, or Check fails.
std::string Tail() { return R"(,"frameWidth":1280,"frameHeight":720,"SVID":"video-1"})"; }

std::string DataUrlMessage() {
  return R"({"frameData":"data:image/png;base64,)" + json::EncodeBase64(Pixels()) + "\"" + Tail();
}

std::string NumberArrayMessage() {
  std::string m = R"({"frameDataArray":[)";
  for (size_t i = 0; i < kPixels; i++) {
    if (i) m += ',';
    m += std::to_string(Pixels()[i]);
  }
  return m + "]" + Tail();
}

std::string Base64ArrayMessage() {
  return R"({"frameDataArray":")" + json::EncodeBase64(Pixels()) + "\"" + Tail();
}

// The frame reader's buffer: padded for the parser, as Read makes it.
nativemessaging::Frame AsFrame(const std::string& message) {
  nativemessaging::Frame f;
  // Reserving before the assignment leaves spare capacity behind the text, since the parser may
  // read past its end.
  f.body.reserve(message.size() + simdjson::SIMDJSON_PADDING);
  f.body = message;
  return f;
}

// Sees just the last round's result and runs after the loop, so the comparison is not timed.
void Check(benchmark::State& state, const FrameMessage& m, const std::vector<uint8_t>& pixels) {
  if (pixels != Pixels() || m.FrameWidth != kWidth || m.FrameHeight != kHeight) state.SkipWithError("wrong decode");
}

void BM_DataUrlInFrameData(benchmark::State& state) {
  auto frame = AsFrame(DataUrlMessage());
  std::vector<uint8_t> pixels;
  FrameMessage m;
  for (auto _ : state) {
    // A fresh message keeps an earlier round's fields from passing for decoded ones.
    m = FrameMessage{};
    if (json::DecodePadded(frame.Padded(), m)) state.SkipWithError("decode failed");
    std::string_view data = m.FrameData;
    // The prefix's comma is at index 21, so decoding starts at 22. Without a comma, npos + 1 wraps
    // to 0 and the whole text is decoded.
    if (json::DecodeBase64(data.substr(data.find(',') + 1), pixels)) state.SkipWithError("base64 failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  Check(state, m, pixels);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.body.size()));
  state.counters["message_MB"] = double(frame.body.size()) / 1e6;
}

// The pixels arrive in "frameDataArray", as a number array or as base64.
void DecodeFrameDataArray(benchmark::State& state, const std::string& message) {
  auto frame = AsFrame(message);
  FrameMessage m;
  for (auto _ : state) {
    m = FrameMessage{};
    // Pixels come straight out of this call, with no separate base64 step.
    if (json::DecodePadded(frame.Padded(), m)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(m.FrameDataArray.data());
  }
  Check(state, m, m.FrameDataArray);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.body.size()));
  state.counters["message_MB"] = double(frame.body.size()) / 1e6;
}

void BM_NumberArrayInFrameDataArray(benchmark::State& state) { DecodeFrameDataArray(state, NumberArrayMessage()); }

void BM_Base64InFrameDataArray(benchmark::State& state) { DecodeFrameDataArray(state, Base64ArrayMessage()); }

// The whole road from the stream: frame read (copy into the padded buffer)
// plus decode, for the base64 form.
void BM_ReadAndDecodeBase64Frame(benchmark::State& state) {
  std::string message = Base64ArrayMessage();
  std::string wire(4, '\0');
  // Length prefix, lowest byte first: 4,915,274 bytes is 0x004B004A, written as 4A 00 4B 00.
  for (int i = 0; i < 4; i++) wire[i] = static_cast<char>(message.size() >> (8 * i));
  wire += message;
  nativemessaging::MemoryReader r(wire);
  FrameMessage m;
  for (auto _ : state) {
    // Rewinds to the length prefix so that each round reads the same frame.
    r.Reset();
    m = FrameMessage{};
    if (nativemessaging::Decode(r, m, nativemessaging::ByteOrder::kLittleEndian)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(m.FrameDataArray.data());
  }
  Check(state, m, m.FrameDataArray);
  // Leaves out the four prefix bytes, to match the other benchmarks.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}

void BM_Base64DecodeOnly(benchmark::State& state) {
  // 3,686,400 bytes divide evenly by 3, giving 4,915,200 characters without padding.
  std::string text = json::EncodeBase64(Pixels());
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (json::DecodeBase64(text, out)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_DataUrlInFrameData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumberArrayInFrameDataArray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64InFrameDataArray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndDecodeBase64Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
