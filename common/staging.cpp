#include "common/staging.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

namespace forest {

namespace fs = std::filesystem;

namespace {

// SIGPIPE too: a reader of standard output that goes away (forestMix in - 10 | head) ends the
// program while its staging exists.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Staging paths held at once: a few per program (a staging directory, an output's temporary file,
// a snapshot's); a path beyond them is only swept by a later run.
constexpr int kSlots = 64;
// Levels of subdirectories the handler descends: a staging index holds tree<k>/ and classDir/.
constexpr int kMaxDepth = 8;
// The random part of a mkstemp or mkdtemp name.
constexpr std::size_t kRandomLength = 6;
// The hexadecimal digits of the host token.
constexpr std::size_t kHostTokenLength = 16;
// What the names of the staging directories begin with (".forestMix-") or hold after the name of
// the index (".forestGrow-") or of the model (".forestFit-") they are for, before
// "<pid>-<host>-XXXXXX".
constexpr char kShuffleMarker[] = ".forestMix-";
constexpr char kIndexMarker[] = ".forestGrow-";
constexpr char kTrainingMarker[] = ".forestFit-";

// The registry the handler reads. A slot holds an absolute path (so that it does not depend on
// the working directory) or null; it is set only after the path's text is complete and cleared
// before the text is freed, so the handler, which runs on the thread it interrupts, never sees a
// partial or freed text.
std::atomic<const char*> registeredPaths[kSlots];
std::atomic<bool> registeredAsDirectory[kSlots];
// The texts of the slots, owned here so that they outlive every reader.
std::unique_ptr<char[]> registeredTexts[kSlots];

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminationSignals) sigaddset(&set, signal);
  return set;
}

// The entries getdents64 returns.
struct DirectoryEntry64 {
  ino64_t inode;
  off64_t next;
  unsigned short length;
  unsigned char type;
  char name[];
};

// Removes name in the directory parent (a directory with everything in it, links not followed),
// with async-signal-safe calls only; what cannot be removed stays.
void removeFromSignalHandler(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  if (depth == 0) return;
  const int dir = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  // Entries removed while the directory is read may make a read skip others: read it again until
  // it can be removed.
  for (int pass = 0; pass < 4; ++pass) {
    lseek(dir, 0, SEEK_SET);
    alignas(8) char buffer[4096];
    for (long size; (size = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < size;) {
        const auto* entry = reinterpret_cast<const DirectoryEntry64*>(buffer + at);
        at += entry->length;
        if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
        removeFromSignalHandler(dir, entry->name, depth - 1);
      }
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) break;
  }
  close(dir);
}

void removeStagingAndDie(int signal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const char* path = registeredPaths[slot].load();
    if (path == nullptr) continue;
    if (registeredAsDirectory[slot].load()) {
      removeFromSignalHandler(AT_FDCWD, path, kMaxDepth);
    } else {
      unlink(path);
    }
  }
  // Ends the process by the same signal, now with its default action.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// Taking and freeing slots, which threads writing outputs at once do together. The signal handler
// only reads the atomic paths and takes no lock.
std::mutex slotsInUse;

// Takes a free slot for path; -1 when none is free.
int registerPath(const std::string& path, bool isDirectory) {
  const std::lock_guard<std::mutex> lock(slotsInUse);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (registeredPaths[slot].load() != nullptr || registeredTexts[slot]) continue;
    registeredTexts[slot] = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(registeredTexts[slot].get(), path.c_str(), path.size() + 1);
    registeredAsDirectory[slot].store(isDirectory);
    registeredPaths[slot].store(registeredTexts[slot].get());
    return slot;
  }
  return -1;
}

void unregisterPath(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(slotsInUse);
  registeredPaths[slot].store(nullptr);
  registeredTexts[slot].reset();
}

bool processRuns(pid_t pid) {
  // EPERM: it runs, under another user.
  return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH;
}

// The process id text names, or 0 when it is none.
pid_t processId(const std::string& text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return error == std::errc() && end == text.data() + text.size() && pid > 0 ? pid : 0;
}

bool isRandomPart(const std::string& text) {
  if (text.size() != kRandomLength) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// What names the kernel instance and the PID namespace this process runs in: the boot id changes
// with every boot of every machine, and containers of one machine share it but not their PID
// namespaces. Empty when either cannot be read.
std::string machineAndNamespace() {
  std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
  std::string bootId;
  std::getline(bootFile, bootId);
  std::error_code error;
  const fs::path pidNamespace = fs::read_symlink("/proc/self/ns/pid", error);
  if (bootId.empty() || error) return "";
  return bootId + " " + pidNamespace.string();
}

struct HostToken {
  std::string text;
  // Whether text names this host and PID namespace; a random token stands in otherwise, which
  // no other run's staging carries and which lets no sweep remove anything.
  bool known = false;
};

// FNV-1a, 64 bits, in 16 hexadecimal digits: short enough for a file name, and two hosts share a
// token only by a chance of one in 2^64.
std::string hexHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(kHostTokenLength, '0');
  for (std::size_t i = kHostTokenLength; i-- > 0; hash >>= 4) hex[i] = kDigits[hash & 15];
  return hex;
}

const HostToken& hostToken() {
  static const HostToken token = [] {
    HostToken made;
    std::string identity = machineAndNamespace();
    made.known = !identity.empty();
    if (!made.known) {
      std::random_device device;
      identity = std::to_string(device()) + " " + std::to_string(device());
    }
    made.text = hexHash(identity);
    return made;
  }();
  return token;
}

