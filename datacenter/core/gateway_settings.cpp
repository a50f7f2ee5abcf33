/*
 * Builds the gateway's settings from the defaults, an optional INI file and the environment, in
 * that order, so the environment wins. One table maps each section.name key to a setter that
 * checks the text and stores it in a member; the INI callback and the environment pass both go
 * through it, so a key obeys the same limits from either source. Refused values surface as
 * SettingsError. Loading does not demand a secure key or a matched TLS pair: RequireServeSettings
 * checks those on the loaded result.
 */
#include "datacenter/core/gateway_settings.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <vector>

#include "common/ascii_text.h"
#include "platform/environment.h"

namespace tarko::datacenter {
namespace {

using Setter = std::function<void(GatewaySettings&, const std::string&)>;

// The whole text must be a decimal integer. from_chars stops at the first character it cannot use,
// so 8099x or 64M fails the end test; empty text, a leading space and a number too big for long
// long come back as an error code. Both bounds are allowed values.
long long ParseNumber(const std::string& key, const std::string& text, long long lo, long long hi) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    throw SettingsError("Setting " + key + " must be a number from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
  }
  return v;
}

// Accepts any text, the empty one included, so a source can also clear a default.
Setter Text(std::string GatewaySettings::*member) {
  return [member](GatewaySettings& s, const std::string& v) { s.*member = v; };
}

// The closure keeps its own copy of key because it lives on in the static table. The bounds are
// ints, so the cast after the range check loses nothing.
Setter Int(int GatewaySettings::*member, const std::string& key, int lo, int hi) {
  return [member, key, lo, hi](GatewaySettings& s, const std::string& v) {
    s.*member = static_cast<int>(ParseNumber(key, v, lo, hi));
  };
}

// Matches exactly, case included: isa-l passes, while ISA-L is refused with "must be isa-l or
// zlib".
Setter OneOf(std::string GatewaySettings::*member, const std::string& key,
             std::vector<std::string> values) {
  return [member, key, values](GatewaySettings& s, const std::string& v) {
    if (std::find(values.begin(), values.end(), v) == values.end()) {
      std::string list;
      for (const auto& value : values) list += (list.empty() ? "" : " or ") + value;
      throw SettingsError("Setting " + key + " must be " + list);
    }
    s.*member = v;
  };
}

// Byte counts from 1 KiB to 16 GiB (1 << 34 = 17179869184), written as plain digits without a
// unit.
Setter Size(size_t GatewaySettings::*member, const std::string& key) {
  return [member, key](GatewaySettings& s, const std::string& v) {
    s.*member = static_cast<size_t>(ParseNumber(key, v, 1024, 1ll << 34));
  };
}

// "section.name" -> setter; the environment name is TARKO_DC_SECTION_NAME.
const std::map<std::string, Setter>& Setters() {
  using S = GatewaySettings;
  // Built once, on first use. Keys must be lower case, since OnIniValue lowers what it reads
  // before the lookup. A new setting needs its entry here, or the file refuses it as unknown and
  // the environment pass passes over it.
  static const std::map<std::string, Setter> setters = {
      {"mysql.host", Text(&S::mysqlHost)},
      {"mysql.port", Int(&S::mysqlPort, "mysql.port", 1, 65535)},
      {"mysql.socket", Text(&S::mysqlSocket)},
      {"mysql.admin_user", Text(&S::adminUser)},
      {"mysql.admin_password", Text(&S::adminPassword)},
      {"mysql.charset", Text(&S::charset)},
      {"security.secure_key", Text(&S::secureKey)},
      {"security.tls_cert", Text(&S::tlsCertFile)},
      {"security.tls_key", Text(&S::tlsKeyFile)},
      {"security.max_request_bytes", Size(&S::maxRequestBytes, "security.max_request_bytes")},
      {"security.max_decoded_bytes", Size(&S::maxDecodedBytes, "security.max_decoded_bytes")},
      {"security.shared_nonces", Int(&S::sharedNonces, "security.shared_nonces", 0, 1)},
      {"listen.address", Text(&S::bindAddress)},
      {"listen.cds_port", Int(&S::cdsPort, "listen.cds_port", 0, 65535)},
      {"listen.datasnap_port", Int(&S::datasnapPort, "listen.datasnap_port", 0, 65535)},
      {"listen.threads", Int(&S::threads, "listen.threads", 1, 1024)},
      {"units.account_host", Text(&S::unitAccountHost)},
      {"units.pool_size", Int(&S::unitPoolSize, "units.pool_size", 1, 1000)},
      {"units.max_connections", Int(&S::unitMaxConnections, "units.max_connections", 1, 10000)},
      {"units.statement_time", Int(&S::statementTimeSeconds, "units.statement_time", 1, 86400)},
      {"listen.max_connections_per_address",
       Int(&S::maxConnectionsPerAddress, "listen.max_connections_per_address", 1, 100000)},
      {"units.max_answer_bytes", Size(&S::maxAnswerBytes, "units.max_answer_bytes")},
      {"units.answer_compressor", OneOf(&S::answerCompressor, "units.answer_compressor",
                                        {kAnswerCompressorIsal, kAnswerCompressorZlib})},
      {"units.answer_compression_level",
       Int(&S::answerCompressionLevel, "units.answer_compression_level", 0, 9)},
      {"units.large_answer_bytes", Size(&S::largeAnswerBytes, "units.large_answer_bytes")},
      {"units.max_large_answers", Int(&S::maxLargeAnswers, "units.max_large_answers", 1, 1000)},
      {"units.large_answer_wait_ms",
       Int(&S::largeAnswerWaitMs, "units.large_answer_wait_ms", 0, 600000)},
      {"releases.folder", Text(&S::releasesFolder)},
      {"deltas.receipt_seconds",
       Int(&S::deltaReceiptSeconds, "deltas.receipt_seconds", 3600, 30 * 86400)},
      {"deltas.receipts_per_unit",
       Int(&S::deltaReceiptsPerUnit, "deltas.receipts_per_unit", 1, 100000000)},
      {"dashboard.address", Text(&S::dashboardAddress)},
      {"dashboard.port", Int(&S::dashboardPort, "dashboard.port", -1, 65535)},
      {"dashboard.stale_hours", Int(&S::dashboardStaleHours, "dashboard.stale_hours", 1, 8760)},
      {"dashboard.silent_minutes",
       Int(&S::dashboardSilentMinutes, "dashboard.silent_minutes", 1, 525600)},
      {"dashboard.session_minutes",
       Int(&S::dashboardSessionMinutes, "dashboard.session_minutes", 1, 10080)},
      {"dashboard.signin_failures",
       Int(&S::dashboardSignInFailures, "dashboard.signin_failures", 1, 1000)},
      {"dashboard.metrics_remote", Int(&S::metricsRemote, "dashboard.metrics_remote", 0, 1)},
  };
  return setters;
}

// mysql.admin_user becomes TARKO_DC_MYSQL_ADMIN_USER. Dot and underscore both end as an
// underscore, so two keys that differ only there would share one variable.
std::string EnvName(const std::string& key) {
  std::string name = "TARKO_DC_";
  for (char c : key) {
    name += c == '.' ? '_' : AsciiUpper(c);
  }
  return name;
}

// Reaches OnIniValue through the parser's untyped user pointer. The error text is kept here
// because the handler's int result cannot say why a value was refused.
struct ParseState {
  GatewaySettings* settings;
  std::string error;
};

// Handler for inih, which takes 0 as an error on this line. A key before the first section header
// has an empty section, so it is looked up as .name and counts as unknown.
int OnIniValue(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  const std::string key = AsciiLowerCase(section) + "." + AsciiLowerCase(name);
  auto it = Setters().find(key);
  if (it == Setters().end()) {
    state->error = "Unknown setting " + key;
    return 0;
  }
  // The setter's exception is turned into a return value here, so that it never has to unwind
  // through the C parser.
  try {
    it->second(*state->settings, value);
  } catch (const SettingsError& e) {
    state->error = e.what();
    return 0;
  }
  return 1;
}

}  // namespace

