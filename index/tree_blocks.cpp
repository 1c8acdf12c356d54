/*
 * Reads the block records of one tree, from a file per block or from one packed file. A packed
 * read opens the file and parses its table on first use, turns the node's path into a block number
 * by walking the table from the root, and then fetches the record by offset, directly or through a
 * read-ahead window. Reads change the descriptors, the window and the counters without a lock, so
 * calls on one object must not overlap.
 */
#include "index/tree_blocks.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/file_util.h"
#include "index/block.h"

namespace forest {

namespace {

// The read-ahead of a sequential pass over a packed file.
constexpr std::size_t kWindowBytes = std::size_t(128) << 10;

// Every packed tree keeps its file open for the run, so an index of more trees than the soft limit
// on descriptors (often 1024) needs the limit raised, as far as the hard limit allows. Whether it
// was raised.
bool raiseDescriptorLimit() {
  struct rlimit limit {};
  // At the hard limit already there is nothing to raise, and the false tells the caller that
  // another open would fail the same way.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

TreeBlocks::TreeBlocks(std::string treeDir, const TreeMetadata& metadata)
    : treeDir_(std::move(treeDir)),
      rootPath_(joinPath(treeDir_, "r")),
      layout_(metadata.layout),
      expectedBlocks_(metadata.blockCount),
      packedPath_(joinPath(treeDir_, kPackedBlockFile)) {}

TreeBlocks::~TreeBlocks() {
  if (fd_ >= 0) close(fd_);
  if (directoryFd_ >= 0) close(directoryFd_);
}

int TreeBlocks::directory() {
  if (!directoryOpened_) {
    // Without a descriptor (none left, say) the files are opened by their whole paths.
    directoryOpened_ = true;
    directoryFd_ = open(treeDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd_ < 0) directoryFd_ = AT_FDCWD;
  }
  return directoryFd_;
}

std::string TreeBlocks::nameOf(const std::string& path) const {
  if (layout_ == BlockLayout::kFiles) return path;
  // Cuts the tree directory and its slash off the path, so treeDir/r_2 is named as node r_2; a
  // path from elsewhere is kept whole.
  const std::string node = path.compare(0, treeDir_.size() + 1, treeDir_ + "/") == 0
                               ? path.substr(treeDir_.size() + 1)
                               : path;
  return packedPath_ + " (node " + node + ")";
}

Status TreeBlocks::readAt(uint64_t offset, std::size_t length, char* out, const std::string& what) {
  std::size_t done = 0;
  while (done < length) {
    // pread may return fewer bytes than asked, so the loop goes on from what is done; an
    // interrupted call is repeated, and 0 means the file ended early.
    const ssize_t got = pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return Status::error("cannot read packed block file " + what + ": " + std::strerror(errno));
    if (got == 0) return Status::error("truncated packed block file " + what);
    done += static_cast<std::size_t>(got);
  }
  return Status::ok();
}

Status TreeBlocks::openPacked() {
  // Set before anything can fail, so that read calls this once and keeps its status, good or bad.
  opened_ = true;
  ++opens_;
  fd_ = open(packedPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // EMFILE is this process's own descriptor limit, the one failure that raising the limit can
  // cure, so only then is the open tried again.
  if (fd_ < 0 && errno == EMFILE && raiseDescriptorLimit())
    fd_ = open(packedPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    return Status::error("cannot open packed block file " + packedPath_ + ": " +
                         std::strerror(errno));
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
    return Status::error("packed block file " + packedPath_ + " is not a regular file");
  fileSize_ = static_cast<uint64_t>(info.st_size);
  std::string table(kPackedHeaderBytes, '\0');
  if (fileSize_ < kPackedHeaderBytes)
    return Status::error("truncated packed block file " + packedPath_);
  // The header comes first because the size of the whole table is worked out from it; the resize
  // below keeps these bytes and the second read appends the rest behind them.
  Status status = readAt(0, kPackedHeaderBytes, &table[0], packedPath_);
  std::size_t tableBytes = 0;
  if (status.isOk())
    status = PackedTable::tableBytes(packedPath_, table.data(), fileSize_, &tableBytes);
  if (!status.isOk()) return status;
  table.resize(tableBytes);
  status = readAt(kPackedHeaderBytes, tableBytes - kPackedHeaderBytes, &table[kPackedHeaderBytes],
                  packedPath_);
  if (status.isOk()) status = table_.parse(packedPath_, table, fileSize_, expectedBlocks_);
  return status;
}

// Follows the slots in the path down from block 0, the root: r gives 0, and r_2_13 gives the child
// in slot 13 of the root's child in slot 2. A negative block ends the walk.
int TreeBlocks::blockOf(const std::string& path) const {
  if (path.compare(0, rootPath_.size(), rootPath_) != 0) return -1;
  int block = 0;
  for (std::size_t at = rootPath_.size(); at < path.size() && block >= 0;) {
    if (path[at] != '_') return -1;
    std::size_t end = at + 1;
    int slot = 0;
    // At most nine digits are taken, so slot stays within int; a tenth is then met where an
    // underscore must stand, and the path is refused.
    for (; end < path.size() && path[end] >= '0' && path[end] <= '9' && end - at <= 9; ++end)
      slot = slot * 10 + (path[end] - '0');
    if (end == at + 1) return -1;
    block = table_.childOf(block, slot);
    at = end;
  }
  return block;
}

Status TreeBlocks::read(const std::string& path, std::string* bytes, bool sequential) {
  if (layout_ == BlockLayout::kFiles) {
    ++opens_;
    return readBlockFileBytes(path, bytes, directory());
  }
  if (!opened_) openStatus_ = openPacked();
  if (!openStatus_.isOk()) return openStatus_;
  const int block = blockOf(path);
  if (block < 0)
    return Status::error("corrupt packed block file " + packedPath_ + ": it holds no block for " +
                         nameOf(path));
  const uint64_t offset = table_.offsetOf(block);
  const std::size_t length = table_.lengthOf(block);
  if (!sequential) {
    bytes->resize(length);
    return readAt(offset, length, &(*bytes)[0], nameOf(path));
  }
  // The window serves a record only when it holds all of it; an empty window holds none, so the
  // first read of a pass fills it.
  if (offset < windowOffset_ || offset + length > windowOffset_ + window_.size()) {
    windowOffset_ = offset;
    // At least the record, at most what the file has left: a 300 KiB record gets a 300 KiB window,
    // and a 4 KiB record 50 KiB before the end gets 50 KiB.
    window_.resize(static_cast<std::size_t>(
        std::min<uint64_t>(std::max(kWindowBytes, length), fileSize_ - offset)));
    Status status = readAt(offset, window_.size(), &window_[0], nameOf(path));
    if (!status.isOk()) {
      // The window may be partly overwritten, so it is dropped rather than left to serve later
      // reads.
      endPass();
      return status;
    }
  }
  bytes->assign(window_, static_cast<std::size_t>(offset - windowOffset_), length);
  return Status::ok();
}

void TreeBlocks::endPass() {
  // Swapping with an empty string gives up the storage, which clear() would usually keep.
  std::string().swap(window_);
  windowOffset_ = 0;
}

}  // namespace forest