bool isHostToken(const std::string& text) {
  if (text.size() != kHostTokenLength) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "<pid>-<host token>" of this process.
std::string ownerTag() {
  return std::to_string(static_cast<long>(getpid())) + "-" + hostToken().text;
}

// Who wrote a staging entry: the process id and host token of its name.
struct StagingOwner {
  pid_t pid = 0;
  std::string host;
};

// The owner in "<pid>-<host token>"; a pid of 0 when owner is not of that form.
StagingOwner parseOwner(const std::string& owner) {
  const std::size_t dash = owner.find('-');
  StagingOwner parsed;
  if (dash == std::string::npos || !isHostToken(owner.substr(dash + 1))) return parsed;
  parsed.pid = processId(owner.substr(0, dash));
  parsed.host = owner.substr(dash + 1);
  return parsed;
}

// The owner named by name when name has one of the staging forms (a temporary file when
// *isFile); a pid of 0 otherwise.
StagingOwner stagingOwner(const std::string& name, bool* isFile) {
  // "<name>.tmp.<pid>-<host>.XXXXXX"
  const std::size_t temporary = name.rfind(".tmp.");
  if (temporary != std::string::npos && temporary > 0) {
    const std::string rest = name.substr(temporary + 5);
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos && isRandomPart(rest.substr(dot + 1))) {
      *isFile = true;
      return parseOwner(rest.substr(0, dot));
    }
  }
  // ".forestMix-<pid>-<host>-XXXXXX", ".<index>.forestGrow-<pid>-<host>-XXXXXX" and
  // ".<model>.forestFit-<pid>-<host>-XXXXXX"
  const std::string mix = kShuffleMarker;
  std::size_t tail = std::string::npos;
  if (name.compare(0, mix.size(), mix) == 0) tail = mix.size();
  for (const std::string marker : {kIndexMarker, kTrainingMarker}) {
    const std::size_t at = name.rfind(marker);
    if (tail == std::string::npos && name[0] == '.' && at != std::string::npos && at > 0) {
      tail = at + marker.size();
    }
  }
  if (tail != std::string::npos && name.size() > tail + kRandomLength + 1) {
    const std::size_t dash = name.size() - kRandomLength - 1;
    if (name[dash] == '-' && isRandomPart(name.substr(dash + 1))) {
      *isFile = false;
      return parseOwner(name.substr(tail, dash - tail));
    }
  }
  return {};
}

// Whether the staging of owner provably belongs to a process that has ended: one of this host and
// PID namespace (a process id means nothing elsewhere) that no longer runs.
bool ownerEnded(const StagingOwner& owner) {
  if (owner.pid <= 0 || !hostToken().known || owner.host != hostToken().text) return false;
  return !processRuns(owner.pid);
}

}  // namespace

void installStagingCleanup() {
  struct sigaction action {};
  action.sa_handler = removeStagingAndDie;
  // The other termination signals wait while the handler removes the staging.
  action.sa_mask = terminationSignals();
  for (int signal : kTerminationSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

TerminationSignalsDeferred::TerminationSignalsDeferred() {
  const sigset_t set = terminationSignals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsDeferred::~TerminationSignalsDeferred() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

StagingPath::~StagingPath() {
  if (path_.empty()) return;
  std::error_code ignored;
  if (isDirectory_) {
    fs::remove_all(path_, ignored);
  } else {
    unlink(path_.c_str());
  }
  unregisterPath(slot_);
}

int StagingPath::createFile(std::string* nameTemplate) {
  // Created and registered as one step: a signal in between would leave the file behind.
  TerminationSignalsDeferred deferred;
  const int fd = mkostemp(nameTemplate->data(), O_CLOEXEC);
  if (fd >= 0) hold(*nameTemplate, false);
  return fd;
}

bool StagingPath::createDirectory(std::string* nameTemplate) {
  TerminationSignalsDeferred deferred;
  if (mkdtemp(nameTemplate->data()) == nullptr) return false;
  hold(*nameTemplate, true);
  return true;
}

void StagingPath::release() {
  unregisterPath(slot_);
  slot_ = -1;
  path_.clear();
}

void StagingPath::hold(const std::string& path, bool isDirectory) {
  path_ = path;
  isDirectory_ = isDirectory;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  slot_ = registerPath(error ? path : absolute.string(), isDirectory);
}

std::string stagingFileTemplate(const std::string& name) {
  return name + ".tmp." + ownerTag() + ".XXXXXX";
}

std::string shuffleStagingTemplate() { return kShuffleMarker + ownerTag() + "-XXXXXX"; }

std::string indexStagingTemplate(const std::string& name) {
  return "." + name + kIndexMarker + ownerTag() + "-XXXXXX";
}

std::string trainingStagingTemplate(const std::string& name) {
  return "." + name + kTrainingMarker + ownerTag() + "-XXXXXX";
}

std::string stagingHostToken() { return hostToken().text; }

void sweepStaleStaging(const std::string& directory) {
  std::error_code error;
  for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    bool isFile = false;
    if (!ownerEnded(stagingOwner(name, &isFile))) continue;
    struct stat status;
    if (lstat(it->path().c_str(), &status) != 0 || status.st_uid != geteuid()) continue;
    std::error_code ignored;
    if (isFile && S_ISREG(status.st_mode)) {
      fs::remove(it->path(), ignored);
    } else if (!isFile && S_ISDIR(status.st_mode)) {
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace forest
