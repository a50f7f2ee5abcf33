// GatewayMetrics: counters of the running gateway for the Prometheus text format: requests and
// their latencies by call, failed authentications by listener. Gauges read at scrape time (pool
// use, units seen, stale tables) are handed in by the caller.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::datacenter {

struct MetricGauge {
  std::string name;
  std::string help;
  double value = 0;
};

class GatewayMetrics {
 public:
  static constexpr std::array<double, 10> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                      0.25,  0.5,  1,     2.5,  10};

  // `call` is a function or method name; names outside [A-Za-z0-9_.:-] are recorded as "other"
  // so that a client cannot grow the label set with made-up names.
  void Request(const std::string& call, double seconds);
  void AuthFailure(const std::string& listener);
  // The whole exposition: the counters and histograms above, then `gauges`.
  std::string Text(const std::vector<MetricGauge>& gauges);

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> buckets{};
    uint64_t count = 0;
    double sum = 0;
  };
  Mutex mutex_;
  std::map<std::string, Histogram> requests_ TARKO_GUARDED_BY(mutex_);
  std::map<std::string, uint64_t> authFailures_ TARKO_GUARDED_BY(mutex_);
};

// Times one request from construction to destruction and records it under its call name, which
// may be refined once the request is decoded.
class RequestTimer {
 public:
  RequestTimer(GatewayMetrics& metrics, std::string call)
      : metrics_(metrics), call_(std::move(call)), start_(std::chrono::steady_clock::now()) {}
  ~RequestTimer() {
    metrics_.Request(
        call_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }
  RequestTimer(const RequestTimer&) = delete;
  RequestTimer& operator=(const RequestTimer&) = delete;
  void Name(std::string call) { call_ = std::move(call); }

 private:
  GatewayMetrics& metrics_;
  std::string call_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tarko::datacenter
