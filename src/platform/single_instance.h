// The single-instance registry: one running instance per executable path, paths compared without
// regard to ASCII letter case. A later start of the same executable tells the registered instance
// to come to the front and then ends itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tarko::platform {

class InstanceRegistration {
 public:
  virtual ~InstanceRegistration() = default;  // gives the registration up
};

struct InstanceClaim {
  // Set when this process is now the registered instance; keep it alive while the process runs.
  std::unique_ptr<InstanceRegistration> registration;
  // Set when another live instance holds the path; it has been told to come to the front.
  bool anotherInstanceRuns = false;
};

// Claims `executablePath` for this process. `onBringToFront` is called on a background thread of
// the registry each time a later start hands over to this instance; it must not block for long.
// Throws std::runtime_error when the registry itself cannot be used.
InstanceClaim ClaimInstance(const std::string& executablePath,
                            std::function<void()> onBringToFront);

// The identity of an executable in the registry: a hash of its path with ASCII letters
// lower-cased, as 16 hexadecimal digits.
std::string InstanceKey(const std::string& executablePath);

}  // namespace tarko::platform
