#pragma once

#include <string>
#include <string_view>

namespace forest {

// Input text as a message quotes it: in double quotes, every byte outside printable ASCII (control
// bytes, DEL, bytes of 0x80 and above) and the backslash written as \xHH, and cut to at most
// kQuotedInputLength characters between the quotes, the cut marked by "...". A crafted file then
// cannot drive the user's terminal, and a line of megabytes does not flood it.
constexpr std::size_t kQuotedInputLength = 60;
std::string quoteInput(std::string_view text);

// A message as a terminal may show it: its control bytes (a newline too) and DEL written as \xHH,
// every other byte as it is. Messages echo paths, which may hold any byte but NUL.
std::string escapeControlBytes(std::string_view text);

}  // namespace forest
