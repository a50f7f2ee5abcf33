// Counts as the status lines show them.
#pragma once

#include <string>

namespace tarko {

// The number in `text` rendered with "," thousands grouping and no decimals ("1,234"); values of
// ten or more integer digits, which a 10-digit precision cannot show, come out in general form
// with 10 significant digits ("1.23456789E10"). Returns "" when text is not a number. Blanks
// around the number are allowed; "." is the decimal separator.
std::string FormatNumberText(const std::string& text);

}  // namespace tarko
