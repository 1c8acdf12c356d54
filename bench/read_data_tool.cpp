// read_data_tool: reads a data file with DataLoader, 1000 instances at a time as the scorers do,
// and prints the number of instances and the dimension. Times the reader alone.
#include <cstdio>
#include <vector>

#include "bench/tool_exit.h"
#include "common/data_loader.h"

using namespace forest;

int main(int argc, char** argv) {
  if (argc < 2) fatal("Usage: read_data_tool data_file");
  DataLoader loader(argv[1]);
  if (!loader.isOpen()) fatal(std::string("cannot open ") + argv[1]);
  std::vector<Instance*> chunk;
  long features = 0;
  while (!loader.atEnd()) {
    exitOnError(loader.readData(1000, &chunk));
    for (Instance* x : chunk) {
      features += static_cast<long>(x->features->size());
      delete x;
    }
    chunk.clear();
  }
  std::printf("instances %d dimension %d features %ld\n", loader.instancesRead(),
              loader.dimension(), features);
  return 0;
}
