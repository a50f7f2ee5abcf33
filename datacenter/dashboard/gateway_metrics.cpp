/*
 * Counts requests, latencies and failed authentications under one mutex, and writes them out as
 * Prometheus text. Request and AuthFailure update the maps as events happen; Text reads them at
 * scrape time and appends the gauges it is given.
 */
#include "datacenter/dashboard/gateway_metrics.h"

#include <sstream>

namespace tarko::datacenter {
namespace {

constexpr size_t kMaxCallLabels = 200;

// Text writes labels between quotes without escaping, so quotes, backslashes and line breaks must
// be refused here.
bool PlainLabel(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The stream's default of six digits would turn 1234567.5 into 1.23457e+06; ten digits keep it
// whole.
std::string Number(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}

}  // namespace

void GatewayMetrics::Request(const std::string& call, double seconds) {
  MutexLock lock(mutex_);
  std::string label = PlainLabel(call) ? call : "other";
  // Once 200 labels exist, known calls keep their own and new ones go to "other", which may itself
  // become the 201st entry.
  if (!requests_.count(label) && requests_.size() >= kMaxCallLabels) label = "other";
  Histogram& h = requests_[label];
  // Buckets are cumulative, as the format requires: 0.03 seconds raises the seven from 0.05 up. A
  // request of 12 seconds raises none and shows only in the count, which Text also writes as +Inf.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++h.buckets[i];
  ++h.count;
  h.sum += seconds;
}

void GatewayMetrics::AuthFailure(const std::string& listener) {
  MutexLock lock(mutex_);
  ++authFailures_[listener];
}

std::string GatewayMetrics::Text(const std::vector<MetricGauge>& gauges) {
  std::ostringstream out;
  MutexLock lock(mutex_);
  out << "# HELP tarko_requests_total Requests answered, by call.\n"
         "# TYPE tarko_requests_total counter\n";
  for (const auto& [call, h] : requests_)
    out << "tarko_requests_total{call=\"" << call << "\"} " << h.count << "\n";
  out << "# HELP tarko_request_duration_seconds Time to answer a request, by call.\n"
         "# TYPE tarko_request_duration_seconds histogram\n";
  for (const auto& [call, h] : requests_) {
    for (size_t i = 0; i < kBuckets.size(); ++i)
      out << "tarko_request_duration_seconds_bucket{call=\"" << call << "\",le=\""
          << Number(kBuckets[i]) << "\"} " << h.buckets[i] << "\n";
    out << "tarko_request_duration_seconds_bucket{call=\"" << call << "\",le=\"+Inf\"} " << h.count
        << "\n"
        << "tarko_request_duration_seconds_sum{call=\"" << call << "\"} " << Number(h.sum) << "\n"
        << "tarko_request_duration_seconds_count{call=\"" << call << "\"} " << h.count << "\n";
  }
  out << "# HELP tarko_auth_failures_total Requests or sign-ins refused for their credentials.\n"
         "# TYPE tarko_auth_failures_total counter\n";
  // Both listeners are written even at 0, so their series exist before the first failure. A new
  // listener name must be added here to appear.
  for (const char* listener : {"gateway", "dashboard"}) {
    auto it = authFailures_.find(listener);
    out << "tarko_auth_failures_total{listener=\"" << listener << "\"} "
        << (it == authFailures_.end() ? 0 : it->second) << "\n";
  }
  for (const auto& g : gauges) {
    out << "# HELP " << g.name << " " << g.help << "\n# TYPE " << g.name << " gauge\n"
        << g.name << " " << Number(g.value) << "\n";
  }
  return out.str();
}

}  // namespace tarko::datacenter
