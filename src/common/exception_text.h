// What a caught exception says, for status lines and the diagnostic log.
#pragma once

#include <exception>
#include <string>

namespace tarko {

// The exception's what(), or `unknown` when it is not a std::exception.
inline std::string ExceptionText(std::exception_ptr error, const char* unknown) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return unknown;
  }
}

}  // namespace tarko
