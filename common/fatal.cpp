/*
 * Flushes standard output before writing the message to standard error, so earlier results come
 * out first, then ends through std::exit with status 1.
 */
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace forest {

namespace {

[[noreturn]] void endProcess(const std::string& text) {
  std::cout.flush();
  std::cerr << text;
  std::cerr.flush();
  std::exit(1);
}

}  // namespace

void fatal(const std::string& message) { endProcess(message + '\n'); }

void exitOnError(const Status& status) {
  if (!status.isOk()) fatal(status.message());
}

}  // namespace forest
