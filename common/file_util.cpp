#include "common/file_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/descriptor_buffer.h"
#include "common/staging.h"

namespace forest {

namespace fs = std::filesystem;

std::string lastPathComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool isStandardStream(const std::string& path) { return path == "-"; }

bool keepOwnership(int fd, uid_t owner, gid_t group) {
  // Only root gives a file away, and only a member passes it to a group.
  return fchown(fd, owner, group) == 0 || fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

std::string systemErrorText(int error) { return std::strerror(error != 0 ? error : EIO); }

mode_t creationMode(mode_t mode) {
  // The kernel shows the umask in /proc without touching it. Setting it to read it back, the only
  // other way, is a race between threads: one that sets it to 0 while another reads it makes the
  // other "restore" 0 for good, and every file created meanwhile gets the wrong mode.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      return mode & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  // Without /proc: one thread at a time at least.
  static std::mutex settingUmask;
  const std::lock_guard<std::mutex> lock(settingUmask);
  const mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

namespace {

// Links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;
// The longest part of the output's name kept in its temporary name: with ".tmp.<pid>-<host>.XXXXXX"
// after it the temporary name stays below the file-name limit of 255 bytes.
constexpr std::size_t kKeptNameBytes = 200;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The device of /proc, whose links (/proc/self/fd/1, where /dev/stdout leads) name open files
// rather than places in a directory; -1 when /proc is not mounted.
dev_t procDevice() {
  struct stat proc;
  return lstat("/proc/self", &proc) == 0 ? proc.st_dev : static_cast<dev_t>(-1);
}

// "cannot write PATH", with the system's reason when a system call failed (error != 0); a writer
// that gave up on its own has none.
Status writeFailure(const std::string& path, int error) {
  return Status::error("cannot write " + path + (error != 0 ? ": " + systemErrorText(error) : ""));
}

// Runs write() on a stream over fd and flushes it; the errno of a failed write in *error (0 when
// write() gave up on its own).
bool writeThrough(int fd, const std::function<bool(std::ostream&)>& write, int* error) {
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  const bool completed = write(out);
  const bool flushed = out.flush().good();
  *error = buffer.error();
  return completed && flushed && buffer.error() == 0;
}

Status writeStandardOutput(const std::function<bool(std::ostream&)>& write) {
  // Whatever the program printed before goes first.
  std::cout.flush();
  std::fflush(stdout);
  int error = 0;
  if (!writeThrough(STDOUT_FILENO, write, &error)) return writeFailure("standard output", error);
  return Status::ok();
}

Status writeInPlace(const std::string& path, const std::function<bool(std::ostream&)>& write) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return writeFailure(path, errno);
  int error = 0;
  bool written = writeThrough(fd, write, &error);
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return writeFailure(path, error);
  return Status::ok();
}

// Creates a private temporary file for target in directory (target's own directory when empty),
// held by temporary; its descriptor, or -1 with errno set.
int createTemporaryFile(const OutputTarget& target, const std::string& directory,
                        StagingPath* temporary) {
  std::string name = fs::path(target.file).filename().string();
  if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
  std::string nameTemplate =
      joinPath(directory.empty() ? outputDirectory(target) : directory, stagingFileTemplate(name));
  return temporary->createFile(&nameTemplate);
}

// Gives the temporary file the mode, and where allowed the owner and group, its output will have;
// the errno of a failure, 0 on success.
int takeFinalMode(int fd, const OutputTarget& target) {
  if (!target.exists) return fchmod(fd, creationMode(0666)) == 0 ? 0 : errno;
  keepOwnership(fd, target.owner, target.group);
  return fchmod(fd, target.mode) == 0 ? 0 : errno;
}

Status replaceFile(const std::string& path, const OutputTarget& target,
                   const std::function<bool(std::ostream&)>& write,
                   const std::string& temporaryDir) {
  // The temporary file goes when this returns or an exception (an allocation failure in write())
  // unwinds it, unless it has become the output.
  StagingPath temporary;
  const int fd = createTemporaryFile(target, temporaryDir, &temporary);
  if (fd < 0) return Status::error("cannot create " + path + ": " + systemErrorText(errno));
  int error = 0;
  bool written = false;
  try {
    written = writeThrough(fd, write, &error);
  } catch (...) {
    close(fd);
    throw;
  }
  if (written && (error = takeFinalMode(fd, target)) != 0) written = false;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.path().c_str(), target.file.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) return writeFailure(path, error);
  temporary.release();
  return Status::ok();
}

}  // namespace

Status findOutputTarget(const std::string& path, OutputTarget* target) {
  *target = OutputTarget();
  target->file = path;
  if (isStandardStream(path)) {
    target->kind = OutputTarget::Kind::kStandardOutput;
    return Status::ok();
  }
  const dev_t proc = procDevice();
  std::string current = path;
  struct stat status;
  bool throughProc = false;
  for (int links = 0;; ++links) {
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return writeFailure(path, errno);
      // Nothing there yet (a dangling link creates the file it names).
      target->file = current;
      return Status::ok();
    }
    if (!S_ISLNK(status.st_mode)) break;
    if (status.st_dev == proc) {
      // The kernel resolves such a link to an open file, which may be no file of any directory.
      if (stat(path.c_str(), &status) != 0) return writeFailure(path, errno);
      throughProc = true;
      break;
    }
    if (links == kMaxLinks) return writeFailure(path, ELOOP);
    std::error_code error;
    const fs::path link = fs::read_symlink(current, error);
    if (error) return writeFailure(path, error.value());
    current =
        link.is_absolute() ? link.string() : (fs::path(current).parent_path() / link).string();
  }
  if (S_ISDIR(status.st_mode)) return writeFailure(path, EISDIR);
  if (!S_ISREG(status.st_mode) || throughProc) {
    // Written where it is; through standard output itself when that is where it leads, so that
    // the lines the program prints there keep their order with it.
    struct stat standardOutput;
    const bool isStandardOutput =
        fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(status, standardOutput);
    target->kind =
        isStandardOutput ? OutputTarget::Kind::kStandardOutput : OutputTarget::Kind::kInPlace;
    return Status::ok();
  }
  target->file = current;
  target->exists = true;
  target->mode = status.st_mode & 07777;
  target->owner = status.st_uid;
  target->group = status.st_gid;
  return Status::ok();
}

