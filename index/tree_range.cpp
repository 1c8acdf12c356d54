/*
 * Writes and reads the description file of a range of trees, and parses the first:last text that
 * asks for such a range. Writer and reader walk the same table of keys and fields, so they agree
 * on the lines and their order.
 */
#include "index/tree_range.h"

#include <optional>
#include <ostream>
#include <sstream>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/quoted_input.h"
#include "index/index_metadata.h"

namespace forest {

namespace {

// Ties a key to the field it stands for. The key is written to the file exactly as spelled here,
// so changing its text changes the file format.
struct Line {
  const char* key;
  int TreeRangeDescription::*field;
};

// The lines of the description, in file order.
constexpr Line kLines[] = {
    {"First_tree:", &TreeRangeDescription::firstTree},
    {"Last_tree:", &TreeRangeDescription::lastTree},
    {"Number_of_Instances:", &TreeRangeDescription::instances},
    {"Number_of_features:", &TreeRangeDescription::features},
    {"Number_of_blocks_total:", &TreeRangeDescription::blocks},
    {"Tree_size:", &TreeRangeDescription::treeSize},
    {"Tree_level_width(instanes_per_block):", &TreeRangeDescription::treeWidth},
    {"Data_file_instances:", &TreeRangeDescription::dataInstances},
};

}  // namespace

Status writeTreeRangeDescription(const std::string& dir, const TreeRangeDescription& description) {
  return writeFileAtomically(joinPath(dir, kTreeRangeFile), [&](std::ostream& out) {
    for (const Line& line : kLines) out << line.key << ' ' << description.*line.field << '\n';
    return true;
  });
}

Status readTreeRangeDescription(const std::string& dir, TreeRangeDescription* out) {
  const std::string path = joinPath(dir, kTreeRangeFile);
  std::string text;
  Status read = readMetadataText(path, "tree range file", &text);
  if (!read.isOk()) return read;
  std::istringstream in(text);
  // Filled apart from *out, which therefore stays as it was when a line is malformed or the range
  // is reversed.
  TreeRangeDescription description;
  int lineNumber = 0;
  for (const Line& line : kLines) {
    // The number is raised before each call, so the first line counts as 1.
    Status status = readKeyedCount(in, path, ++lineNumber, line.key, &(description.*line.field));
    if (!status.isOk()) return status;
  }
  if (description.lastTree < description.firstTree) {
    return Status::error(path + ": last tree " + std::to_string(description.lastTree) +
                         " comes before first tree " + std::to_string(description.firstTree));
  }
  *out = description;
  return Status::ok();
}

Status parseTreeRange(const std::string& variable, const std::string& text, TreeRange* out) {
  // "3:7" gives 3 and 7, and "5:5" is a range of one tree. Without a colon both numbers stay
  // unset, which the check below refuses like "7:3".
  const std::size_t colon = text.find(':');
  std::optional<int> first;
  std::optional<int> last;
  if (colon != std::string::npos) {
    first = parseWholeNumber(text.substr(0, colon));
    last = parseWholeNumber(text.substr(colon + 1));
  }
  // Presence is tested first because the comparisons read both values.
  if (!first || !last || *first < 0 || *last < *first) {
    return Status::error(variable +
                         " must be first:last, tree numbers from 0 with first <= last, not " +
                         quoteInput(text));
  }
  *out = {*first, *last};
  return Status::ok();
}

}  // namespace forest
