// MD5 of a file's bytes.
#pragma once

#include <string>

namespace tarko {

// 32 upper-case hexadecimal digits; throws std::runtime_error when the file cannot be opened.
std::string GetFileMD5(const std::string& fileName);

}  // namespace tarko
