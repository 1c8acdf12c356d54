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

LinearSVM::LinearSVM(int dimension, int alphaCapacity, int classId)
    : classId(classId),
      w(std::make_unique<WeightVector>(static_cast<uint32_t>(dimension < 0 ? 0 : dimension))),
      alphas(std::make_unique<AlphaTable>(alphaCapacity)) {}

LinearSVM::LinearSVM(int alphaCapacity) : alphas(std::make_unique<AlphaTable>(alphaCapacity)) {}

LinearSVM::~LinearSVM() = default;

int LinearSVM::getClassId() { return classId; }

double LinearSVM::predict(Instance* x) { return decisionValue(x->features->span()); }

double LinearSVM::predict(const InstanceView& x) { return decisionValue(x.features); }

double LinearSVM::decisionValue(FeatureSpan x) const {
  if (!w) return 0.0;
  if (!bias.enabled()) return x * *w;
  // The bias term comes last, as the appended feature would in the product.
  return dotBelow(x, *w, bias.index()) + w->weight(bias.index()) * bias.value();
}

void LinearSVM::scaleW(double s) { w->scale(s); }

double LinearSVM::squaredNormW() { return w->squaredNorm(); }

void LinearSVM::updateWeight(double s, simple_sparse_vector* x) { w->add(*x, s); }

double LinearSVM::getAlpha(Instance* x) { return getAlpha(x->instanceId); }

double LinearSVM::getAlpha(int instanceId) { return alphas->get(instanceId); }

void LinearSVM::updateAlpha(Instance* x, double alpha) {
  setAlpha(x->instanceId, x->label, x->features->span(), alpha);
}

void LinearSVM::updateAlpha(const InstanceView& x, double alpha) {
  setAlpha(x.instanceId, x.label, x.features, alpha);
}

void LinearSVM::setAlpha(int instanceId, int label, FeatureSpan features, double alpha) {
  const double previous =
      alpha > kAlphaEpsilon ? alphas->insert(instanceId, alpha) : alphas->remove(instanceId);
  if (std::fabs(previous - alpha) > kAlphaEpsilon) w->add(features, (alpha - previous) * y(label));
}

void LinearSVM::clearAlpha() {
  alphas->clear();
  w->clear();
}

int LinearSVM::alphaSize() { return alphas->size(); }

int LinearSVM::alphaCap() { return alphas->capacity(); }

bool LinearSVM::isSV(Instance* x) { return alphas->get(x->instanceId) != 0.0; }

int LinearSVM::dimension() const { return w ? static_cast<int>(w->dimension()) : 0; }

Status LinearSVM::save(const std::string& path) {
  return writeFileAtomically(path, [this](std::ostream& os) { return write(os); });
}

bool LinearSVM::write(std::ostream& os) const {
  os << "class: " << classId << '\n';
  w->print(os, featureMap.get());
  if (bias.enabled()) os << kBiasLineKey << ' ' << formatDouble(bias.value()) << '\n';
  return bool(os);
}

Status LinearSVM::load(const std::string& path) {
  ModelInput in;
  const Status opened = in.open(path);
  return opened.isOk() ? in.finish(read(in.stream(), path)) : opened;
}

Status LinearSVM::read(std::istream& in, const std::string& source) {
  int fileClassId = 0;
  std::unique_ptr<WeightVector> weights;
  double fileBias = 0.0;
  const Status status = readModelText(in, source, &fileClassId, &weights, &fileBias);
  if (!status.isOk()) return status;
  classId = fileClassId;
  w = std::move(weights);
  setBias(fileBias);
  return Status::ok();
}

void LinearSVM::setBias(double value) {
  const bool room = w != nullptr && w->dimension() > 0;
  bias = value > 0 && room ? BiasFeature(w->dimension() - 1, value) : BiasFeature();
}

}  // namespace forest
