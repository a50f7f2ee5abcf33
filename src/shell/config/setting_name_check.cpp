#include "shell/config/setting_name_check.h"

#include <algorithm>
#include <optional>

#include "common/ascii_text.h"

namespace tarko::shell {
namespace {

struct KnownOption {
  const char* name;
  bool caseInsensitive;
};

// Every NAME=VALUE option one of the agent's programs reads.
constexpr KnownOption kAgentOptions[] = {
    {"MULTIPLE_AGENT", true},  {"START_FULLSCREEN", true}, {"APPLICATION_MODE", true},
    {"MYSQL_IP", false},       {"MYSQL_DATABASE", false},  {"MYSQL_USER", false},
    {"MYSQL_PASSWORD", false}, {"TABLELIST", false},       {"MYSQL_PORT", false},
    {"DIAG_LOG_HOST", false},  {"DIAG_LOG_PORT", false},   {"RELEASE_PUBLIC_KEY", false},
};

constexpr const char* kSecurityKeys[] = {"PASSWORD", "USERNAME",    "DB_SERVER",
                                         "DB_NAME",  "UNIT_SECRET", "DATACENTER_SECURE_KEY"};

constexpr size_t kMaxSpellingDistance = 2;

bool IsOptionName(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool IsKnownOption(const std::string& name) {
  return std::any_of(std::begin(kAgentOptions), std::end(kAgentOptions), [&](const auto& o) {
    return o.caseInsensitive ? EqualsNoCase(name, o.name) : name == o.name;
  });
}

// The known name closest to `word`, when it is close enough to be what was meant.
template <typename Names, typename NameOf>
std::optional<std::string> Nearest(const std::string& word, const Names& names, NameOf nameOf) {
  std::optional<std::string> best;
  size_t bestDistance = kMaxSpellingDistance + 1;
  for (const auto& entry : names) {
    const std::string name = nameOf(entry);
    const size_t d = SpellingDistance(word, name);
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best;
}

// "USER" for "USERNAME", "DB_SERVER_NAME" for "DB_SERVER": a cut or lengthened key.
bool OneHoldsTheOther(const std::string& key, const std::string& known) {
  const std::string a = AsciiUpperCase(key);
  return a.size() >= 4 && (known.starts_with(a) || a.starts_with(known));
}

}  // namespace

size_t SpellingDistance(const std::string& a, const std::string& b) {
  const std::string x = AsciiUpperCase(a), y = AsciiUpperCase(b);
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

std::vector<std::string> UnknownOptionWarnings(const std::vector<std::string>& arguments) {
  std::vector<std::string> warnings;
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = argument.substr(0, equals);
    if (!IsOptionName(name) || IsKnownOption(name)) continue;
    std::string text = "Unknown option " + name + "= is ignored";
    if (auto meant = Nearest(name, kAgentOptions, [](const KnownOption& o) { return o.name; })) {
      text += " (did you mean " + *meant + "=?";
      if (EqualsNoCase(name, *meant)) text += " It is written in capitals";
      text += ")";
    }
    warnings.push_back(text);
  }
  return warnings;
}

std::vector<std::string> MisspeltKeyWarnings(const std::string& path, const IniSection& security) {
  std::vector<std::string> warnings;
  if (security.KeyNames().empty()) {
    warnings.push_back("No key in section SECURITY of " + path + ": every value is its default");
    return warnings;
  }
  for (const std::string& key : security.KeyNames()) {
    const bool known = std::any_of(std::begin(kSecurityKeys), std::end(kSecurityKeys),
                                   [&](const char* k) { return EqualsNoCase(key, k); });
    if (known) continue;
    std::optional<std::string> meant =
        Nearest(key, kSecurityKeys, [](const char* k) { return std::string(k); });
    if (!meant) {
      for (const char* k : kSecurityKeys)
        if (OneHoldsTheOther(key, k)) meant = k;
    }
    if (!meant) continue;  // a key of the hospital program's own
    warnings.push_back("Unknown key " + key + " in section SECURITY of " + path +
                       " is ignored (did you mean " + *meant + "?)");
  }
  return warnings;
}

}  // namespace tarko::shell
