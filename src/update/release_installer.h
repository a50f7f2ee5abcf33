// ReleaseInstaller: puts a verified release in place. Update type 0 runs the release as an
// installer and ends the agent; type 1 replaces the agent's executable (the previous one kept as
// its name + ".old") and restarts it; any other type installs nothing.
//
// Type 1 on a running agent: the new executable is staged beside the agent and must answer
// `--version` with the release's version before anything is renamed; the running executable is
// then renamed to ".old" and the staged one renamed into its place. The restarted agent is told
// (TARKO_REPLACES_PROCESS) to wait for this process to end before it claims the instance. When the
// restart cannot be started, the previous executable is put back and this process runs on.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarko::update {

inline constexpr char kReplacesProcessVariable[] = "TARKO_REPLACES_PROCESS";

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InstallSettings {
  std::string executablePath;                 // the running agent
  std::string dataFolder;                     // where a ZIP release is extracted
  std::vector<std::string> restartArguments;  // the agent's arguments, without the path
  // Ends this process at once; replaced in tests.
  std::function<void(int exitCode)> endProcess;
};

class ReleaseInstaller {
 public:
  explicit ReleaseInstaller(InstallSettings settings);

  // `file` has been verified; `version` is the release's version. Returns only when it did not
  // end the process; raises InstallError (with the reason) when installing failed.
  void Install(const std::string& file, const std::string& extension, int updateTypeId,
               const std::string& version);

 private:
  void RunInstaller(const std::string& file);
  void ReplaceExecutable(const std::string& file, const std::string& extension,
                         const std::string& version);
  std::string Stage(const std::string& newExecutable, const std::string& version);
  void Restart();

  InstallSettings settings_;
};

}  // namespace tarko::update
