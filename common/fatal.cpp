#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void fatal(const std::string& message) {
  std::cout.flush();
  std::cerr << message << '\n';
  std::cerr.flush();
  std::exit(1);
}

void exitOnError(const Status& status) {
  if (!status.isOk()) fatal(status.message());
}
