// ProgressView: what a front end implements to show the engine's progress bar. The call is a
// synchronous hand-over: it returns once the values are shown. As with StatusView, an
// implementation must never wait inside it for a lock an engine thread may hold (GlobalSyncLock).
#pragma once

namespace tarko::status {

struct ProgressState {
  int current = 0;       // position
  int total = 0;         // maximum
  bool visible = false;  // the bar is shown at all
};

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void UpdateProgressBar(const ProgressState& state) = 0;
};

}  // namespace tarko::status
