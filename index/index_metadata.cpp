/*
 * Reads and writes the small text files that hold the counts of an index and of its trees. Both
 * struct readers load a file whole through readMetadataText, then take its lines from one stream
 * with readKeyedCount, so those calls must follow the order in which the writers print the lines.
 * The first failure ends the parsing and is returned. The writers pass a callback to
 * writeFileAtomically, and the keys they print must match, character for character, the ones the
 * readers ask for.
 */
#include "index/index_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <sstream>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/quoted_input.h"

namespace forest {

// *text is meaningful only when the result is ok: a failed open leaves it as it was, and a failed
// read leaves it partly filled. An empty file is accepted here; the missing line is reported by
// readKeyedCount.
Status readMetadataText(const std::string& path, const std::string& what, std::string* text) {
  constexpr off_t kLargestMetadata = 64 * 1024;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::error("cannot open " + what + " " + path);
  struct stat info {};
  Status status = Status::ok();
  // Type and size are taken from the open descriptor, not from the path, so they describe the very
  // file that is read below even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    status = Status::error(what + " " + path + " is not a regular file");
  else if (info.st_size > kLargestMetadata)
    status = Status::error(what + " " + path + " holds " + std::to_string(info.st_size) +
                           " bytes, more than metadata takes");
  // After a failed check the size is 0 and the status not ok, so the loop is skipped and control
  // still reaches close.
  text->assign(static_cast<std::size_t>(status.isOk() ? info.st_size : 0), '\0');
  // A read may return less than asked: of 90 bytes, a first read of 60 leaves done at 60 and the
  // next asks for 30 at that offset.
  for (std::size_t done = 0; status.isOk() && done < text->size();) {
    const ssize_t got = read(fd, &(*text)[done], text->size() - done);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 means the file became shorter after fstat. End of file sets no errno, so EIO
    // stands in for it.
    if (got <= 0) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, leaving the loop
      status = Status::error("cannot read " + what + " " + path + ": " +
                             systemErrorText(got < 0 ? errno : EIO));
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  return status;
}

// lineNumber only labels messages; the line read is wherever the stream stands. *value is written
// only on success.
Status readKeyedCount(std::istream& in, const std::string& path, int lineNumber,
                      const std::string& key, int* value) {
  std::string line;
  const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
  if (!std::getline(in, line)) return Status::error(where + "missing line \"" + key + " <count>\"");
  std::istringstream fields(line);
  std::string word;
  std::string number;
  std::string extra;
  // Fields split at white space, so key must be a single word without blanks. "Number_of_trees:
  // 50" gives the word "Number_of_trees:" and the number "50"; a third field makes the line an
  // error.
  fields >> word >> number;
  const std::optional<int> count = parseWholeNumber(number);
  if (word != key || fields >> extra || !count || *count < 0)
    return Status::error(where + "expected \"" + key + " <count>\", found " + quoteInput(line));
  *value = *count;
  return Status::ok();
}

Status readIndexMetadata(const std::string& indexDir, IndexMetadata* out) {
  const std::string path = joinPath(indexDir, "metainfo.txt");
  std::string text;
  Status status = readMetadataText(path, "index metadata file", &text);
  if (!status.isOk()) return status;
  std::istringstream in(text);
  IndexMetadata metadata;
  status = readKeyedCount(in, path, 1, "Number_of_Instances:", &metadata.instanceCount);
  if (status.isOk())
    status = readKeyedCount(in, path, 2, "Number_of_features:", &metadata.featureCount);
  if (status.isOk()) status = readKeyedCount(in, path, 3, "Number_of_trees:", &metadata.treeCount);
  // Copied only after all three counts were read, so a failure leaves *out untouched.
  if (status.isOk()) *out = metadata;
  return status;
}

Status writeIndexMetadata(const std::string& indexDir, const IndexMetadata& metadata,
                          int blockTotal) {
  return writeFileAtomically(joinPath(indexDir, "metainfo.txt"), [&](std::ostream& out) {
    out << "Number_of_Instances: " << metadata.instanceCount << '\n'
        << "Number_of_features: " << metadata.featureCount << '\n'
        << "Number_of_trees: " << metadata.treeCount << '\n'
        << "Number_of_blocks_total: " << blockTotal << '\n'
        << "Duplicate_times: 1";
    return true;
  });
}

std::string treeDirectory(const std::string& indexDir, int k) {
  return joinPath(indexDir, "tree" + std::to_string(k));
}

Status readTreeMetadata(const std::string& treeDir, TreeMetadata* out) {
  const std::string path = joinPath(treeDir, "metainfo.txt");
  std::string text;
  Status status = readMetadataText(path, "tree metadata file", &text);
  if (!status.isOk()) return status;
  std::istringstream in(text);
  TreeMetadata metadata;
  status = readKeyedCount(in, path, 1, "Tree_level_width(instanes_per_block):", &metadata.width);
  if (status.isOk())
    status = readKeyedCount(in, path, 2, "Number_of_Instances:", &metadata.instanceCount);
  if (status.isOk())
    status = readKeyedCount(in, path, 3, "Number_of_blocks:", &metadata.blockCount);
  std::string line;
  // A file that ends after its third line has no more to read here and keeps the default layout,
  // kFiles. A blank fourth line does count as a line and is refused.
  if (status.isOk() && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    std::string layout;
    std::string extra;
    fields >> key >> layout;
    if (key == kBlockLayoutKey && layout == "packed" && !(fields >> extra))
      metadata.layout = BlockLayout::kPacked;
    else if (!(key == kBlockLayoutKey && layout == "files" && !(fields >> extra)))
      status = Status::error(path + ":4: expected \"" + std::string(kBlockLayoutKey) +
                             " packed\" or \"" + kBlockLayoutKey + " files\", found " +
                             quoteInput(line));
    else if (std::getline(in, line))
      status = Status::error(path + ":5: unexpected line " + quoteInput(line));
  }
  if (status.isOk()) *out = metadata;
  return status;
}

Status writeTreeMetadata(const std::string& treeDir, const TreeMetadata& metadata) {
  return writeFileAtomically(joinPath(treeDir, "metainfo.txt"), [&](std::ostream& out) {
    out << "Tree_level_width(instanes_per_block): " << metadata.width << '\n'
        << "Number_of_Instances: " << metadata.instanceCount << '\n'
        << "Number_of_blocks: " << metadata.blockCount << '\n';
    // Leaving the line out is enough for kFiles because readTreeMetadata falls back on the default
    // of TreeMetadata; changing that default would change how such trees are read.
    if (metadata.layout == BlockLayout::kPacked) out << kBlockLayoutKey << " packed\n";
    return true;
  });
}

}  // namespace forest
