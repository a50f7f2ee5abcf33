// Extraction of a ZIP release into the data folder.
#pragma once

#include <string>

namespace tarko::update {

// Extracts every file entry of `archive` below `folder`, replacing files of the same name. An
// entry whose name would leave the folder (absolute, or with a ".." part) is refused. Throws
// std::runtime_error when the archive cannot be opened or an entry cannot be written; what was
// extracted before stays.
void ExtractZipArchive(const std::string& archive, const std::string& folder);

}  // namespace tarko::update
