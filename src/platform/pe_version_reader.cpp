/*
 * Extracts the version resource from a Windows executable by reading the file's own structures,
 * with no call to a Windows API. ReadPeVersionResource goes from the headers to the section
 * holding the resources, follows the directory levels to the version data and passes those bytes
 * to ParseVersionInfo, which reads them as a tree of nested blocks. The helpers throw Malformed
 * when a structure does not fit, and the two public functions turn that into nullopt.
 */
#include "platform/pe_version_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace tarko::platform {
namespace {

struct Malformed {};

// Little-endian read. The bound is tested by subtraction after at is known to be within the span,
// so at + 2 is never computed and cannot wrap.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
  if (at > b.size() || b.size() - at < 2) throw Malformed{};
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
size_t Align4(size_t v) {
  return (v + 3) & ~size_t{3};
}

// Ends at the first zero unit or the end of the bytes; an odd last byte is ignored.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = U16(bytes, i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = U16(bytes, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
        // step of i then passes over the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One block of the version tree; offsets are relative to the start of the resource, which is
// what the 4-byte alignment refers to.
struct Block {
  std::string key;
  uint16_t type = 0;
  std::span<const uint8_t> value;
  size_t childrenBegin = 0;
  size_t end = 0;
};

// A block is three 16-bit fields (length, value length, type), a zero-terminated UTF-16 key, the
// value and the children, the last two aligned to 4. For a root at 0 with the key
// "VS_VERSION_INFO", the key ends at 36, the value starts at 40, and a 52-byte value puts the
// children at 92.
Block ReadBlock(std::span<const uint8_t> res, size_t at, size_t limit) {
  Block block;
  uint16_t length = U16(res, at);
  uint16_t valueLength = U16(res, at + 2);
  block.type = U16(res, at + 4);
  // limit is the parent's end, so a child cannot reach beyond its parent. The minimum of 6 also
  // guarantees that ForEachChild moves forward.
  if (length < 6 || at + length > limit) throw Malformed{};
  block.end = at + length;
  size_t keyEnd = at + 6;
  while (keyEnd + 1 < block.end && U16(res, keyEnd) != 0) keyEnd += 2;
  block.key = Utf16ToUtf8(res.subspan(at + 6, keyEnd - (at + 6)));
  size_t valueAt = std::min(Align4(keyEnd + 2), block.end);
  // Type 1 marks text, whose length counts 16-bit units instead of bytes; the next line cuts a
  // value that claims more than its block holds.
  size_t valueBytes = block.type == 1 ? size_t{valueLength} * 2 : valueLength;
  valueBytes = std::min(valueBytes, block.end - valueAt);
  block.value = res.subspan(valueAt, valueBytes);
  block.childrenBegin = std::min(Align4(valueAt + valueBytes), block.end);
  return block;
}

template <typename Visit>
void ForEachChild(std::span<const uint8_t> res, const Block& parent, Visit visit) {
  size_t at = parent.childrenBegin;
  // Fewer than 6 bytes cannot hold a block's fixed fields, so such a remainder ends the walk.
  while (at + 6 <= parent.end) {
    Block child = ReadBlock(res, at, parent.end);
    visit(child);
    at = Align4(child.end);
  }
}

// A value that is too short or lacks the signature means no fixed version, not a malformed
// resource; the text may still be found.
std::optional<std::array<uint16_t, 4>> FixedVersion(std::span<const uint8_t> value) {
  if (value.size() < 52 || U32(value, 0) != 0xFEEF04BDu) return std::nullopt;
  // Each word packs two numbers, high half first: ms 0x000A0002 gives 10 and 2.
  uint32_t ms = U32(value, 8), ls = U32(value, 12);
  return std::array<uint16_t, 4>{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms),
                                 static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls)};
}

VersionResource ParseTree(std::span<const uint8_t> res) {
  Block root = ReadBlock(res, 0, res.size());
  if (root.key != "VS_VERSION_INFO") throw Malformed{};
  VersionResource result;
  result.fixedVersion = FixedVersion(root.value);
  std::map<std::string, std::string> fileVersionByTable;  // table key (lower case) -> text
  std::string firstTable, translation;
  ForEachChild(res, root, [&](const Block& info) {
    if (info.key == "StringFileInfo") {
      ForEachChild(res, info, [&](const Block& table) {
        std::string key = Lower(table.key);
        if (firstTable.empty()) firstTable = key;
        ForEachChild(res, table, [&](const Block& entry) {
          // The first FileVersion of a table wins over later ones with the same table key.
          if (entry.key == "FileVersion" && !fileVersionByTable.count(key))
            fileVersionByTable[key] = Utf16ToUtf8(entry.value);
        });
      });
    } else if (info.key == "VarFileInfo") {
      ForEachChild(res, info, [&](const Block& var) {
        if (var.key == "Translation" && var.value.size() >= 4 && translation.empty()) {
          // Room for eight hex digits and the terminator. The values 0x0409 and 0x04B0 give
          // "040904b0", the form of the lower-cased table keys.
          char text[9];
          std::snprintf(text, sizeof text, "%04x%04x", U16(var.value, 0), U16(var.value, 2));
          translation = text;
        }
      });
    }
  });
  // Looked up only after the whole walk, since VarFileInfo may come before or after the string
  // tables. The table named by the translation is preferred, then the first table in the file.
  auto found = fileVersionByTable.find(translation);
  if (found == fileVersionByTable.end()) found = fileVersionByTable.find(firstTable);
  if (found != fileVersionByTable.end()) result.fileVersionText = found->second;
  return result;
}

