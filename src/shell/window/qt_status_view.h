// QtStatusView: the engine's StatusView on the window's list. Engine threads hand each line to
// the GUI thread and wait until it is shown; the window's own lines are added directly.
#pragma once

#include <string>

#include "status/status_view.h"

class QAbstractItemView;

namespace tarko::window {

class GuiHandOver;
class StatusListModel;

class QtStatusView : public status::StatusView {
 public:
  QtStatusView(StatusListModel& model, QAbstractItemView& view, GuiHandOver& handOver)
      : model_(model), view_(view), handOver_(handOver) {}

  // Returns 0 when the window no longer takes lines.
  LineId AddStatusLine(const status::StatusLine& line) override;
  void RewriteStatusLine(LineId id, const status::StatusLine& line) override;

  // A line stamped with the local time now, from any thread.
  LineId AddLine(const std::string& kind, const std::string& text);

 private:
  StatusListModel& model_;   // GUI thread only
  QAbstractItemView& view_;  // GUI thread only
  GuiHandOver& handOver_;
};

}  // namespace tarko::window
