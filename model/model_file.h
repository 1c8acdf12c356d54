#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "model/linear_svm.h"
#include "model/scoring_model.h"

namespace forest {

// The two kinds of model file. A single-class file is LinearSVM's ("class: c", the dimension, the
// weight line, an optional bias line). A multiclass file holds one model per class, one vs the
// rest:
//
//   classes: 1 2 3
//   class: 1
//   <dimension, weights and optional bias line of class 1, as in its single-class file>
//   class: 2
//   ...
//
// The first line lists the class labels in file order; a block per label follows in that order,
// each the exact text of that class's single-class file, so a block cut out on its own loads as
// exactly the same model. A block ends where the next line beginning with "class:" starts.

// The models of a model file, in file order.
struct ModelFile {
  bool multiclass = false;  // read from a multiclass file (a single-class file gives one model)
  std::vector<std::unique_ptr<LinearSVM>> models;
};

// Reads a model file of either kind; each model gets an alpha table of alphaCapacity buckets. A
// file that cannot be opened gives "read model fails"; a malformed single-class file the errors of
// LinearSVM::load; a malformed multiclass file an error naming the file and the line.
Status loadModelFile(const std::string& path, int alphaCapacity, ModelFile* out);

// The models of a model file held for scoring only (compact weights, no alphas), in file order.
struct ScoringModelFile {
  bool multiclass = false;
  std::vector<std::unique_ptr<ScoringModel>> models;
};

// Reads a model file of either kind for scoring, with the errors of loadModelFile.
Status loadScoringModelFile(const std::string& path, ScoringModelFile* out);

// Writes models as a multiclass file, atomically. REQUIRES at least one model, distinct class ids.
Status saveMulticlassModelFile(const std::string& path, const std::vector<LinearSVM*>& models);

// Gives the model of class c (0, 1, ... in turn), valid until the next call.
using ClassModelSource = std::function<Status(std::size_t c, LinearSVM** model)>;
// Writes the multiclass file of the classes labels atomically, asking modelOf for each class's
// model only when the one before is written: a trainer of many classes then holds one model at a
// time. A failure of modelOf ends the write (the earlier file left as it was) and is returned.
// REQUIRES at least one label, distinct, each the class id of its model.
Status streamMulticlassModelFile(const std::string& path, const std::vector<int>& labels,
                                 const ClassModelSource& modelOf);

}  // namespace forest