class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) throw Malformed{};
    in_.seekg(0, std::ios::end);
    size_ = static_cast<uint64_t>(in_.tellg());
  }
  std::vector<uint8_t> Read(uint64_t offset, uint64_t length) {
    constexpr uint64_t kMaxPiece = 256u << 20;
    // Tested before the buffer is allocated, so a false length in a header cannot ask for more
    // than 256 MiB or for bytes beyond the file's end. Subtracting from size_ avoids an overflow
    // of offset + length.
    if (length > kMaxPiece || offset > size_ || size_ - offset < length) throw Malformed{};
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    if (!in_) throw Malformed{};
    return bytes;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

// The resource section's raw bytes, and the RVA they start at.
struct ResourceSection {
  std::vector<uint8_t> bytes;
  uint32_t virtualAddress = 0;
  uint32_t rootOffset = 0;  // the resource directory's offset inside bytes
};

ResourceSection LoadResourceSection(FileBytes& file) {
  auto dos = file.Read(0, 64);
  if (dos[0] != 'M' || dos[1] != 'Z') throw Malformed{};
  uint32_t peAt = U32(dos, 0x3C);
  auto coff = file.Read(peAt, 24);
  if (U32(coff, 0) != 0x00004550u) throw Malformed{};
  uint16_t sectionCount = U16(coff, 6);
  uint16_t optionalSize = U16(coff, 20);
  auto optional = file.Read(uint64_t{peAt} + 24, optionalSize);
  uint16_t magic = U16(optional, 0);
  if (magic != 0x10B && magic != 0x20B) throw Malformed{};
  // The directory count sits at a different place in 32-bit (0x10B) and 64-bit (0x20B) headers.
  // Entries of 8 bytes follow it, and the resource entry has index 2, so the count must exceed 2;
  // in a 32-bit header its RVA is at 92 + 4 + 16 = 112.
  size_t countAt = magic == 0x10B ? 92 : 108;
  if (U32(optional, countAt) <= 2) throw Malformed{};
  uint32_t resourceRva = U32(optional, countAt + 4 + 2 * 8);
  if (resourceRva == 0) throw Malformed{};
  auto table = file.Read(uint64_t{peAt} + 24 + optionalSize, uint64_t{sectionCount} * 40);
  for (size_t i = 0; i < sectionCount; ++i) {
    // The fields are filled in the order of Section, not of the file, where the virtual size (8)
    // precedes the virtual address (12).
    Section s{U32(table, i * 40 + 12), U32(table, i * 40 + 8), U32(table, i * 40 + 16),
              U32(table, i * 40 + 20)};
    // The size in memory and the size on disk can differ either way, so the larger one decides
    // whether the RVA belongs here.
    uint32_t span = std::max(s.virtualSize, s.rawSize);
    if (resourceRva < s.virtualAddress || resourceRva - s.virtualAddress >= span) continue;
    return {file.Read(s.rawOffset, s.rawSize), s.virtualAddress, resourceRva - s.virtualAddress};
  }
  throw Malformed{};
}

// Entry of a resource directory: the first one with `id` (any when id is 0), as (is directory,
// offset inside the section).
std::pair<bool, uint32_t> FindEntry(std::span<const uint8_t> sec, uint32_t dir, uint32_t id) {
  uint16_t named = U16(sec, dir + 12), ids = U16(sec, dir + 14);
  for (uint32_t i = 0; i < uint32_t{named} + ids; ++i) {
    size_t at = dir + 16 + i * 8;
    uint32_t name = U32(sec, at), target = U32(sec, at + 4);
    // Named entries precede those with ids, so a search by id passes over the first `named` ones.
    if (id != 0 && (i < named || name != id)) continue;
    // The top bit tells a subdirectory from a data entry: 0x80000018 gives (true, 0x18).
    return {(target & 0x80000000u) != 0, target & 0x7FFFFFFFu};
  }
  throw Malformed{};
}

std::span<const uint8_t> FindVersionData(const ResourceSection& section) {
  std::span<const uint8_t> sec(section.bytes);
  // Three levels lead to the data: type 16 (version), then the first name, then the first
  // language. The first two must be directories and the last a data entry.
  auto [typeIsDir, typeDir] = FindEntry(sec, section.rootOffset, 16);
  if (!typeIsDir) throw Malformed{};
  auto [nameIsDir, nameDir] = FindEntry(sec, typeDir, 0);
  if (!nameIsDir) throw Malformed{};
  auto [langIsDir, dataEntry] = FindEntry(sec, nameDir, 0);
  if (langIsDir) throw Malformed{};
  uint32_t dataRva = U32(sec, dataEntry), dataSize = U32(sec, dataEntry + 4);
  // The data entry holds an RVA, not a section offset; without this test the unsigned subtraction
  // below would wrap.
  if (dataRva < section.virtualAddress) throw Malformed{};
  uint64_t at = dataRva - section.virtualAddress;
  if (at > sec.size() || sec.size() - at < dataSize) throw Malformed{};
  return sec.subspan(static_cast<size_t>(at), dataSize);
}

}  // namespace

std::optional<VersionResource> ParseVersionInfo(std::span<const uint8_t> bytes) {
  try {
    return ParseTree(bytes);
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

std::optional<VersionResource> ReadPeVersionResource(const std::string& path) {
  try {
    FileBytes file(path);
    // The span from FindVersionData points into section.bytes, so section must live until parsing
    // has ended.
    ResourceSection section = LoadResourceSection(file);
    return ParseVersionInfo(FindVersionData(section));
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace tarko::platform
