#include "shell/tools/config/config_commands.h"

#include <iostream>
#include <stdexcept>

#include "shell/config/config_cipher.h"

namespace tarko::shell {
namespace {

// Compares without telling, through the time taken, how long the matching prefix is.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // OR gathers the differences of all bytes, so the loop does not stop at the first one: "abc"
  // against "abd" gives 0x63 ^ 0x64 = 0x07, and diff stays non-zero.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<LocalConfiguration> Load(const ConfigurationSources& sources, std::ostream& out,
                                       std::ostream& err) {
  auto config =
      LoadLocalConfiguration(sources, [&](const std::string& line) { out << line << "\n"; });
  if (!config) err << NoConfigurationFileText(sources) << "\n";
  if (config)
    for (const std::string& w : config->warnings) err << w << "\n";
  return config;
}

const char* Presence(const std::string& secret) {
  return secret.empty() ? "(empty)" : "(set)";
}

}  // namespace

std::string ReadSecretLine(std::istream& input) {
  std::string text;
  char buffer[4096];
  // The last read comes up short and fails, yet gcount() still counts its bytes. Without that test
  // the tail, or a whole input under 4096 bytes, would be lost.
  while (input.read(buffer, sizeof buffer) || input.gcount() > 0)
    text.append(buffer, static_cast<size_t>(input.gcount()));
  // Only one line end goes: "abc\r\n" gives "abc", "abc\n\n" keeps one newline, and a "\r" without
  // "\n" stays in the text.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

int EncryptPasswordCommand(std::istream& input, std::ostream& out) {
  out << EncryptConfigPassword(ReadSecretLine(input)) << "\n";
  return kExitOk;
}

int CheckPasswordCommand(const ConfigurationSources& sources, std::istream& input,
                         std::ostream& out, std::ostream& err) {
  const std::string given = ReadSecretLine(input);
  auto config = Load(sources, out, err);
  if (!config) return kExitFailure;
  if (SameSecret(given, config->password)) {
    out << "Password matches\n";
    return kExitOk;
  }
  out << "Password does not match\n";
  return kExitMismatch;
}

int ShowCommand(const ConfigurationSources& sources, std::ostream& out, std::ostream& err) {
  auto config = Load(sources, out, err);
  if (!config) return kExitFailure;
  out << "Server : " << config->server << "\n"
      << "Database : " << config->database << "\n"
      << "User : " << config->user << "\n"
      << "Password : " << Presence(config->password) << "\n"
      << "Unit secret : " << Presence(config->unitSecret) << "\n"
      << "Datacenter secure key : " << Presence(config->datacenterSecureKey) << "\n";
  return kExitOk;
}

}  // namespace tarko::shell
