#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <opencv2/core/types.hpp>

namespace velnor::window {

// A sliding window over the last `size` samples, kept in a buffer much larger
// than the window so that adding a sample almost never moves data: only when
// the buffer is used up are the newest size-1 samples copied to its front.
template <class T>
class BasicMovingWindow {
 public:
  // An empty window over a buffer of `bufferLength` default (zero) values.
  // A size of 0 is treated as 1 and a buffer shorter than the window is
  // lengthened to it, so the rewind below always has room.
  BasicMovingWindow(size_t bufferLength, size_t size)
      : size_(size == 0 ? 1 : size), arr_(bufferLength < size_ ? size_ : bufferLength) {}

  // Adds the value (the oldest leaves once the window is full) and gives it back.
  const T& PushBack(T value) {
    const size_t length = arr_.size();
    if (tail_ == length) {
      // Rewind: the newest size-1 values move to the front, in order.
      for (size_t i = 0; i + 1 < size_; ++i) arr_[i] = arr_[length - size_ + 1 + i];
      head_ = 0;
      tail_ = size_ - 1;
    }
    arr_[tail_] = std::move(value);
    if (tail_ - head_ >= size_) ++head_;
    ++tail_;
    return arr_[tail_ - 1];
  }

  // The live values, oldest first: a view into the buffer, valid until the
  // next PushBack.
  std::span<const T> Slice() const { return std::span<const T>(arr_).subspan(head_, tail_ - head_); }

  size_t Len() const { return tail_ - head_; }
  size_t Size() const { return size_; }
  size_t BufferLength() const { return arr_.size(); }
  size_t Head() const { return head_; }
  size_t Tail() const { return tail_; }

 private:
  size_t size_;
  std::vector<T> arr_;
  size_t head_ = 0;
  size_t tail_ = 0;
};

using MovingWindow = BasicMovingWindow<double>;

// A movement sample of a precision target.
struct DistRelativeToOrigin {
  cv::Point Origin;
  cv::Point Location;
  double Distance = 0;
  int64_t Time = 0;  // milliseconds since the Unix epoch
  int PhaseChange = 0;
  double LastPhaseDuration = 0;
};

using MovingDistWindow = BasicMovingWindow<std::shared_ptr<DistRelativeToOrigin>>;

// The plain mean of the values; NaN when there are none.
double Mean(std::span<const double> values);

// sum(weight x value) / sum(weights), weights matched to the values in order.
// NaN when the counts differ or there are none.
double WeightedMean(std::span<const double> values, std::span<const double> weights);

}  // namespace velnor::window
