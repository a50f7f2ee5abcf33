// Reader of the version resource (VS_VERSIONINFO) of a PE executable. Every offset read from the
// file is checked against the bytes actually present; a damaged file gives nullopt, never a crash.
//
// File layout used:
//   DOS header "MZ", u32 at 0x3C -> "PE\0\0", COFF header (section count, optional header size),
//   optional header (PE32 0x10B or PE32+ 0x20B) -> data directory 2 (resources, RVA + size),
//   section table -> the section holding that RVA, resource tree type 16 -> first name ->
//   first language -> data entry (RVA, size).
// VS_VERSIONINFO block := u16 length, u16 valueLength, u16 type, UTF-16 key NUL, pad to 4,
//   value (valueLength bytes, or UTF-16 units when type = 1), pad to 4, child blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarko::platform {

struct VersionResource {
  std::string fileVersionText;                          // "FileVersion" string, UTF-8; may be empty
  std::optional<std::array<uint16_t, 4>> fixedVersion;  // from VS_FIXEDFILEINFO when valid
};

// Parses a VS_VERSIONINFO block (the bytes of the resource).
std::optional<VersionResource> ParseVersionInfo(std::span<const uint8_t> bytes);

// Finds and parses the version resource of a PE file.
std::optional<VersionResource> ReadPeVersionResource(const std::string& path);

}  // namespace tarko::platform
