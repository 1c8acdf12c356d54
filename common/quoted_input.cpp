#include "common/quoted_input.h"

namespace forest {

namespace {

constexpr std::string_view kCutMark = "...";

void appendEscaped(unsigned char c, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append({'\\', 'x', kHex[c >> 4], kHex[c & 0xf]});
}

// Appends the text byte c takes between the quotes.
void appendShown(unsigned char c, std::string* out) {
  if (c >= 0x20 && c < 0x7f && c != '\\') {
    out->push_back(static_cast<char>(c));
    return;
  }
  appendEscaped(c, out);
}

}  // namespace

std::string quoteInput(std::string_view text) {
  std::string shown = "\"";
  // Where the text is cut should it not fit: after the last whole escape that leaves room for
  // the mark.
  std::size_t cutAt = std::string::npos;
  for (char c : text) {
    const std::size_t before = shown.size();
    appendShown(static_cast<unsigned char>(c), &shown);
    const std::size_t length = shown.size() - 1;
    if (cutAt == std::string::npos && length > kQuotedInputLength - kCutMark.size()) cutAt = before;
    if (length > kQuotedInputLength) {
      shown.resize(cutAt);
      shown += kCutMark;
      break;
    }
  }
  return shown + "\"";
}

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      appendEscaped(byte, &shown);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace forest
