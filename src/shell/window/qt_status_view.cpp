/*
 * Carries status lines into the list model as hand-over steps, so the model and the list are
 * touched only in the GUI thread. The id returned for a line is the handle for rewriting it.
 */
#include "shell/window/qt_status_view.h"

#include <QAbstractItemView>
#include <chrono>

#include "shell/window/gui_hand_over.h"
#include "shell/window/status_list_model.h"
#include "status/status_list.h"

namespace tarko::window {

status::StatusView::LineId QtStatusView::AddStatusLine(const status::StatusLine& line) {
  // Stays 0 when the hand-over is closed and the step never runs; model ids start at 1.
  LineId id = 0;
  handOver_.Run([&] {
    id = model_.Append(line);
    view_.scrollToBottom();
  });
  return id;
}

void QtStatusView::RewriteStatusLine(LineId id, const status::StatusLine& line) {
  if (id == 0) return;
  handOver_.Run([&] { model_.Rewrite(id, line); });
}

status::StatusView::LineId QtStatusView::AddLine(const std::string& kind, const std::string& text) {
  return AddStatusLine({status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
}

}  // namespace tarko::window
