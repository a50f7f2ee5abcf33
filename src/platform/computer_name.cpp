/*
 * Shapes the system's host name into the reported form.
 */
#include "platform/computer_name.h"

namespace tarko::platform {

std::string NormalizeComputerName(const std::string& hostName) {
  // Without a dot, find gives npos and the whole name stays; "web01.example.org" ends as "WEB01".
  std::string name = hostName.substr(0, hostName.find('.'));
  if (name.size() > 15) name.resize(15);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::string GetLocalComputerName() {
  return NormalizeComputerName(NativeHostName());
}

}  // namespace tarko::platform
