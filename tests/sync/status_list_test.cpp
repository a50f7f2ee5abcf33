/*
 * Drives the status calls of sync threads against an in-memory list and a console view. A thread
 * adds a line, then rewrites that same line as work goes on, so several threads can share one
 * list. The threads get no connection, because the calls made here only touch the view.
 */
#include "status/status_list.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using status::ConsoleStatusView;
using status::StatusList;

StatusLine Line(const std::string& text) {
  return StatusLine{"t", "I", text};
}

TEST(StatusListTest, TrimsTo1000OnceOver5000) {
  StatusList list;
  StatusView::LineId first = list.AddStatusLine(Line("0"));
  for (int i = 1; i < 5000; ++i) list.AddStatusLine(Line(std::to_string(i)));
  EXPECT_EQ(list.Count(), 5000u);
  list.AddStatusLine(Line("5000"));
  EXPECT_EQ(list.Count(), 5001u);  // not more than 5000 before this add
  // This add finds 5001 lines, 0 to 5000, which is over the limit: the last 1000 (4001 to 5000)
  // stay and the new line follows, giving 1001.
  list.AddStatusLine(Line("5001"));
  ASSERT_EQ(list.Count(), 1001u);
  EXPECT_EQ(list.Lines().front().text, "4001");
  EXPECT_EQ(list.Lines().back().text, "5001");
  // A line trimmed away is never rewritten; nothing else changes either.
  list.RewriteStatusLine(first, Line("late"));
  list.RewriteStatusLine(0, Line("none"));
  EXPECT_EQ(list.Lines().front().text, "4001");
}

TEST(StatusListTest, ThreadRewritesOnlyItsOwnLastLineAndMutedAddsNothing) {
  StatusList list;
  TTarkoDWSyncThread a({}, &list, nullptr), b({}, &list, nullptr);
  b.LogStatus("I", "before any line");  // nothing to rewrite yet
  EXPECT_EQ(list.Count(), 0u);
  a.ShowStatus("I", "a1");
  b.ShowStatus("E", "b1");
  a.CurrentDWTableName = "ovst";
  // Replaces a1 although b's line is now the last in the list, because a goes by its own last
  // line. The current table name is put in front of the text.
  a.LogTableStatus("progress");
  auto lines = list.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "ovst:progress");
  EXPECT_EQ(lines[0].kind, "I");
  EXPECT_EQ(lines[1].text, "b1");
  EXPECT_TRUE(
      std::regex_match(lines[1].time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));

  TTarkoDWSyncThread muted({}, &list, nullptr);
  muted.FMuteListView = true;
  muted.ShowStatus("I", "hidden");
  muted.LogStatus("I", "hidden too");
  EXPECT_EQ(list.Count(), 2u);
}

// A reading pause holds the next rewrite back in a list whose lines are rewritten in place, and
// not in a log that prints every rewrite.
TEST(StatusListTest, ReadingPausesHoldOnlyLinesThatARewriteReplaces) {
  std::ostringstream out;
  ConsoleStatusView console(out);
  StatusList list;
  for (StatusView* view : std::initializer_list<StatusView*>{&console, &list}) {
    TTarkoDWSyncThread t({}, view, nullptr);
    t.ShowStatus("I", "count");
    // A minute is far longer than the test runs, so a held rewrite cannot appear before the check
    // just because time passed.
    t.HoldLine(60000);
    t.LogStatus("I", "next");
    const bool shown = view == &console ? out.str().find("next") != std::string::npos
                                        : list.Lines().back().text == "next";
    EXPECT_EQ(shown, view == &console);
    t.ReleaseLine();
  }
  // The held text must not be lost: once t has released its line and is gone, the list shows it.
  EXPECT_EQ(list.Lines().back().text, "next");
}

TEST(StatusListTest, ConsoleShowsThaiTextAsUtf8) {
  std::ostringstream out;
  ConsoleStatusView view(out);
  // TIS-620 byte 0xCA is U+0E2A (0xCA - 0xA0 + 0x0E00), in UTF-8 the three bytes E0 B8 AA.
  view.AddStatusLine(StatusLine{"2024-01-01 00:00:00.000", "I", "ok \xCA\xC7"});
  EXPECT_EQ(out.str(), "2024-01-01 00:00:00.000 I ok \xE0\xB8\xAA\xE0\xB8\xA7\n");
  EXPECT_EQ(view.Count(), 1u);
  // 0xDB..0xDE are no TIS-620 characters
  out.str("");
  view.AddStatusLine(StatusLine{"2024-01-01 00:00:00.000", "E", "\xDB"});
  EXPECT_EQ(out.str(), "2024-01-01 00:00:00.000 E \xEF\xBF\xBD\n");
}

}  // namespace
}  // namespace tarko::sync
