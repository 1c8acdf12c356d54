// forestClass: writes the class files that imbalanced training (forestFit -U) reads,
// index_dir/classDir/class<label>, for the labels named on the command line. It reads the index's
// own block files, so identifiers always agree with the index; only the chosen classes are held
// in memory.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/int_argument.h"
#include "index/class_file.h"

int main(int argc, char** argv) {
  const char kUsage[] = "Usage: forestClass index_dir label [label ...]";
  if (argc < 3) fatal(kUsage);
  std::vector<int> labels;
  for (int i = 2; i < argc; ++i) {
    int label = 0;
    if (!parseIntArgument(argv[i], &label)) fatal(std::string("label must be a whole number, not \"") + argv[i] + "\"\n" + kUsage);
    labels.push_back(label);
  }
  const std::string indexDir = argv[1];
  std::map<int, int> counts;
  exitOnError(writeClassFiles(indexDir, labels, &counts));
  for (const auto& [label, count] : counts) std::cout << classFilePath(indexDir, label) << ": " << count << " instances\n";
  return 0;
}
