// Small text helpers the workers share.
#pragma once

#include <string>

namespace tarko {

// Field n (from 1) of the ":"-separated fields of `text`; " " when text is empty, n is 0 or
// over 10, n is not less than the text's length, or the text has fewer than n - 1 colons. One
// leading ":" is dropped first; the text is cut into at most ten fields (the tenth keeps the rest).
std::string ExtractColonField(const std::string& text, int n);

// "0" put in front until the text has at least `width` characters.
std::string PadLeftWithZeros(const std::string& text, int width);

// Every occurrence of `from` replaced by `to`, left to right, case-sensitive; inserted text is
// not searched again. An empty `from` leaves the text unchanged.
std::string ReplaceText(const std::string& text, const std::string& from, const std::string& to);

}  // namespace tarko
