/*
 * Wraps CLI11 so that help, version and usage errors are answered in one way. MakeApp builds the
 * parser, Parse runs it and turns its exceptions into an exit code, and ParseAndRun adds the
 * program's body. Usage errors found in either step take the command path from the parsed app, so
 * the line names the subcommand that was chosen.
 */
#include "common/cli_conventions.h"

#include <algorithm>
#include <ostream>

#include "platform/file_version.h"

namespace tarko::cli {
namespace {

std::string CommandPath(const CLI::App& app) {
  const CLI::App& chosen = ChosenCommand(app);
  std::string path;
  // Walks from the chosen subcommand up to the program, putting each name in front:
  // "remote-query", then "tarko-packet remote-query".
  for (const CLI::App* a = &chosen; a != nullptr; a = a->get_parent())
    path = a->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// The parser's text on one line, without the "<name>: " some of its messages begin with.
std::string ProblemText(const CLI::App& app, std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const CLI::App* a = &ChosenCommand(app); a != nullptr; a = a->get_parent()) {
    const std::string prefix = a->get_name() + ": ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }
  return text;
}

// Arguments no option or positional took. The parser checks required values before it looks at
// these, but an unknown option is the first thing to tell.
std::vector<std::string> UnexpectedArguments(const CLI::App& app) {
  std::vector<std::string> left;
  for (const CLI::App* a = &app; a != nullptr;) {
    // A command that accepts extra arguments keeps its leftovers on purpose, so nothing on the
    // line is reported as unexpected.
    if (a->get_allow_extras()) return {};
    const std::vector<std::string> mine = a->remaining();
    left.insert(left.end(), mine.rbegin(), mine.rend());  // kept last one first
    const std::vector<CLI::App*> next = a->get_subcommands();
    a = next.empty() ? nullptr : next.front();
  }
  return left;
}

}  // namespace

std::string VersionText(const std::string& program) {
  return program + " " + platform::OwnFileVersion();
}

std::unique_ptr<CLI::App> MakeApp(const std::string& program, const std::string& description) {
  auto app = std::make_unique<CLI::App>(description, program);
  app->set_help_flag("-h,--help", "Print this help and exit");
  app->set_version_flag("--version", VersionText(program), "Print the version and exit");
  return app;
}

const CLI::App& ChosenCommand(const CLI::App& app) {
  const CLI::App* chosen = &app;
  for (;;) {
    const std::vector<CLI::App*> next = chosen->get_subcommands();
    if (next.empty()) return *chosen;
    chosen = next.front();
  }
}

int ReportUsageError(const std::string& commandPath, const std::string& problem,
                     std::ostream& err) {
  err << commandPath << ": " << problem << " (see '" << commandPath << " --help')\n";
  return kExitUsage;
}

int ReportUsageError(const CLI::App& app, const std::string& problem, std::ostream& err) {
  return ReportUsageError(CommandPath(app), ProblemText(app, problem), err);
}

std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // the order CLI11 consumes
  try {
    // Help and version requests arrive as exceptions too, derived from ParseError, so their
    // handlers must stand before the one for ParseError.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CLI11 hands this on to the chosen subcommand, whose own help is then printed.
    out << app.help();
    return kExitSuccess;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitSuccess;
  } catch (const CLI::ParseError& e) {
    const std::vector<std::string> unexpected = UnexpectedArguments(app);
    // Leftovers take precedence over the parser's own complaint: with a mistyped option and a
    // missing required one, the mistyped one is named.
    if (!unexpected.empty()) return ReportUsageError(app, CLI::ExtrasError(unexpected).what(), err);
    return ReportUsageError(app, e.what(), err);
  }
  return std::nullopt;
}

int ParseAndRun(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const std::function<int()>& body) {
  if (const std::optional<int> done = Parse(app, args, out, err)) return *done;
  try {
    return body();
  } catch (const UsageError& e) {
    return ReportUsageError(app, e.what(), err);
  }
}

void RefuseSecretOptions(const std::vector<std::string>& args,
                         const std::vector<std::string>& prefixes,
                         const std::vector<std::string>& allowed, const std::string& message) {
  for (const std::string& a : args) {
    // With prefix "--pass" and "--password-file" allowed, --password-file=x passes and
    // --password=x throws. The "=" keeps an allowed name from covering longer ones such as
    // --password-filex.
    const bool isAllowed = std::any_of(allowed.begin(), allowed.end(), [&a](const std::string& o) {
      return a == o || a.starts_with(o + "=");
    });
    if (isAllowed) continue;
    for (const std::string& p : prefixes)
      if (a.starts_with(p)) throw UsageError(message);
  }
}

void AddNameValueOptions(CLI::App& app, std::vector<std::string>& sink,
                         const std::string& description, bool checked) {
  // A name without leading dashes makes a positional in CLI11, and the vector lets it take more
  // than one value.
  CLI::Option* option = app.add_option("NAME=VALUE", sink, description);
  if (!checked) return;
  // CLI11 takes an empty string from a check as acceptance and other text as the error message.
  option->check([](const std::string& argument) {
    return argument.find('=') == std::string::npos ? "Not a NAME=VALUE option: " + argument
                                                   : std::string();
  });
}

}  // namespace tarko::cli
