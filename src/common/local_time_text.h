// Local times as the status lines and the thread log file names show them.
#pragma once

#include <chrono>
#include <string>

namespace tarko {

// "yyyy-mm-dd hh<sep>nn<sep>ss.zzz" in the machine's time zone: ':' for the status lines, '.'
// where the text becomes part of a file name.
std::string LocalTimeText(std::chrono::system_clock::time_point when, char timeSeparator);

}  // namespace tarko
