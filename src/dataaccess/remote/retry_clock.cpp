/*
 * Backs the retry loops with one shared clock whose readings and pauses both run on steady_clock,
 * so a change of the system date cannot stretch or shorten a pause.
 */
#include "dataaccess/remote/retry_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarko::remote {
namespace {

class SteadyRetryClock final : public RetryClock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void Pause(int ms, const std::function<bool()>& stop) override {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    // stop is asked before the first sleep and after each slice of at most 20 ms; an empty
    // function means no early end.
    while (!(stop && stop())) {
      const auto now = steady_clock::now();
      if (now >= end) break;
      std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(20)));
    }
  }
};

}  // namespace

RetryClock::~RetryClock() = default;

RetryClock& SystemRetryClock() {
  static SteadyRetryClock clock;
  return clock;
}

}  // namespace tarko::remote
