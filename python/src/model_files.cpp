// The suite's model files from Python: written and read by the model library, single-class or
// multiclass.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "model/linear_svm.h"
#include "model/model_file.h"
#include "python/src/module_parts.h"
#include "python/src/python_errors.h"

namespace py = pybind11;

namespace forest::python {

namespace {

using Weights = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Writes the models whose weights are the rows of weights (the bias feature's last when bias > 0)
// and whose classes are classIds: a single-class file for one model unless multiclass.
void saveModel(const std::string& path, const Weights& weights, const std::vector<int>& classIds,
               double bias, bool multiclass) {
  if (weights.ndim() != 2 || static_cast<std::size_t>(weights.shape(0)) != classIds.size() ||
      classIds.empty())
    throw py::value_error("the weights need one row per class");
  if (!multiclass && classIds.size() != 1)
    throw py::value_error("a single-class model file holds one model");
  const py::ssize_t dimension = weights.shape(1);
  if (dimension >= INT32_MAX)
    throw py::value_error("the model's dimension does not fit a model file");
  std::vector<std::unique_ptr<LinearSVM>> models;
  for (std::size_t c = 0; c < classIds.size(); ++c) {
    auto model = std::make_unique<LinearSVM>(static_cast<int>(dimension), 1, classIds[c]);
    const double* row = weights.data(static_cast<py::ssize_t>(c), 0);
    for (py::ssize_t i = 0; i < dimension; ++i) {
      if (row[i] != 0.0) model->weights().setWeight(static_cast<uint32_t>(i), row[i]);
    }
    model->setBias(bias);
    models.push_back(std::move(model));
  }
  Status status = Status::ok();
  {
    py::gil_scoped_release release;
    if (!multiclass) {
      status = models.front()->save(path);
    } else {
      std::vector<LinearSVM*> borrowed;
      for (const auto& model : models) borrowed.push_back(model.get());
      status = saveMulticlassModelFile(path, borrowed);
    }
  }
  raiseOnError(status);
}

// Reads a model file of either kind: whether it is multiclass, and per model its class, its
// weights over its whole dimension and its bias value (0 without a bias feature).
py::tuple loadModel(const std::string& path) {
  ModelFile file;
  runWithoutGil("reading the model", [&] { return loadModelFile(path, 1, &file); });
  py::list models;
  for (const auto& model : file.models) {
    const WeightVector& w = model->weights();
    py::array_t<double> weights(static_cast<py::ssize_t>(w.dimension()));
    double* out = weights.mutable_data();
    for (uint32_t i = 0; i < w.dimension(); ++i) out[i] = w.weight(i);
    models.append(py::make_tuple(model->getClassId(), weights, model->biasFeature().value()));
  }
  return py::make_tuple(file.multiclass, models);
}

}  // namespace

void defineModelFiles(py::module_& module) {
  module.def("_save_model", &saveModel, py::arg("path"), py::arg("weights"), py::arg("class_ids"),
             py::arg("bias"), py::arg("multiclass"),
             "Writes a model file: one model per row of weights (the bias feature's weight last "
             "when bias > 0).");
  module.def("_load_model", &loadModel, py::arg("path"),
             "Reads a model file: (multiclass, [(class_id, weights, bias)]).");
}

}  // namespace forest::python
