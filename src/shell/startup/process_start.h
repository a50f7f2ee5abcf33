// The start of an agent process, shared by the window and console front ends: capture the
// command line, delete the executable's old ".log.txt", and keep to one instance per executable
// path unless MULTIPLE_AGENT=Y.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/single_instance.h"

namespace tarko::shell {

struct ProcessStart {
  bool goOn = false;  // false: end the process now with exitCode
  int exitCode = 0;
  // Set when goOn is false because another instance of this executable runs; the front end
  // says so (AnotherInstanceText) and ends with its own code for it.
  bool anotherInstanceRuns = false;
  // This process's place in the instance registry; keep it until the process ends.
  std::unique_ptr<platform::InstanceRegistration> instance;
};

// `bringToFront` runs on a registry thread whenever a later start of this executable hands over
// to this process; a window front end should post it to its main thread.
// "Another instance of «executable» is running ..." for the start that ends and for the
// running instance it handed over to.
std::string AnotherInstanceText();

ProcessStart BeginAgentProcess(int argc, const char* const* argv,
                               std::function<void()> bringToFront);

}  // namespace tarko::shell