GatewaySettings LoadGatewaySettings(const std::string& path) {
  GatewaySettings settings;
  settings.configPath = path;
  if (!path.empty()) {
    ParseState state{&settings, {}};
    const int rc = ini_parse(path.c_str(), &OnIniValue, &state);
    // inih returns 0 on success, -1 when the file cannot be opened, and otherwise the number of
    // the first bad line.
    if (rc == -1) throw SettingsError("Cannot read config file " + path);
    if (rc != 0) {
      // An empty error text means that the parser itself rejected the line, before OnIniValue saw
      // it.
      throw SettingsError("Config file " + path + " line " + std::to_string(rc) + ": " +
                          (state.error.empty() ? "syntax error" : state.error));
    }
  }
  // Must run after the file, or the file would replace the overrides. A refused value is reported
  // under its key, such as mysql.port, not under the variable's name.
  for (const auto& [key, setter] : Setters()) {
    if (auto v = platform::GetEnv(EnvName(key))) setter(settings, *v);
  }
  return settings;
}

std::string MissingSettingText(const GatewaySettings& settings, const std::string& key) {
  const size_t dot = key.find('.');
  // For mysql.admin_user the file part reads "section [mysql], key admin_user", so the key is
  // expected to hold a dot.
  const std::string where = settings.configPath.empty()
                                ? "no settings file was named (--config FILE or TARKO_DC_CONFIG)"
                                : "not in the settings file " + settings.configPath +
                                      " (section [" + key.substr(0, dot) + "], key " +
                                      key.substr(dot + 1) + ")";
  return "Setting " + key + " is not set: " + where + ", nor in the environment variable " +
         EnvName(key);
}

void RequireServeSettings(const GatewaySettings& settings) {
  if (settings.secureKey.empty()) {
    throw SettingsError("The secure key is not set (security.secure_key); refusing to start");
  }
  // Unequal emptiness means that exactly one file is set; tlsEnabled() would then be false
  // although TLS was plainly wanted.
  if (settings.tlsCertFile.empty() != settings.tlsKeyFile.empty()) {
    throw SettingsError("Set both security.tls_cert and security.tls_key, or neither");
  }
}

std::string ConfigPathFromEnvironment() {
  return platform::GetNonEmptyEnv("TARKO_DC_CONFIG").value_or("");
}

}  // namespace tarko::datacenter
