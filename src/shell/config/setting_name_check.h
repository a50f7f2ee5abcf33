// Words for misspelt settings. An option or key the agent does not know is still ignored, but
// the operator is told which one, so a typo does not surface later as some other failure.
#pragma once

#include <string>
#include <vector>

#include "shell/config/ini_section_reader.h"

namespace tarko::shell {

// One warning per NAME=VALUE argument whose name is none of the agent's options (a case-sensitive
// option written in other letters included). Values are never repeated: one may be a password.
std::vector<std::string> UnknownOptionWarnings(const std::vector<std::string>& arguments);

// Warnings for keys of the SECURITY section that look like a misspelling of a key the agent
// reads. The hospital program keeps keys of its own in the same file, so other unknown keys,
// and every other section, pass without a word. A file whose SECURITY section holds no key at
// all is named too: every value then takes its default.
std::vector<std::string> MisspeltKeyWarnings(const std::string& path, const IniSection& security);

// Edits (insert, delete, replace, swap of neighbours) between `a` and `b`, ASCII letter case
// ignored.
size_t SpellingDistance(const std::string& a, const std::string& b);

}  // namespace tarko::shell
