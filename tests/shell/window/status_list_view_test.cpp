// The window's status list as engine threads see it: lines handed over from several threads,
// the trim from over 5000 lines to 1000, and rewrites of lines that are gone.
#include <gtest/gtest.h>

#include <QListView>
#include <QObject>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/window/gui_hand_over.h"
#include "shell/window/qt_status_view.h"
#include "shell/window/qt_test_app.h"
#include "shell/window/status_list_model.h"

namespace tarko::window {
namespace {

using status::StatusLine;
using testing::PumpUntil;

// Gives every line the same time and kind, so the tests tell lines apart by their text alone.
StatusLine Line(const std::string& text) {
  return {"2026-12-13 10:00:00.000", "I", text};
}

class StatusListViewTest : public testing::QtTest {
 protected:
  // Closes the hand-over while all members still exist; they are destroyed only after TearDown
  // returns.
  void TearDown() override { handOver_.Close(); }

  // The declaration order matters: handOver_ takes the address of listView_, and view_ is built
  // from the three members above it. Destruction runs in reverse, so view_ goes first and model_
  // last.
  StatusListModel model_;
  QListView listView_;
  GuiHandOver handOver_{&listView_};
  QtStatusView view_{model_, listView_, handOver_};
};

TEST_F(StatusListViewTest, WorkersPostingIntoFullListTrimItTo1000PlusTheirLines) {
  listView_.setModel(&model_);
  // Fills the model past 5000 directly on the GUI thread. It may stand at 5001 lines, "old 0" to
  // "old 5000", because the trim comes with the next line added.
  for (int i = 0; i < 5001; ++i) model_.Append(Line("old " + std::to_string(i)));

  constexpr int kWorkers = 4;
  constexpr int kLinesEach = 50;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kLinesEach; ++i)
        view_.AddStatusLine(Line("w" + std::to_string(w) + " " + std::to_string(i)));
      ++finished;
    });
  }
  // Runs the event loop before joining, so that lines handed to the GUI thread can be taken in
  // while the workers still run. A worker counts as finished only after its last AddStatusLine has
  // returned.
  ASSERT_TRUE(PumpUntil([&] { return finished == kWorkers; }));
  for (auto& t : workers) t.join();

  // The first worker line trimmed the 5001 old lines to the newest 1000.
  ASSERT_EQ(model_.rowCount(), 1000 + kWorkers * kLinesEach);
  EXPECT_EQ(model_.Line(0).text, "old 4001");
  EXPECT_EQ(model_.Line(999).text, "old 5000");
  // Each worker's lines arrive in its own order, after the old ones.
  std::vector<int> next(kWorkers, 0);
  for (int row = 1000; row < model_.rowCount(); ++row) {
    const std::string text = model_.Line(row).text;
    // Reads the worker number from one character, so this holds for at most ten workers. For "w2
    // 17", w is 2 and next[2] must be 17; a lost, repeated or swapped line breaks the count.
    const int w = text[1] - '0';
    EXPECT_EQ(text, "w" + std::to_string(w) + " " + std::to_string(next[w]++));
  }
}

TEST_F(StatusListViewTest, RewriteChangesOnlyALineStillInTheList) {
  listView_.setModel(&model_);
  const auto first = view_.AddStatusLine(Line("first"));
  const auto second = view_.AddStatusLine(Line("second"));
  view_.RewriteStatusLine(second, {"2026-12-13 11:00:00.000", "E", "second again"});
  EXPECT_EQ(model_.Line(1).text, "second again");
  EXPECT_EQ(model_.Line(1).kind, "E");
  EXPECT_EQ(model_.Line(1).time, "2026-12-13 11:00:00.000");

  // 2 + 4999 makes 5001 lines, which is still untrimmed. The next Append cuts them to the newest
  // 1000 and adds its own, giving 1001 with "newest" at row 1000.
  for (int i = 0; i < 4999; ++i) model_.Append(Line("filler"));
  view_.RewriteStatusLine(first, Line("first again"));  // still there: 5001 lines
  EXPECT_EQ(model_.Line(0).text, "first again");
  model_.Append(Line("newest"));  // trims both lines away
  ASSERT_EQ(model_.rowCount(), 1001);
  view_.RewriteStatusLine(first, Line("lost"));
  view_.RewriteStatusLine(second, Line("lost"));
  // Zero stands for an id that belongs to no line; rewriting it must change nothing, just like the
  // ids of trimmed lines.
  view_.RewriteStatusLine(0, Line("lost"));
  for (int row = 0; row < model_.rowCount(); ++row) EXPECT_NE(model_.Line(row).text, "lost");
  EXPECT_EQ(model_.Line(1000).text, "newest");
}

TEST_F(StatusListViewTest, ColumnsShowTimeKindAndTextAsUtf8) {
  model_.Append({"2026-12-13 10:00:00.123", "E", "\xca\xc7\xd1\xca\xb4\xd5 ok"});  // TIS-620
  const QStringList headers = {model_.headerData(0, Qt::Horizontal).toString(),
                               model_.headerData(1, Qt::Horizontal).toString(),
                               model_.headerData(2, Qt::Horizontal).toString()};
  EXPECT_EQ(headers, (QStringList{"Date/Time", "Status", "Text"}));
  EXPECT_EQ(model_.data(model_.index(0, 0)).toString(), "2026-12-13 10:00:00.123");
  EXPECT_EQ(model_.data(model_.index(0, 1)).toString(), "E");
  EXPECT_EQ(model_.data(model_.index(0, 2)).toString(), QString::fromUtf8("สวัสดี ok"));
}

}  // namespace
}  // namespace tarko::window
