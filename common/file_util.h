#pragma once

#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/status.h"

namespace forest {

// dir + "/" + name (no doubled slash when dir already ends with one).
std::string joinPath(const std::string& dir, const std::string& name);
// The text after the last "/" of path (all of it when it has none; "" when it ends in "/").
std::string lastPathComponent(const std::string& path);

// "-" names standard input where a program reads a data file and standard output where it writes.
bool isStandardStream(const std::string& path);

// What writing an output named path means.
struct OutputTarget {
  enum class Kind {
    kStandardOutput,  // "-", or a name of the file standard output already writes to
    kInPlace,         // an existing file that is not a regular file: a device, a FIFO, a socket, or
                      // an open file reached through /proc (/dev/stdout, /dev/fd/N)
    kReplaced,        // a regular file, created or replaced whole by a rename
  };
  Kind kind = Kind::kReplaced;
  // kReplaced: the file that is created or replaced, every symbolic link of path followed, so that
  // a link stays a link and points at the new file; otherwise path.
  std::string file;
  // kReplaced: whether a file exists there, and its mode bits, owner and group when it does.
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Finds out how path is written (see OutputTarget). An existing directory is refused
// ("cannot write PATH: Is a directory"), as is a path whose links cannot be followed.
Status findOutputTarget(const std::string& path, OutputTarget* target);

// Whether an output named path is written to standard output ("-", /dev/stdout, ...).
bool writesToStandardOutput(const std::string& path);

// The directory a replacement of path writes its temporary file into: that of the file path's
// links lead to; "." for outputs that are not replaced.
std::string outputDirectory(const OutputTarget& target);

// Writes an output whole or not at all, through write(), which returns false when it gives up.
// - A regular file (or a link to one, or a name that does not exist yet) is replaced atomically:
//   write() fills a private (0600) temporary file in the same directory, whose name is the output's
//   name (shortened when long, so that every valid name works) followed by
//   ".tmp.<pid>-<host>.<random>". It is renamed over the output only when write() returned true and
//   every byte reached the file; just before, it gets the mode (and, where the process may set
//   them, owner and group) of the file it replaces, or 0666 & ~umask for a new file. On failure the
//   temporary file is removed and an earlier file is left untouched.
// - "-" and the outputs that are not regular files (a FIFO, a device, /dev/stdout) are written
//   in place.
// - A directory is refused.
// Errors name path and the system's reason: "cannot create PATH: reason" when the temporary file
// cannot be made (checked before write() runs), "cannot write PATH: reason" otherwise.
Status writeFileAtomically(const std::string& path,
                           const std::function<bool(std::ostream&)>& write);
// The same with the temporary file in temporaryDir, a directory on the same file system as the
// output: for writers whose private directory must hold everything that a killed run leaves behind.
Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           const std::string& temporaryDir);

// Prepares the output path before the work that produces it, so that a run does not fail at its
// end for an output it could never write: removes the staging that dead runs left in the output's
// directory (sweepStaleStaging), and checks that the output can be replaced by creating and
// removing its temporary file. The error is the one writeFileAtomically would give later
// ("cannot create PATH: reason", or one of findOutputTarget's). Outputs written in place (standard
// output, FIFOs, devices) are not touched: opening them may block or have effects.
Status prepareOutput(const std::string& path);
// The same for a directory that the work creates or adds entries to: when directory exists, the
// check is that of an entry named entry in it; when nothing is there, that of directory itself in
// its parent. Anything else there is left to the writer, which knows what to say about it.
Status prepareOutputDirectory(const std::string& directory, const std::string& entry);

// Refuses an output that is the same file as one of inputs: same device and inode, so a second
// name, a hard link or a symbolic link is caught too. "-" stands for standard output as the output
// and for standard input among the inputs; a path that does not exist matches nothing. The error
// names both: "the output OUT is the input IN; not writing over it".
Status checkOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs);

// Whether path (which need not exist) lies in the existing directory or is it, links resolved.
bool isWithinDirectory(const std::string& path, const std::string& directory);

// Refuses an output that lies in directory, a directory the run reads whole (links resolved, also
// the directory itself), or that is the same file as one below it (a hard link, or a file a link
// in it leads to). The error is checkOutputIsNoInput's, naming as the input the file below
// directory that the output is, or directory itself for a new name in it. A directory that does
// not exist matches nothing.
Status checkOutputOutsideDirectory(const std::string& output, const std::string& directory);

// The system's text for errno value error, that of EIO for 0 (a stream that failed without saying
// why).
std::string systemErrorText(int error);

// Gives the open file or directory fd the owner and group of the one it replaces where the
// process may, else that group alone; false when neither may be kept, which leaves the writer's
// own, as for a new file.
bool keepOwnership(int fd, uid_t owner, gid_t group);

// mode & ~umask: the mode a new file or directory gets when created with mode.
mode_t creationMode(mode_t mode);

}  // namespace forest
