// Amounts in the locale's currency format (symbol, its place, digit grouping and separators as
// the locale's monetary settings give them), with a fixed number of decimals. The traffic labels
// and the cycle's wait line show their numbers this way.
#pragma once

#include <locale>
#include <string>

namespace tarko {

// `value` rounded to `decimals` places in the currency format of `locale`.
std::string FormatCurrencyText(double value, int decimals, const std::locale& locale);
// The same under the process's monetary locale (the environment's; "C" when it names none).
std::string FormatCurrencyText(double value, int decimals);

}  // namespace tarko
