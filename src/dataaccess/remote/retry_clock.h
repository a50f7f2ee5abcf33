// RetryClock: the millisecond clock and the pauses of the retry loops, injectable so tests can
// check pauses and the ten-minute limit without waiting for them.
#pragma once

#include <cstdint>
#include <functional>

namespace tarko::remote {

class RetryClock {
 public:
  virtual ~RetryClock();
  virtual int64_t NowMs() = 0;
  // Pauses ms milliseconds; returns early once stop() turns true (checked every few ms).
  virtual void Pause(int ms, const std::function<bool()>& stop) = 0;
};

// The real monotonic clock and sleeps.
RetryClock& SystemRetryClock();

}  // namespace tarko::remote
