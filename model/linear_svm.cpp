/*
 * Scores instances against a weight vector and keeps that vector in step with a table of
 * per-instance alphas. Both updateAlpha forms end in setAlpha, which changes the table first and
 * then moves the weights by the difference; clearAlpha empties the two together. Saving writes
 * class id, weights and bias as text, and loading parses that text into locals before replacing
 * members.
 */
#include "model/linear_svm.h"

#include <cmath>
#include <ostream>
#include <string>

#include "common/file_util.h"
#include "common/number_format.h"
#include "model/model_input.h"
#include "model/model_text.h"

namespace forest {

namespace {

// Alphas at or below this are not stored, and changes this small leave the weights alone.
constexpr double kAlphaEpsilon = 1e-12;

}  // namespace

// A negative dimension becomes 0 before the cast, since -1 would turn into 4294967295 as a
// uint32_t.
LinearSVM::LinearSVM(int dimension, int alphaCapacity, int classId)
    : classId_(classId),
      w_(std::make_unique<WeightVector>(static_cast<uint32_t>(dimension < 0 ? 0 : dimension))),
      alphas_(std::make_unique<AlphaTable>(alphaCapacity)) {}

LinearSVM::LinearSVM(int alphaCapacity) : alphas_(std::make_unique<AlphaTable>(alphaCapacity)) {}

LinearSVM::~LinearSVM() = default;

int LinearSVM::getClassId() { return classId_; }

double LinearSVM::predict(Instance* x) { return decisionValue(x->features->span()); }

double LinearSVM::predict(const InstanceView& x) { return decisionValue(x.features); }

// With the bias at index 4 and value 1, dotBelow sums the features below 4 and w[4] * 1 is added,
// whatever x holds at index 4.
double LinearSVM::decisionValue(FeatureSpan x) const {
  if (!w_) return 0.0;
  if (!bias_.enabled()) return x * *w_;
  // The bias term comes last, as the appended feature would in the product.
  return dotBelow(x, *w_, bias_.index()) + w_->weight(bias_.index()) * bias_.value();
}

// Touches the weights alone, as updateWeight does: the alphas keep their values.
void LinearSVM::scaleW(double s) { w_->scale(s); }

double LinearSVM::squaredNormW() { return w_->squaredNorm(); }

void LinearSVM::updateWeight(double s, simple_sparse_vector* x) { w_->add(*x, s); }

double LinearSVM::getAlpha(Instance* x) { return getAlpha(x->instanceId); }

double LinearSVM::getAlpha(int instanceId) { return alphas_->get(instanceId); }

void LinearSVM::updateAlpha(Instance* x, double alpha) {
  setAlpha(x->instanceId, x->label, x->features->span(), alpha);
}

void LinearSVM::updateAlpha(const InstanceView& x, double alpha) {
  setAlpha(x.instanceId, x.label, x.features, alpha);
}

void LinearSVM::setAlpha(int instanceId, int label, FeatureSpan features, double alpha) {
  // Either call yields the alpha held before. Going from 0.5 to 0.8 adds 0.3 x to the weights when
  // label is the class id, and -0.3 x otherwise.
  const double previous =
      alpha > kAlphaEpsilon ? alphas_->insert(instanceId, alpha) : alphas_->remove(instanceId);
  if (std::fabs(previous - alpha) > kAlphaEpsilon) w_->add(features, (alpha - previous) * y(label));
}

void LinearSVM::clearAlpha() {
  alphas_->clear();
  w_->clear();
}

int LinearSVM::alphaSize() { return alphas_->size(); }

int LinearSVM::alphaCap() { return alphas_->capacity(); }

bool LinearSVM::isSV(Instance* x) { return alphas_->get(x->instanceId) != 0.0; }

int LinearSVM::dimension() const { return w_ ? static_cast<int>(w_->dimension()) : 0; }

Status LinearSVM::save(const std::string& path) {
  return writeFileAtomically(path, [this](std::ostream& os) { return write(os); });
}

bool LinearSVM::write(std::ostream& os) const {
  os << "class: " << classId_ << '\n';
  w_->print(os, featureMap_.get());
  if (bias_.enabled()) os << kBiasLineKey << ' ' << formatDouble(bias_.value()) << '\n';
  return bool(os);
}

Status LinearSVM::load(const std::string& path) {
  ModelInput in;
  const Status opened = in.open(path);
  // finish sees the parse result last, so a failed read is reported as such and not as malformed
  // text.
  return opened.isOk() ? in.finish(read(in.stream(), path)) : opened;
}

Status LinearSVM::read(std::istream& in, const std::string& source) {
  int fileClassId = 0;
  std::unique_ptr<WeightVector> weights;
  double fileBias = 0.0;
  Status status = readModelText(in, source, &fileClassId, &weights, &fileBias);
  if (!status.isOk()) return status;
  classId_ = fileClassId;
  w_ = std::move(weights);
  // Must follow the move into w_, because setBias takes the bias index from the new weights.
  setBias(fileBias);
  return Status::ok();
}

void LinearSVM::setBias(double value) {
  // Without this test, dimension() - 1 would be taken at dimension 0; a dimension of 5 puts the
  // bias at index 4.
  const bool room = w_ != nullptr && w_->dimension() > 0;
  bias_ = value > 0 && room ? BiasFeature(w_->dimension() - 1, value) : BiasFeature();
}

}  // namespace forest
