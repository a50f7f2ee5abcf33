// Texts of the window's value labels.
#pragma once

#include <QString>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace tarko::window {

// "Data In" / "Data Out": the total in kilobytes in the locale's currency format with two
// decimals (its currency symbol and digit grouping), then " K": 1536 bytes in en_US give
// "$1.50 K". The first form uses the process's monetary locale, as the engine's lines do.
QString TrafficLabelText(int64_t totalBytes);
QString TrafficLabelText(int64_t totalBytes, const std::locale& locale);

// "Current table": the names joined with commas; a name holding a blank, a control character, a
// comma or a double quote is quoted, its double quotes doubled.
QString CommaText(const std::vector<std::string>& names);

}  // namespace tarko::window
