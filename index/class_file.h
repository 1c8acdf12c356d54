#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/status.h"

namespace forest {

// Class files of an index: classDir/class<label> (e.g. class1, class-1) holds the binary instance
// records of every instance of that label, with no header. Imbalanced training reads the file of
// the trained class; forestGrow writes none, forestClass writes them.

// The class file of label in the index at indexDir.
std::string classFilePath(const std::string& indexDir, int label);

// Writes the class file of each of labels (an empty file for a label no instance has), reading
// every block file of every tree of the index once. Instances are written in the order of the
// trees and of their block files. Only the instances of the chosen labels are held in memory.
// Each file is written whole or not at all; an unreadable index is an error naming the file.
// When counts is given, it receives the number of instances written for each label.
Status writeClassFiles(const std::string& indexDir, const std::vector<int>& labels,
                       std::map<int, int>* counts = nullptr);

}  // namespace forest
