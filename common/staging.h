#pragma once

#include <signal.h>

#include <string>

namespace forest {

// Staging: the temporary files and directories a run writes before its outputs are complete.
// Every program removes its staging when it fails, when it runs out of memory (the owners below
// unwind), and when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends it: a handler then removes every
// staging path still registered, using only async-signal-safe calls, and ends the process by the
// same signal with its default action, so that the exit status still tells what happened. Staging
// that a SIGKILL or a crash leaves behind carries the process id and a token of the host in its
// name, and is swept by the next run on the same host that writes to the same directory.

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE; a signal the program was started
// with ignored stays ignored. Called once, before a program's work starts.
void installStagingCleanup();

// Holds the termination signals back while it lives; one that arrives meanwhile is handled when it
// goes away. For steps that a signal must not cut in two.
class TerminationSignalsDeferred {
 public:
  TerminationSignalsDeferred();
  ~TerminationSignalsDeferred();
  TerminationSignalsDeferred(const TerminationSignalsDeferred&) = delete;
  TerminationSignalsDeferred& operator=(const TerminationSignalsDeferred&) = delete;

 private:
  sigset_t previous_;
};

// A staging file or directory, owned: removed (a directory with everything in it) when the owner
// goes away unless released, and by the signal handler while the owner lives.
class StagingPath {
 public:
  StagingPath() = default;
  ~StagingPath();
  StagingPath(const StagingPath&) = delete;
  StagingPath& operator=(const StagingPath&) = delete;

  // Creates a private file (0600) from a mkstemp template (the last six characters XXXXXX),
  // registered for removal in the same step. Returns its descriptor (close-on-exec) and replaces
  // the template by the name; -1 with errno set on failure. REQUIRES nothing held yet.
  int createFile(std::string* nameTemplate);
  // Creates a private directory (0700) from a mkdtemp template in the same way; false with errno
  // set on failure. REQUIRES nothing held yet.
  bool createDirectory(std::string* nameTemplate);

  // The path as created; empty when nothing is held.
  const std::string& path() const { return path_; }
  // Gives the path up (it was renamed into place, say): neither the owner nor the handler removes
  // it any more.
  void release();

 private:
  void hold(const std::string& path, bool isDirectory);

  std::string path_;
  bool isDirectory_ = false;
  int slot_ = -1;  // the handler's slot; -1 when every slot was taken (then only swept later)
};

// Template names of the suite's staging, which carry the process id and the host token (below) so
// that sweepStaleStaging can tell whose they are:
// - a temporary file for an output named name: "<name>.tmp.<pid>-<host>.XXXXXX";
std::string stagingFileTemplate(const std::string& name);
// - forestMix's private directory: ".forestMix-<pid>-<host>-XXXXXX";
std::string shuffleStagingTemplate();
// - forestGrow's staging index for the index named name: ".<name>.forestGrow-<pid>-<host>-XXXXXX".
std::string indexStagingTemplate(const std::string& name);
// - forestFit's private directory beside the model file named name:
//   ".<name>.forestFit-<pid>-<host>-XXXXXX".
std::string trainingStagingTemplate(const std::string& name);

// The host token of this process's staging names: 16 hexadecimal digits that stand for the boot
// of this machine and this process's PID namespace, so that the staging of a run on another host,
// or in another container, sharing the directory is never taken for a dead run's.
std::string stagingHostToken();

// Removes from directory (not below it) the staging of processes that provably no longer run:
// entries of the current user named by the forms above, a file for the temporary-file form and a
// directory for the directory forms, whose host token is this process's and whose process id is
// not that of a living process. When this host cannot be told (no /proc), nothing is swept. Links
// and everything else are left alone, as is what cannot be removed.
void sweepStaleStaging(const std::string& directory);

}  // namespace forest