bool writesToStandardOutput(const std::string& path) {
  OutputTarget target;
  return findOutputTarget(path, &target).isOk() &&
         target.kind == OutputTarget::Kind::kStandardOutput;
}

std::string outputDirectory(const OutputTarget& target) {
  if (target.kind != OutputTarget::Kind::kReplaced) return ".";
  const std::string parent = fs::path(target.file).parent_path().string();
  return parent.empty() ? "." : parent;
}

Status writeFileAtomically(const std::string& path,
                           const std::function<bool(std::ostream&)>& write) {
  return writeFileAtomically(path, write, "");
}

Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           const std::string& temporaryDir) {
  OutputTarget target;
  Status found = findOutputTarget(path, &target);
  if (!found.isOk()) return found;
  switch (target.kind) {
    case OutputTarget::Kind::kStandardOutput:
      return writeStandardOutput(write);
    case OutputTarget::Kind::kInPlace:
      return writeInPlace(path, write);
    case OutputTarget::Kind::kReplaced:
      break;
  }
  return replaceFile(path, target, write, temporaryDir);
}

namespace {

// How deep below a directory read whole checkOutputOutsideDirectory looks for the output: an index
// holds its files at most one level down (tree<k>/, classDir/), and the bound also ends a walk
// through a loop of directory links.
constexpr int kDeepestLevelSearched = 3;

// Whether path lies in directory or is it; both absolute and without links.
bool isWithin(const fs::path& path, const fs::path& directory) {
  auto at = path.begin();
  for (const fs::path& part : directory) {
    if (part.empty()) continue;  // the empty last part of a path that ends with a separator
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return true;
}

Status outputIsInput(const std::string& output, const std::string& input) {
  return Status::error("the output " + output + " is the input " + input + "; not writing over it");
}

}  // namespace

Status checkOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat written;
  const bool exists = isStandardStream(output) ? fstat(STDOUT_FILENO, &written) == 0
                                               : stat(output.c_str(), &written) == 0;
  // Only a regular file loses data; a terminal or a pipe may well be read and written at once.
  if (!exists || !S_ISREG(written.st_mode)) return Status::ok();
  for (const std::string& input : inputs) {
    struct stat read;
    const bool found =
        isStandardStream(input) ? fstat(STDIN_FILENO, &read) == 0 : stat(input.c_str(), &read) == 0;
    if (found && sameFile(written, read)) return outputIsInput(output, input);
  }
  return Status::ok();
}

bool isWithinDirectory(const std::string& path, const std::string& directory) {
  std::error_code error;
  const fs::path inside = fs::canonical(directory, error);
  if (error) return false;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return !error && isWithin(resolved, inside);
}

Status checkOutputOutsideDirectory(const std::string& output, const std::string& directory) {
  if (isStandardStream(output)) return Status::ok();
  std::error_code error;
  const fs::path read = fs::canonical(directory, error);
  if (error || !fs::is_directory(read, error)) return Status::ok();
  const fs::path written = fs::weakly_canonical(output, error);
  if (!error && isWithin(written, read)) {
    const fs::path relative = written.lexically_relative(read);
    std::error_code missing;
    const bool named = fs::exists(written, missing) && relative != ".";
    return outputIsInput(output, named ? joinPath(directory, relative.string()) : directory);
  }
  // Outside the directory, the output can still be one of its files: a hard link to one, or a
  // file that a link in the directory leads to.
  struct stat target;
  if (stat(output.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return Status::ok();
  fs::recursive_directory_iterator it(read,
                                      fs::directory_options::follow_directory_symlink |
                                          fs::directory_options::skip_permission_denied,
                                      error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (it.depth() >= kDeepestLevelSearched) it.disable_recursion_pending();
    struct stat entry;
    if (stat(it->path().c_str(), &entry) == 0 && sameFile(entry, target)) {
      return outputIsInput(output,
                           joinPath(directory, it->path().lexically_relative(read).string()));
    }
  }
  return Status::ok();
}

Status prepareOutput(const std::string& path) {
  OutputTarget target;
  Status found = findOutputTarget(path, &target);
  if (!found.isOk() || target.kind != OutputTarget::Kind::kReplaced) return found;
  sweepStaleStaging(outputDirectory(target));
  StagingPath probe;
  const int fd = createTemporaryFile(target, "", &probe);
  if (fd < 0) return Status::error("cannot create " + path + ": " + systemErrorText(errno));
  close(fd);
  return Status::ok();
}

Status prepareOutputDirectory(const std::string& directory, const std::string& entry) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(directory, error))) {
    return prepareOutput(joinPath(directory, entry));
  }
  return prepareOutput(directory);
}

}  // namespace forest
