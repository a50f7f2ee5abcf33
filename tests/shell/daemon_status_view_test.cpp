/*
 * Checks the printed form of a status view that keeps a list of lines and writes them to a stream
 * as they arrive. A rewrite replaces a listed line in place and prints it when its level or text
 * has changed.
 */
#include "shell/agentd/daemon_status_view.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarko::shell {
namespace {

TEST(DaemonStatusView, PrintsLinesAndOnlyTheRewritesThatChangeSomething) {
  std::ostringstream out;
  DaemonStatusView view(out);
  const auto id = view.AddStatusLine({"2026-01-01 00:00:00.000", "I", "Start"});
  view.RewriteStatusLine(id, {"2026-01-01 00:00:01.000", "I", "Wait next event...720 Minute"});
  // The time alone differs from the previous rewrite, so 00:00:02 is missing from the expected
  // output.
  view.RewriteStatusLine(id, {"2026-01-01 00:00:02.000", "I", "Wait next event...720 Minute"});
  view.RewriteStatusLine(id, {"2026-01-01 00:01:02.000", "I", "Wait next event...719 Minute"});
  view.RewriteStatusLine(id, {"2026-01-01 00:01:03.000", "E", "Wait next event...719 Minute"});
  // Six single-byte Thai characters come out as three UTF-8 bytes each: 0xCA becomes E0 B8 AA.
  view.AddStatusLine({"2026-01-01 00:01:04.000", "I", "\xca\xc7\xd1\xca\xb4\xd5"});
  EXPECT_EQ(out.str(),
            "2026-01-01 00:00:00.000 I Start\n"
            "2026-01-01 00:00:01.000 I Wait next event...720 Minute\n"
            "2026-01-01 00:01:02.000 I Wait next event...719 Minute\n"
            "2026-01-01 00:01:03.000 E Wait next event...719 Minute\n"
            "2026-01-01 00:01:04.000 I \xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94"
            "\xe0\xb8\xb5\n");
  // The list itself keeps every line (the rewrite replaced the first one).
  EXPECT_EQ(view.Count(), 2u);
}

}  // namespace
}  // namespace tarko::shell
