#include "model/linear_svm.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "common/file_util.h"

namespace {

// Alphas at or below this are not stored, and changes this small leave the weights alone.
constexpr double kAlphaEpsilon = 1e-12;

// A whole-token signed decimal integer that fits an int.
bool parseClassId(const std::string& token, int* classId) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [next, error] = std::from_chars(begin, end, *classId);
  return error == std::errc() && next == end && begin != end;
}

}  // namespace

LinearSVM::LinearSVM(int dimension, int alphaCapacity, int classId)
    : classId(classId),
      w(std::make_unique<WeightVector>(static_cast<uint32_t>(dimension < 0 ? 0 : dimension))),
      alphas(std::make_unique<HashTable<int, double>>(alphaCapacity)) {}

LinearSVM::LinearSVM(int alphaCapacity) : alphas(std::make_unique<HashTable<int, double>>(alphaCapacity)) {}

LinearSVM::~LinearSVM() = default;

int LinearSVM::getClassId() { return classId; }

double LinearSVM::predict(Instance* x) { return w ? *x->features * *w : 0.0; }

void LinearSVM::scaleW(double s) { w->scale(s); }

double LinearSVM::snormW() { return w->squaredNorm(); }

void LinearSVM::updateWeight(double s, simple_sparse_vector* x) { w->add(*x, s); }

double LinearSVM::getAlpha(Instance* x) { return alphas->get(x->instanceId); }

void LinearSVM::updateAlpha(Instance* x, double alpha) {
  const double previous =
      alpha > kAlphaEpsilon ? alphas->insert(x->instanceId, alpha) : alphas->remove(x->instanceId);
  if (std::fabs(previous - alpha) > kAlphaEpsilon) w->add(*x->features, (alpha - previous) * y(x));
}

void LinearSVM::clearAlpha() {
  alphas->clear();
  w->clear();
}

int LinearSVM::alphaSize() { return alphas->size(); }

int LinearSVM::alphaCap() { return alphas->capacity(); }

bool LinearSVM::isSV(Instance* x) {
  const double* alpha = alphas->find(x->instanceId);
  return alpha != nullptr && *alpha != 0.0;
}

int LinearSVM::dimension() const { return w ? static_cast<int>(w->dimension()) : 0; }

Status LinearSVM::save(const std::string& path) {
  return writeFileAtomically(path, [this](std::ostream& os) {
    os << "class: " << classId << '\n';
    w->print(os);
    return bool(os);
  });
}

Status LinearSVM::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Status::error("read model fails");
  std::string header;
  std::string classToken;
  int fileClassId = 0;
  if (!(in >> header >> classToken) || header != "class:" || !parseClassId(classToken, &fileClassId)) {
    return Status::error(path + ": missing the \"class: <label>\" header");
  }
  std::unique_ptr<WeightVector> weights;
  Status status = WeightVector::read(in, path, &weights);
  if (!status.isOk()) return status;
  classId = fileClassId;
  w = std::move(weights);
  return Status::ok();
}
