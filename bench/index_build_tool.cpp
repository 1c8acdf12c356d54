// index_build_tool: builds the trees of forestGrow (chunks of tree_size instances, width
// tree_width, block files into out_dir) and reports where the time goes: reading and parsing the
// chunks, building the trees (and how many distance evaluations that took), and writing the block
// files: each tree is built in memory, then built again from the same stream writing its files as
// forestGrow does, and the difference is the writing. Leaves out the random file and the
// metadata, which forestGrow adds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tool_exit.h"
#include "common/data_loader.h"
#include "common/file_util.h"
#include "common/number_argument.h"
#include "index/bsp_tree_builder.h"
#include "index/distance.h"

using namespace forest;

namespace {

long long distanceEvaluations = 0;

double countedDistance(Instance* a, Instance* b) {
  ++distanceEvaluations;
  return boundaryDistFunc(a, b);
}

// The same distance, uncounted, for the second build of a tree.
double uncountedDistance(Instance* a, Instance* b) { return boundaryDistFunc(a, b); }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> treeSize = argc < 5 ? std::nullopt : parseWholeNumber(argv[2]);
  const std::optional<int> width = argc < 5 ? std::nullopt : parseWholeNumber(argv[3]);
  if (!treeSize || !width || *treeSize < 1 || *width < 1) {
    fatal("Usage: index_build_tool data_file tree_size tree_width out_dir");
  }
  const std::string outDir = argv[4];
  DataLoader loader(argv[1]);
  if (!loader.isOpen()) fatal(std::string("cannot open ") + argv[1]);
  std::filesystem::create_directories(outDir);

  double reading = 0, building = 0, writing = 0;
  int trees = 0;
  long long blocks = 0;
  RandomGenerator random;
  while (!loader.atEnd()) {
    std::vector<Instance*> chunk;
    auto start = std::chrono::steady_clock::now();
    exitOnError(loader.readData(*treeSize, &chunk));
    reading += secondsSince(start);
    if (chunk.empty()) break;

    RandomGenerator again = random;
    start = std::chrono::steady_clock::now();
    BSPTreeBuilder tree(*width, countedDistance, random);
    for (Instance* x : chunk) tree.addInstance(x);
    tree.build();
    const double built = secondsSince(start);
    building += built;

    const std::string treeDir = joinPath(outDir, "tree" + std::to_string(trees++));
    std::filesystem::create_directory(treeDir);
    start = std::chrono::steady_clock::now();
    BSPTreeBuilder written(*width, uncountedDistance, again);
    for (Instance* x : chunk) written.addInstance(x);
    exitOnError(written.build(joinPath(treeDir, "r")));
    blocks += written.blockCount();
    writing += secondsSince(start) - built;
    for (Instance* x : chunk) delete x;
  }
  std::printf("trees %d blocks %lld\n", trees, blocks);
  std::printf("reading %.3f s, building %.3f s, writing %.3f s\n", reading, building, writing);
  std::printf("distance evaluations %lld, %.1f ns each at most (building time / evaluations)\n",
              distanceEvaluations, building * 1e9 / static_cast<double>(distanceEvaluations));
  return 0;
}
