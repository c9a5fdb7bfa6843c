#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "velnor-video-tracking/object_tracker.h"

namespace velnor::tracking::testing {

// An object tracker that gives the results of its script, one per update,
// and then finds nothing. What was asked of it is kept in a record the test
// holds on to, also after the tracker has gone with its target.
class ScriptedTracker : public ObjectTracker {
 public:
  struct Record {
    int inits = 0;
    int updates = 0;
    bool closed = false;
    Rectangle initBox;
    cv::Size imageSize;
  };

  explicit ScriptedTracker(std::vector<Result> script)
      : script_(std::move(script)), record_(std::make_shared<Record>()) {}

  void Init(const cv::Mat& image, const Rectangle& box) override {
    ++record_->inits;
    record_->initBox = box;
    record_->imageSize = image.size();
  }
  Result Update(const cv::Mat& image) override {
    ++record_->updates;
    record_->imageSize = image.size();
    if (record_->closed || next_ >= script_.size()) return {};
    return script_[next_++];
  }
  void Close() override { record_->closed = true; }

  std::shared_ptr<const Record> record() const { return record_; }

 private:
  std::vector<Result> script_;
  size_t next_ = 0;
  std::shared_ptr<Record> record_;
};

}  // namespace velnor::tracking::testing
