#pragma once

#include <string>

namespace forest {

// Text form of a double that reads back to the same double: the default stream form (six
// significant digits, "%g") when that is exact, else the shortest round-trip form. So 0.5, 1e-07
// and 123457 come out as the default format writes them, and no value is ever rounded.
std::string formatDouble(double value);
// The same, appended to out (no temporary string; for writers of large files).
void appendDouble(std::string& out, double value);

}  // namespace forest
