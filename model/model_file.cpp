#include "model/model_file.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <sstream>

#include "common/file_util.h"
#include "common/number_argument.h"
#include "model/model_input.h"

namespace forest {

namespace {

const std::string kClassesKey = "classes:";
const std::string kClassKey = "class:";

// The labels of the classes line, from its text after "classes:".
Status parseClassesLine(const std::string& text, const std::string& path,
                        std::vector<int>* labels) {
  std::istringstream tokens(text);
  for (std::string token; tokens >> token;) {
    const std::optional<int> label = parseWholeNumber(token);
    if (!label)
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, leaving the loop
      return Status::error(path + ":1: class label \"" + token + "\" is not a whole number");
    if (std::find(labels->begin(), labels->end(), *label) != labels->end()) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): built once, leaving the loop
      return Status::error(path + ":1: class " + token + " is listed twice");
    }
    labels->push_back(*label);
  }
  if (labels->empty()) return Status::error(path + ":1: the classes line lists no class");
  return Status::ok();
}

// A block of a multiclass file: its text and the number of its "class:" line.
struct Block {
  std::string text;
  int line = 0;
};

// Cuts text (the file after its first line) into blocks at every line that begins with "class:".
// Anything but blanks before the first block is an error.
Status splitBlocks(const std::string& text, const std::string& path, std::vector<Block>* blocks) {
  int line = 2;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(begin, kClassKey.size(), kClassKey) == 0) {
      blocks->push_back({std::string(), line});
    } else if (blocks->empty() && text.find_first_not_of(" \t\r\n", begin) < end) {
      return Status::error(path + ":" + std::to_string(line) +
                           ": expected a \"class: <label>\" line");
    }
    if (!blocks->empty()) blocks->back().text.append(text, begin, end - begin);
    begin = end;
    ++line;
  }
  return Status::ok();
}

// Reads the rest of a multiclass file into models made by makeModel (LinearSVM or ScoringModel).
template <typename Loaded, typename MakeModel>
Status loadMulticlass(std::istream& in, const std::string& path, const MakeModel& makeModel,
                      std::vector<std::unique_ptr<Loaded>>* out) {
  std::string classesText;
  std::getline(in, classesText);
  std::vector<int> labels;
  Status status = parseClassesLine(classesText, path, &labels);
  if (!status.isOk()) return status;
  const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<Block> blocks;
  status = splitBlocks(rest, path, &blocks);
  if (!status.isOk()) return status;
  if (blocks.size() != labels.size()) {
    return Status::error(path + ": the classes line lists " + std::to_string(labels.size()) +
                         " classes, the file holds " + std::to_string(blocks.size()) +
                         " class blocks");
  }
  std::vector<std::unique_ptr<Loaded>> models;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::string source = path + ":" + std::to_string(blocks[k].line);
    std::unique_ptr<Loaded> model = makeModel();
    std::istringstream blockText(blocks[k].text);
    status = model->read(blockText, source);
    if (!status.isOk()) return status;
    if (model->getClassId() != labels[k]) {
      return Status::error(source + ": the block of class " + std::to_string(model->getClassId()) +
                           " stands where the classes line lists class " +
                           std::to_string(labels[k]));
    }
    models.push_back(std::move(model));
  }
  *out = std::move(models);
  return Status::ok();
}

// Reads a model file of either kind into models made by makeModel; *multiclass tells which it was.
template <typename Loaded, typename MakeModel>
Status loadModels(const std::string& path, const MakeModel& makeModel, bool* multiclass,
                  std::vector<std::unique_ptr<Loaded>>* out) {
  ModelInput in;
  Status status = in.open(path);
  if (!status.isOk()) return status;
  *multiclass = in.firstTokenIs(kClassesKey);
  if (*multiclass) {
    std::string classesKey;
    in.stream() >> classesKey;
    return in.finish(loadMulticlass(in.stream(), path, makeModel, out));
  }
  // A single-class file is read by its own reader from the start, so it loads exactly as it does
  // on its own.
  std::unique_ptr<Loaded> model = makeModel();
  status = in.finish(model->read(in.stream(), path));
  if (!status.isOk()) return status;
  out->clear();
  out->push_back(std::move(model));
  return Status::ok();
}

}  // namespace

Status loadModelFile(const std::string& path, int alphaCapacity, ModelFile* out) {
  ModelFile file;
  Status status = loadModels(
      path, [&] { return std::make_unique<LinearSVM>(alphaCapacity); }, &file.multiclass,
      &file.models);
  if (status.isOk()) *out = std::move(file);
  return status;
}

Status loadScoringModelFile(const std::string& path, ScoringModelFile* out) {
  ScoringModelFile file;
  Status status = loadModels(
      path, [] { return std::make_unique<ScoringModel>(); }, &file.multiclass, &file.models);
  if (status.isOk()) *out = std::move(file);
  return status;
}

Status saveMulticlassModelFile(const std::string& path, const std::vector<LinearSVM*>& models) {
  std::vector<int> labels;
  labels.reserve(models.size());
  for (LinearSVM* model : models) labels.push_back(model->getClassId());
  return streamMulticlassModelFile(path, labels, [&](std::size_t c, LinearSVM** model) {
    *model = models[c];
    return Status::ok();
  });
}

Status streamMulticlassModelFile(const std::string& path, const std::vector<int>& labels,
                                 const ClassModelSource& modelOf) {
  Status source = Status::ok();
  const Status written = writeFileAtomically(path, [&](std::ostream& os) {
    os << kClassesKey;
    for (int label : labels) os << ' ' << label;
    os << '\n';
    for (std::size_t c = 0; c < labels.size(); ++c) {
      LinearSVM* model = nullptr;
      source = modelOf(c, &model);
      if (!source.isOk() || !model->write(os)) return false;
    }
    return bool(os);
  });
  return source.isOk() ? written : source;
}

}  // namespace forest
