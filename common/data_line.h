#pragma once

#include <cstddef>
#include <string>

#include "common/sparse_vector.h"

namespace forest {

// Parsing of one line of a data file ("label index:value ..."), shared by every program that reads
// data files. Knows nothing of files: the caller adds the file name and line number to the reason.

// Whether the line is a comment line (its first character is '#'); such lines are no instance.
inline bool isCommentLine(const char* begin, const char* end) {
  return begin != end && *begin == '#';
}

// Whether a line must begin with its label. kOptional is for scoring a file without labels: a line
// may then start with its first feature, or carry "?" as its label; either way its label reads as
// 0.
enum class LabelRule { kRequired, kOptional };

// Parses an instance line [begin, end) (no newline; a trailing '\r' is tolerated). Everything from
// the first '#' is dropped. An empty line is label 0 without features. Features out of ascending
// order are sorted. Returns false with *reason set when the line breaks the format: a label that
// is not an integer, a token that is not index:value, a value that is not a finite number, an
// index that does not fit, a repeated index, or values whose squared norm (the sum of their
// squares) is not finite.
// Indices above 2147483646 are rejected (the dimension is a signed 32-bit count). The features are
// stored at their exact size plus room for spare more pairs.
bool parseDataLine(const char* begin, const char* end, int* label, simple_sparse_vector* features,
                   std::string* reason, std::size_t spare = 0,
                   LabelRule labelRule = LabelRule::kRequired);

}  // namespace forest
