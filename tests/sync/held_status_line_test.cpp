#include "sync/held_status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarko::sync {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the status list showed, in order.
struct Shown {
  std::mutex mutex;
  std::vector<std::string> lines;
  HeldStatusLine::Show Line(std::string text) {
    return [this, text] {
      std::lock_guard lock(mutex);
      lines.push_back(text);
    };
  }
  std::vector<std::string> Now() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Waits (up to 10 s) until `count` lines were shown.
  void AwaitLines(size_t count) {
    for (int i = 0; i < 1000 && Now().size() < count; ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST(HeldStatusLine, AHeldLineStaysInViewWhileItsWriterGoesOn) {
  Shown shown;
  HeldStatusLine line;
  line.Rewrite(shown.Line("count"));
  EXPECT_EQ(shown.Now(), std::vector<std::string>{"count"});  // nothing held: shown at once

  line.Hold(1500ms);
  const auto held = Clock::now();
  line.Rewrite(shown.Line("mode"));  // returns at once, shown when the pause ends
  EXPECT_LT(Clock::now() - held, 1000ms);
  EXPECT_EQ(shown.Now(), std::vector<std::string>{"count"});
  line.Hold(1500ms);  // asked for the waiting line: it begins when that line is shown

  line.Rewrite(shown.Line("pass"));  // a waiting line is held: waits for "mode" to be shown
  EXPECT_GE(Clock::now() - held, 1400ms);
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"count", "mode"}));
  const auto queued = Clock::now();
  line.Rewrite(shown.Line("sums"));  // lines without a pause queue up behind "pass"
  line.Rewrite(shown.Line("closing"));
  EXPECT_LT(Clock::now() - queued, 1000ms);
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"count", "mode"}));
  shown.AwaitLines(5);  // "mode" was held too: the rest come 1.5 s after it, in order
  EXPECT_GE(Clock::now() - held, 2900ms);
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"count", "mode", "pass", "sums", "closing"}));
}

TEST(HeldStatusLine, ANewLineOrTheEndShowsAWaitingLineAtOnce) {
  Shown shown;
  const auto start = Clock::now();
  {
    HeldStatusLine line;
    line.Hold(60s);
    line.Rewrite(shown.Line("skip"));
    line.Rewrite(shown.Line("outcome"));
    line.Release();  // a line added below: the waiting ones are shown first, the pause is over
    EXPECT_EQ(shown.Now(), (std::vector<std::string>{"skip", "outcome"}));
    line.Rewrite(shown.Line("done"));
    EXPECT_EQ(shown.Now(), (std::vector<std::string>{"skip", "outcome", "done"}));
    line.Hold(60s);
    line.Rewrite(shown.Line("last"));
    line.Rewrite(shown.Line("later"));
  }  // ends with both shown, in order, without waiting out the minutes
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"skip", "outcome", "done", "last", "later"}));
  EXPECT_LT(Clock::now() - start, 30s);
}

}  // namespace
}  // namespace tarko::sync
