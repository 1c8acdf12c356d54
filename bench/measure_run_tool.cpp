// measure_run_tool: runs a program (no shell) and reports, after it ended, its wall time, peak
// resident memory and the bytes it read, which the benchmark scripts need besides the timing:
//   measure_run_tool program [args...]
// The program's own output passes through. The figures go to standard error as one line:
//   measure: wall_s=12.3 max_rss_kb=45678 rchar=123456 read_bytes=4096 exit=0
// rchar counts every byte the process read through read() (also from the page cache);
// read_bytes those fetched from the storage device.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Usage: measure_run_tool program [args...]\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  // Wait for the end without reaping, so that /proc still shows the process's I/O counters.
  siginfo_t info{};
  waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, long long> io;
  std::ifstream ioFile("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (ioFile >> key >> value) io[key] = value;

  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "measure: wall_s=%.2f max_rss_kb=%ld rchar=%lld read_bytes=%lld exit=%d\n",
               wall, usage.ru_maxrss, io["rchar:"], io["read_bytes:"], exitCode);
  return exitCode;
}
