// forestClass: writes the class files that imbalanced training (forestFit -U) reads,
// index_dir/classDir/class<label>, for the labels named on the command line. It reads the index's
// own block files, so identifiers always agree with the index; only the chosen classes are held
// in memory.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "common/program_entry.h"
#include "index/class_file.h"
#include "index/index_command_lines.h"

using namespace forest;

namespace {

// The class files are written after every block file of the index is read: first make sure they
// can be.
Status prepareClassFiles(const std::string& indexDir, const std::vector<int>& labels) {
  for (int label : labels) {
    // classDir may not be there yet.
    const std::filesystem::path file = classFilePath(indexDir, label);
    Status prepared = prepareOutputDirectory(file.parent_path().string(), file.filename().string());
    if (!prepared.isOk()) return prepared;
  }
  return Status::ok();
}

Status writeAndCount(const std::string& indexDir, const std::vector<int>& labels) {
  // What is not a directory is no index, which writeClassFiles reports.
  if (std::filesystem::is_directory(indexDir)) {
    Status prepared = prepareClassFiles(indexDir, labels);
    if (!prepared.isOk()) return prepared;
  }
  std::map<int, int> counts;
  Status written = writeClassFiles(indexDir, labels, &counts);
  if (!written.isOk()) return written;
  for (const auto& [label, count] : counts)
    std::cout << classFilePath(indexDir, label) << ": " << count << " instances\n";
  return Status::ok();
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramInterface program = programInterface(
      forestClassCommandLine(), UsageStream::kStandardError, "writing the class files");
  std::string indexDir;
  std::vector<int> labels;
  return runProgram(argc, argv, program,
                    {[&](const CommandLine& line) {
                       indexDir = line.arguments[0];
                       for (std::size_t i = 1; i < line.arguments.size(); ++i) {
                         int label = 0;
                         Status read =
                             readArgument("label", line.arguments[i], WholeNumberRange{}, &label);
                         if (!read.isOk()) return read;
                         labels.push_back(label);
                       }
                       return Status::ok();
                     },
                     [&] { return writeAndCount(indexDir, labels); }});
}
