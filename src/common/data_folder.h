// The data folder of a worker: documents folder + "/Tarko/" + the executable's file name.
#pragma once

#include <string>

namespace tarko {

// Creates both levels when missing. Errors are ignored: the text is then as far as it got (empty
// when there is no documents folder).
std::string ApplicationDataFolder();
std::string ApplicationDataFolder(const std::string& documentsFolder,
                                  const std::string& executableFileName);

}  // namespace tarko
