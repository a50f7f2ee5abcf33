// Access to the shared packets written by the old platform (never copied into the repository).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_requirements.h"
#include "dataaccess/packet/byte_io.h"

namespace tarko::packet::testing {

inline std::filesystem::path VectorsDir() {
  if (const char* env = std::getenv("TARKO_VECTORS_DIR")) return env;
  return TARKO_DEFAULT_VECTORS_DIR;
}

inline bool HaveVectors() {
  return std::filesystem::exists(VectorsDir() / "README.md");
}

// The vectors are public packets kept beside the repository and never copied into it; a machine
// may not have them, so their tests skip there (the test script says which it found).
inline bool UseVectorsIfThere() {
  return HaveVectors();
}

#define TARKO_REQUIRE_VECTORS()                 \
  if (!::tarko::packet::testing::HaveVectors()) \
  GTEST_SKIP() << "vectors folder not found: " << ::tarko::packet::testing::VectorsDir().string()

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hex text -> bytes, whitespace ignored.
inline std::string HexToBytes(const std::string& hex) {
  std::string digits, out;
  for (char c : hex)
    if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The packet of a vector: a .cds file as it is, a .hex file without its u32 length prefix.
inline std::string VectorPacket(const std::string& name) {
  std::string bytes = ReadFileBytes(VectorsDir() / name);
  if (name.ends_with(".hex")) {
    bytes = HexToBytes(bytes);
    if (bytes.size() < 4 || GetUInt(std::string_view(bytes).substr(0, 4)) != bytes.size() - 4)
      throw std::runtime_error(name + ": length prefix does not match");
    bytes.erase(0, 4);
  }
  return bytes;
}

}  // namespace tarko::packet::testing
