// Waiting for a capture's end notification (Tzniffer::OnTerminate), which arrives on the worker
// thread when a file runs out or a source fails for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/Redidiv.h"

namespace tarn::test {

class TCaptureEnd {
 public:
  // Takes over the capture's OnTerminate; the capture must not outlive this object.
  explicit TCaptureEnd(Tzniffer& capture) {
    capture.OnTerminate = [this] {
      std::lock_guard lock(mutex_);
      ++ends_;
      cv_.notify_all();
    };
  }
  TCaptureEnd(const TCaptureEnd&) = delete;
  TCaptureEnd& operator=(const TCaptureEnd&) = delete;

  // True once the notification came, waiting at most `timeout` for it.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return ends_ > 0; });
  }
  // How many notifications came so far.
  int Count() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int ends_ = 0;
};

}  // namespace tarn::test
