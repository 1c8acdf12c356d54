#pragma once

#include <string>

// s followed by the decimal form of n ("node" + 12 is "node12"); any int fits.
inline std::string operator+(const std::string& s, const int& n) { return s + std::to_string(n); }
