// Builds small PE executables with a version resource, byte by byte, for the version readers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarko::test {

// What the built file states about its version. An empty text is still written as a string, which
// is not the same as leaving it unset.
struct TinyPeVersion {
  std::optional<std::string> fileVersionText;           // ASCII; no "FileVersion" string when unset
  std::optional<std::array<uint16_t, 4>> fixedVersion;  // no VS_FIXEDFILEINFO when unset
  // Chooses the 64-bit form of the headers, which moves the data directories and the section
  // table.
  bool pe32Plus = false;
};

// VersionInfo() gives the bare version block; Executable() wraps that block in a resource tree, a
// section and headers. Numbers are written byte by byte in little-endian order, whatever the host
// uses.
class TinyPe {
 public:
  static std::vector<uint8_t> VersionInfo(const TinyPeVersion& v);
  static std::vector<uint8_t> Executable(const TinyPeVersion& v);

 private:
  using Bytes = std::vector<uint8_t>;
  // Overwrites bytes that must already exist; the buffer is not grown.
  static void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
  }
  // Aligns relative to the start of this buffer. That holds for the whole file as well, because
  // each block is itself placed at a multiple of 4.
  static void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
  }
  // ASCII only, with a two-byte terminator: "Test" becomes 10 bytes.
  static Bytes Utf16(const std::string& s) {
    Bytes out;
    for (char c : s) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
    out.insert(out.end(), {0, 0});
    return out;
  }
  // One version block: header, key, value, children; `valueLength` as the header states it.
  static Bytes Block(const std::string& key, uint16_t type, const Bytes& value,
                     uint16_t valueLength, const std::vector<Bytes>& children) {
    // The six header bytes are reserved now and filled in at the end, when the total length is
    // known. For "Translation": 6 + 24 bytes of key = 30, padded to 32, plus a value of 4 gives
    // 36.
    Bytes b(6, 0);
    Bytes k = Utf16(key);
    b.insert(b.end(), k.begin(), k.end());
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
      // Padding goes before a child and not after it, so a block's stated length does not count
      // the padding that follows it.
      Pad4(b);
      b.insert(b.end(), child.begin(), child.end());
    }
    Put16(b, 0, static_cast<uint16_t>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, type);
    return b;
  }
};

inline std::vector<uint8_t> TinyPe::VersionInfo(const TinyPeVersion& v) {
  Bytes fixed;
  if (v.fixedVersion) {
    // VS_FIXEDFILEINFO is 52 bytes long; fields not set below stay zero.
    fixed.assign(52, 0);
    const auto& f = *v.fixedVersion;
    Put32(fixed, 0, 0xFEEF04BDu);
    Put32(fixed, 4, 0x00010000u);
    // Two parts share each 32-bit field, the first in the upper half: 5, 0, 65535, 12 becomes
    // 0x00050000 and 0xFFFF000C.
    Put32(fixed, 8, (uint32_t{f[0]} << 16) | f[1]);
    Put32(fixed, 12, (uint32_t{f[2]} << 16) | f[3]);
  }
  std::vector<Bytes> strings;
  // Comes before FileVersion, so a reader has to step over a string it does not want.
  strings.push_back(Block("CompanyName", 1, Utf16("Test"), 5, {}));
  if (v.fileVersionText) {
    Bytes text = Utf16(*v.fileVersionText);
    strings.push_back(Block("FileVersion", 1, text, static_cast<uint16_t>(text.size() / 2), {}));
  }
  Bytes table = Block("040904B0", 1, {}, 0, strings);
  Bytes stringInfo = Block("StringFileInfo", 1, {}, 0, {table});
  // Language 0x0409 and code page 0x04B0, the same pair as in the table's key. This value is
  // binary, so its length of 4 is in bytes.
  Bytes translation = Block("Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4, {});
  Bytes varInfo = Block("VarFileInfo", 1, {}, 0, {translation});
  return Block("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()),
               {stringInfo, varInfo});
}

inline std::vector<uint8_t> TinyPe::Executable(const TinyPeVersion& v) {
  const Bytes info = VersionInfo(v);
  const uint16_t optionalSize = v.pe32Plus ? 240 : 224;
  // 24 is the PE signature of 4 bytes plus the file header of 20. For PE32+ the table starts at 64
  // + 24 + 240 = 0x148 and its one 40-byte entry ends at 0x170, below the resource data at 0x200.
  const size_t sectionTable = 0x40 + 24 + optionalSize;
  // The two differ, so a reader must translate addresses through the section table: 0x1058 in
  // memory is 0x258 in the file.
  const uint32_t rva = 0x1000, raw = 0x200;
  Bytes resource(0x58, 0);
  Put16(resource, 0x0E, 1);   // root: one id entry
  Put32(resource, 0x10, 16);  // RT_VERSION
  // The high bit marks an offset to another directory. 0x18 is the 16-byte directory header plus
  // its one 8-byte entry.
  Put32(resource, 0x14, 0x80000000u | 0x18);
  Put16(resource, 0x18 + 0x0E, 1);  // names
  Put32(resource, 0x28, 1);
  Put32(resource, 0x2C, 0x80000000u | 0x30);
  Put16(resource, 0x30 + 0x0E, 1);  // languages
  Put32(resource, 0x40, 0x0409);
  Put32(resource, 0x44, 0x48);  // -> data entry
  // Unlike the offsets above, this is an address in the loaded image and not relative to the
  // resource section.
  Put32(resource, 0x48, rva + 0x58);
  Put32(resource, 0x4C, static_cast<uint32_t>(info.size()));
  resource.insert(resource.end(), info.begin(), info.end());

  Bytes file(raw, 0);
  file[0] = 'M';
  file[1] = 'Z';
  Put32(file, 0x3C, 0x40);
  Put32(file, 0x40, 0x00004550u);
  Put16(file, 0x44, v.pe32Plus ? 0x8664 : 0x014C);
  Put16(file, 0x46, 1);
  Put16(file, 0x54, optionalSize);
  const size_t opt = 0x58;
  Put16(file, opt, v.pe32Plus ? 0x20B : 0x10B);
  const size_t count = opt + (v.pe32Plus ? 108 : 92);
  Put32(file, count, 16);
  // Directory entries take 8 bytes each after the 4-byte count, and the resource table has index
  // 2.
  Put32(file, count + 4 + 2 * 8, rva);
  Put32(file, count + 4 + 2 * 8 + 4, static_cast<uint32_t>(resource.size()));
  std::copy_n(".rsrc", 5, file.begin() + static_cast<long>(sectionTable));
  Put32(file, sectionTable + 8, static_cast<uint32_t>(resource.size()));
  Put32(file, sectionTable + 12, rva);
  Put32(file, sectionTable + 16, static_cast<uint32_t>(resource.size()));
  Put32(file, sectionTable + 20, raw);
  // The header buffer is exactly `raw` bytes long, so appending puts the section where its entry
  // says it is.
  file.insert(file.end(), resource.begin(), resource.end());
  return file;
}

}  // namespace tarko::test
