/*
 * Puts a new release in place, either by starting it as an installer or by swapping it for the
 * running executable. The swap goes through Stage, which copies the file and tries it, then two
 * renames, then Restart; each step relies on the one before having succeeded. On success both ways
 * end in endProcess, with the log flushed just before it.
 */
#include "update/release_installer.h"

#include <filesystem>

#include "common/ascii_text.h"
#include "common/diagnostic_log.h"
#include "platform/process.h"
#include "update/zip_extract.h"

namespace tarko::update {
namespace fs = std::filesystem;
namespace {

// Adds bits and clears none: a file with mode 0644 becomes 0755.
void MakeExecutable(const std::string& path) {
  fs::permissions(path,
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec |
                      fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::add);
}

std::string FileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

// The answer of `program --version`; a program that cannot run or answers with an error is no
// version to install. (The release is signed, so it is trusted to answer at all.)
std::string VersionAnswer(const std::string& program) {
  platform::ProgramResult r;
  try {
    r = platform::RunProgram(program, {program, "--version"});
  } catch (const std::exception& e) {
    throw InstallError(std::string("The new version does not start: ") + e.what());
  }
  if (r.exitCode != 0)
    throw InstallError("The new version does not start: exit code " + std::to_string(r.exitCode) +
                       " " + r.errors);
  return r.output;
}

}  // namespace

ReleaseInstaller::ReleaseInstaller(InstallSettings settings) : settings_(std::move(settings)) {
  // Filled in here so that the later calls never meet an empty function, which would throw.
  if (!settings_.endProcess) settings_.endProcess = [](int code) { platform::EndProcessNow(code); };
}

void ReleaseInstaller::Install(const std::string& file, const std::string& extension,
                               int updateTypeId, const std::string& version) {
  if (updateTypeId == 0) return RunInstaller(file);
  if (updateTypeId == 1) return ReplaceExecutable(file, extension, version);
  diag::LogMessage("Update type " + std::to_string(updateTypeId) + " : nothing installed");
}

void ReleaseInstaller::RunInstaller(const std::string& file) {
  if (!fs::exists(file)) return;
  diag::LogMessage("Execute new version upgrade : " + file);
  MakeExecutable(file);
  try {
    platform::StartProgram(file, {file});
  } catch (const std::exception& e) {
    // Ending the agent would leave nothing running: it goes on in its current version.
    throw InstallError(std::string("The installer did not start: ") + e.what());
  }
  // Has to come before endProcess, which ends the process at once and leaves no later chance to
  // write the log out.
  diag::Flush();
  settings_.endProcess(0);
}

// The copy lies in the executable's own directory, so the later rename need not cross file
// systems, and the trial run is made on the very file that goes live.
std::string ReleaseInstaller::Stage(const std::string& newExecutable, const std::string& version) {
  const std::string staged = settings_.executablePath + ".new";
  std::error_code ec;
  fs::copy_file(newExecutable, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) throw InstallError("Cannot stage the new version: " + ec.message());
  MakeExecutable(staged);
  try {
    const std::string answer = VersionAnswer(staged);
    if (answer.find(version) == std::string::npos)
      throw InstallError("The new version answers " + answer + " instead of " + version);
  } catch (...) {
    // A copy that failed its trial is not left beside the agent; the original exception goes on to
    // the caller.
    fs::remove(staged, ec);
    throw;
  }
  return staged;
}

void ReleaseInstaller::ReplaceExecutable(const std::string& file, const std::string& extension,
                                         const std::string& version) {
  std::string newExecutable = file;
  if (AsciiUpperCase(extension) == "ZIP") {
    ExtractZipArchive(file, settings_.dataFolder);
    // The new executable is looked for directly in the data folder under the running one's file
    // name: for /opt/app/agent that is the extracted file agent.
    newExecutable =
        (fs::path(settings_.dataFolder) / FileNameOf(settings_.executablePath)).string();
  }
  const std::string staged = Stage(newExecutable, version);
  const std::string exe = settings_.executablePath;
  const std::string old = exe + ".old";
  std::error_code ec;
  // Clears the backup of an earlier update; a missing one is no error.
  fs::remove(old, ec);
  fs::rename(exe, old, ec);
  if (ec) {
    fs::remove(staged, ec);
    throw InstallError("Cannot move the running executable aside: " + ec.message());
  }
  // Until this rename succeeds no file stands at exe, so a failure has to bring the old one back.
  fs::rename(staged, exe, ec);
  if (ec) {
    // A separate code keeps the reason for the failed rename in ec for the message.
    std::error_code back;
    fs::rename(old, exe, back);
    throw InstallError("Cannot put the new version in place: " + ec.message());
  }
  Restart();
}

void ReleaseInstaller::Restart() {
  const std::string exe = settings_.executablePath;
  // The program path goes first, as argv[0], because restartArguments does not contain it.
  std::vector<std::string> arguments{exe};
  arguments.insert(arguments.end(), settings_.restartArguments.begin(),
                   settings_.restartArguments.end());
  int pid = 0;
  try {
    // If this process is 4120, the new one receives TARKO_REPLACES_PROCESS=4120 and so knows which
    // process to wait for.
    pid = platform::StartProgram(exe, arguments,
                                 {std::string(kReplacesProcessVariable) + "=" +
                                  std::to_string(platform::CurrentProcessId())});
  } catch (const std::exception& e) {
    // The previous version goes back in place and this process runs on.
    std::error_code ec;
    // At this point exe names the new version; the rename replaces it with the previous one, and
    // .old is then gone.
    fs::rename(exe + ".old", exe, ec);
    throw InstallError(std::string("The new version did not start: ") + e.what());
  }
  diag::LogMessage("Restarted as process " + std::to_string(pid));
  diag::Flush();
  settings_.endProcess(0);
}

}  // namespace tarko::update
