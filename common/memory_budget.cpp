#include "common/memory_budget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/quoted_input.h"

namespace forest {

namespace {

constexpr uint64_t kLargestByteCount = std::numeric_limits<int64_t>::max();

// The whole of text as a byte count of at least 1: digits, then at most one of K, M and G.
std::optional<uint64_t> parseByteCount(std::string_view text) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      default:
        break;
    }
    if (shift != 0) text.remove_suffix(1);
  }
  // from_chars takes no sign and no blank for an unsigned number, and refuses what overflows.
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || next != end || value == 0) return std::nullopt;
  if (value > (kLargestByteCount >> shift)) return std::nullopt;
  return value << shift;
}

// The first line of the file at path as a byte count, or nothing ("max", absent, unreadable).
std::optional<uint64_t> limitInFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  uint64_t value = 0;
  const char* end = line.data() + line.size();
  const auto [next, error] = std::from_chars(line.data(), end, value);
  if (error != std::errc() || next != end) return std::nullopt;
  return value;
}

// A path of /proc/self/mountinfo, where blanks and backslashes are written as \ and three octal
// digits.
std::string unescapeMountPath(const std::string& text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        path.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    path.push_back(text[i]);
  }
  return path;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// A mounted cgroup hierarchy that controls memory.
struct MemoryHierarchy {
  bool version2 = false;
  std::string root;        // the cgroup at the mount point, from the hierarchy's root
  std::string mountPoint;  // where it is mounted
};

std::vector<MemoryHierarchy> memoryHierarchies(const std::string& mountInfo) {
  std::vector<MemoryHierarchy> found;
  std::istringstream lines(mountInfo);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent device root mount-point options [optional fields] - type source super-options
    const std::vector<std::string> fields = words(line);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 2) continue;
    const std::string& type = dash[1];
    const std::string superOptions = fields.end() - dash >= 4 ? dash[3] : "";
    bool memory = type == "cgroup2";
    if (type == "cgroup") {
      std::istringstream options(superOptions);
      std::string option;
      while (std::getline(options, option, ',')) memory = memory || option == "memory";
    }
    if (memory) {
      found.push_back(
          {type == "cgroup2", unescapeMountPath(fields[3]), unescapeMountPath(fields[4])});
    }
  }
  return found;
}

// The cgroup of this process in the hierarchy of version 2 ("0::/path") or in the v1 hierarchy
// that controls memory ("4:memory:/path", the controllers separated by commas).
std::optional<std::string> cgroupPath(const std::string& cgroups, bool version2) {
  std::istringstream lines(cgroups);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    bool match = version2 && line.compare(0, first, "0") == 0 && controllers.empty();
    std::istringstream names(controllers);
    std::string name;
    while (!version2 && std::getline(names, name, ',')) match = match || name == "memory";
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kLargestByteCount;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string textOfFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Status readByteCount(const std::string& subject, const std::string& text, uint64_t* bytes) {
  const std::optional<uint64_t> value = parseByteCount(text);
  if (!value) {
    return Status::error(subject + " must be a whole number of bytes from 1 to " +
                         std::to_string(kLargestByteCount) +
                         ", with an optional K, M or G suffix (powers of 1024), not " +
                         quoteInput(text));
  }
  *bytes = *value;
  return Status::ok();
}

Status memoryBudgetFromEnvironment(uint64_t* bytes) {
  const char* text = std::getenv("FOREST_MEMORY");
  if (text != nullptr) return readByteCount("FOREST_MEMORY", text, bytes);
  *bytes = std::max<uint64_t>(1, usableMemory() / 2);
  return Status::ok();
}

std::optional<uint64_t> cgroupMemoryLimit(const std::string& mountInfo,
                                          const std::string& cgroups) {
  namespace fs = std::filesystem;
  std::optional<uint64_t> smallest;
  for (const MemoryHierarchy& hierarchy : memoryHierarchies(mountInfo)) {
    const std::optional<std::string> path = cgroupPath(cgroups, hierarchy.version2);
    if (!path) continue;
    // The cgroup's directory below the mount point: its path from the hierarchy's root, less the
    // part that the mount point stands for.
    std::string below = *path;
    if (hierarchy.root != "/" && below.compare(0, hierarchy.root.size(), hierarchy.root) == 0)
      below = below.substr(hierarchy.root.size());
    const char* file = hierarchy.version2 ? "memory.max" : "memory.limit_in_bytes";
    // A cgroup is held to the limits of every cgroup above it too.
    fs::path directory = hierarchy.mountPoint;
    const auto take = [&] {
      const std::optional<uint64_t> limit = limitInFile(directory / file);
      if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    };
    take();
    for (const fs::path& part : fs::path(below).relative_path()) {
      if (part == "..") break;  // a cgroup above the mount point: its limits are not in sight
      if (part.empty() || part == ".") continue;
      directory /= part;
      take();
    }
  }
  return smallest;
}

uint64_t usableMemory() {
  uint64_t usable = physicalMemory();
  const std::optional<uint64_t> cgroup =
      cgroupMemoryLimit(textOfFile("/proc/self/mountinfo"), textOfFile("/proc/self/cgroup"));
  if (cgroup) usable = std::min(usable, *cgroup);
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    usable = std::min<uint64_t>(usable, limit.rlim_cur);
  return std::max<uint64_t>(usable, 1);
}

void holdAllocatorToBudget() {
  // Fixed thresholds also stop the allocator from raising them to the size of the largest block
  // freed so far, which lets every arena keep twice that free. A megabyte is above the blocks that
  // readers allocate and free again and again (a data loader's buffer), which would otherwise be
  // mapped and zeroed anew each time. The arenas themselves are capped under an address-space
  // limit by startThreads.
  constexpr int kThreshold = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
}

std::string formatByteCount(uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < (uint64_t(1) << 20)) return std::to_string(bytes >> 10) + " KB";
  double value = static_cast<double>(bytes) / (1 << 20);
  int unit = 1;
  while (value >= 1024 && unit + 1 < 6) {
    value /= 1024;
    ++unit;
  }
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << value << ' ' << kUnits[unit];
  return text.str();
}

}  // namespace forest
