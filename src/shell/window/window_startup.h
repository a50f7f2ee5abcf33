// WindowStartup: the window's side of the agent's start-up. At creation it loads the
// configuration through the shared start-up and arms the window's one-shot timer; when the timer
// fires it starts the workers, asking the operator through a message box after each failed
// attempt to open the local database, and fills the header and the two server labels.
#pragma once

#include <memory>
#include <string>

#include "shell/startup/agent_startup.h"

namespace tarko::window {

class TMainForm;

class WindowStartup {
 public:
  explicit WindowStartup(TMainForm& form);
  ~WindowStartup();
  WindowStartup(const WindowStartup&) = delete;
  WindowStartup& operator=(const WindowStartup&) = delete;

  // Creation: version and configuration lines, the local server label, the start-up timer.
  // Without a configuration file it shows the message and nothing more starts.
  void RunCreation();

 private:
  void StartWorkers();
  void ShowError(const std::string& message);

  TMainForm& form_;
  std::string optionError_;  // a start-up option that cannot be used; shown at creation
  std::unique_ptr<shell::AgentStartup> startup_;
};

}  // namespace tarko::window
