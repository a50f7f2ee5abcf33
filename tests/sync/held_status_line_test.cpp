#include "sync/held_status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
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

  line.Rewrite(shown.Line("pass"));  // waits for "mode" to be shown, then waits in its turn
  EXPECT_GE(Clock::now() - held, 1400ms);
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"count", "mode"}));
  line.Rewrite(shown.Line("closing"));  // "mode" was held too: "pass" comes 1.5 s after it
  EXPECT_GE(Clock::now() - held, 2900ms);
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"count", "mode", "pass", "closing"}));
}

TEST(HeldStatusLine, ANewLineOrTheEndShowsAWaitingLineAtOnce) {
  Shown shown;
  const auto start = Clock::now();
  {
    HeldStatusLine line;
    line.Hold(60s);
    line.Rewrite(shown.Line("skip"));
    line.Release();  // a line added below: the waiting one is shown first, the pause is over
    EXPECT_EQ(shown.Now(), std::vector<std::string>{"skip"});
    line.Rewrite(shown.Line("done"));
    EXPECT_EQ(shown.Now(), (std::vector<std::string>{"skip", "done"}));
    line.Hold(60s);
    line.Rewrite(shown.Line("last"));
  }  // ends with "last" shown, without waiting out the minute
  EXPECT_EQ(shown.Now(), (std::vector<std::string>{"skip", "done", "last"}));
  EXPECT_LT(Clock::now() - start, 30s);
}

}  // namespace
}  // namespace tarko::sync
