// Removal of files by mask, as the self-update cleans its data folder.
#pragma once

#include <string>

namespace tarko {

// Deletes the files in `folder` whose names match `mask` ("*" any run, "?" one character, ASCII
// letter case ignored; "*.*" matches every name). With `recursive`, empties every subfolder the
// same way and removes it when it ends up empty. Links are removed, never followed. Files that
// stay are not reported.
void DeleteFilesInFolder(const std::string& folder, const std::string& mask, bool recursive);

bool MatchesFileMask(const std::string& name, const std::string& mask);

}  // namespace tarko
