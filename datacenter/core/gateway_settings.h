// GatewaySettings: every setting of tarko-datacenter. They come from an INI file (named by
// --config or TARKO_DC_CONFIG) with environment overrides, never from the command line, so no
// password or key shows up in a process listing.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tarko::datacenter {

inline constexpr const char* kAnswerCompressorIsal = "isa-l";
inline constexpr const char* kAnswerCompressorZlib = "zlib";

struct GatewaySettings {
  // The settings file these came from; empty when none was named.
  std::string configPath;
  // Datacenter MySQL server and the administrative account (used by the admin commands and by
  // the gateway for its own credential lookups, never for a unit's statements).
  std::string mysqlHost = "127.0.0.1";
  int mysqlPort = 3306;
  std::string mysqlSocket;
  std::string adminUser;
  std::string adminPassword;
  std::string charset = "tis620";

  // Shared deployment key that signs every request; no built-in value.
  std::string secureKey;

  std::string bindAddress = "127.0.0.1";
  int cdsPort = 8099;
  int datasnapPort = 211;
  std::string tlsCertFile;  // both set: the listeners speak HTTPS
  std::string tlsKeyFile;
  // Worker threads per listener. A kept-alive connection holds its worker while it waits for the
  // next request (up to 5 s), so allow one per agent connection active at once.
  int threads = 64;
  size_t maxRequestBytes = 64u << 20;
  size_t maxDecodedBytes = 256u << 20;  // a request body after decompression

  // Unit accounts: host part of each unit's MySQL account (where the gateway connects from),
  // pooled connections kept per unit, and the server-side limits set on each account.
  std::string unitAccountHost = "127.0.0.1";
  int unitPoolSize = 8;
  int unitMaxConnections = 20;
  int statementTimeSeconds = 600;
  // Connections one client address may hold open at once (plain HTTP listeners).
  int maxConnectionsPerAddress = 256;
  // Largest answer one call may hold (bytes of its result rows); past it the call fails.
  size_t maxAnswerBytes = 64u << 20;

  // Large answers: how answer bodies from 64 KiB up are compressed (answer_compression.h:
  // "isa-l", or "zlib" at answerCompressionLevel); an answer whose rows pass largeAnswerBytes
  // holds one of maxLargeAnswers slots until it is sent, waiting at most largeAnswerWaitMs for
  // one before the call is answered "busy" (HTTP 503).
  std::string answerCompressor = "isa-l";
  int answerCompressionLevel = 1;
  size_t largeAnswerBytes = 8u << 20;
  int maxLargeAnswers = 4;
  int largeAnswerWaitMs = 2000;

  // Published agent releases served under /releases/ (release_store.h); empty: none.
  std::string releasesFolder;

  // Receipts of keyed deltas per unit (delta_receipts.h): how long a key is remembered and how
  // many are kept at most.
  int deltaReceiptSeconds = 86400;
  int deltaReceiptsPerUnit = 100000;

  // Operators' dashboard (dashboard_server.h): its own listener, on loopback unless configured;
  // off (-1) until a port is set, so that several gateways on one machine never compete for one.
  // /metrics answers only loopback peers unless metricsRemote.
  std::string dashboardAddress = "127.0.0.1";
  int dashboardPort = -1;
  int dashboardStaleHours = 48;     // a table not proven identical for longer is stale
  int dashboardSilentMinutes = 60;  // a unit without a heartbeat for longer is silent
  int dashboardSessionMinutes = 480;
  int dashboardSignInFailures = 5;  // per address and per name within 15 minutes
  int metricsRemote = 0;

  // Several gateways over one database: 1 records every accepted nonce in the database too
  // (shared_nonce_store.h), so a request replayed to another gateway is refused.
  int sharedNonces = 0;

  bool tlsEnabled() const { return !tlsCertFile.empty() && !tlsKeyFile.empty(); }
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads `path` (empty: no file) and applies the TARKO_DC_* environment overrides. Throws
// SettingsError for an unreadable file or a value that is not valid.
GatewaySettings LoadGatewaySettings(const std::string& path);

// What `serve` needs beyond the defaults: a secure key (there is no built-in one), and both or
// neither of the TLS files. Throws SettingsError.
void RequireServeSettings(const GatewaySettings& settings);

// "Setting mysql.admin_user is not set" with where it was looked for: the file (or that none
// was named) and the environment variable.
std::string MissingSettingText(const GatewaySettings& settings, const std::string& key);

// The config file named by TARKO_DC_CONFIG, or empty.
std::string ConfigPathFromEnvironment();

}  // namespace tarko::datacenter
