// Training from Python: the estimators' parameters become forestFit's options, read by its own
// command-line rules; in memory (methods 1 and 2) on a CSR matrix, or from an index (method 0).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/first_exception.h"
#include "common/instance.h"
#include "common/instance_array.h"
#include "common/number_argument.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/sparse_vector.h"
#include "common/status.h"
#include "common/thread_count.h"
#include "python/src/module_parts.h"
#include "python/src/python_errors.h"
#include "train/command_line.h"
#include "train/in_memory_methods.h"
#include "train/indexed_method.h"
#include "train/method_table.h"
#include "train/one_vs_rest.h"
#include "train/param.h"
#include "train/training_data.h"

namespace py = pybind11;

namespace forest::python {

namespace {

// forestFit's options as (letter, value) pairs.
using Options = std::vector<std::pair<std::string, std::string>>;

// The parameters of forestFit given options and the training path, read as its command line is,
// with its messages.
Status readParam(const Options& options, const std::string& trainingPath, int threads,
                 Param* param) {
  CommandLine line;
  for (const auto& [letter, value] : options) {
    if (letter.size() != 1) return Status::error("unknown option: -" + letter);
    line.options.emplace_back(letter[0], value);
  }
  line.arguments.push_back(trainingPath);
  Status status = parseCommandLine(line, param);
  if (!status.isOk()) return status;
  param->threads = threads;
  return Status::ok();
}

// What Python keeps of a trained model: its weights over its whole dimension (the bias feature's
// last), the iteration count and the objective on the training data.
struct ModelResult {
  std::vector<double> weights;
  int iterations = 0;
  double objective = 0.0;
};

ModelResult resultOf(const TrainedModel& trained) {
  ModelResult result;
  const WeightVector& w = trained.model->weights();
  result.weights.resize(w.dimension());
  for (uint32_t i = 0; i < w.dimension(); ++i) result.weights[i] = w.weight(i);
  result.iterations = trained.iterations;
  result.objective = trained.fit.objective;
  return result;
}

py::list toPython(const std::vector<ModelResult>& results) {
  py::list out;
  for (const ModelResult& r : results) {
    py::array_t<double> weights(static_cast<py::ssize_t>(r.weights.size()));
    std::copy(r.weights.begin(), r.weights.end(), weights.mutable_data());
    out.append(py::make_tuple(weights, r.iterations, r.objective));
  }
  return out;
}

// The rows of a CSR matrix (indptr, indices, data) of nFeatures columns, labelled by labels.
template <typename Pointer, typename Index>
struct CsrRows {
  const Pointer* indptr;
  const Index* indices;
  const double* data;
  const int32_t* labels;
  int64_t rows;
  int64_t stored;  // the length of indices and data
  int64_t nFeatures;

  // Checks row i and hands its pairs to use; the message of a row that breaks what training
  // requires names it as the data file's reader names a line.
  template <typename Use>
  Status row(int64_t i, std::vector<IndexValuePair>* pairs, Use use) const {
    const int64_t first = indptr[i];
    const int64_t last = indptr[i + 1];
    const auto refused = [i](const std::string& why) {
      return Status::error("row " + std::to_string(i) + " of X: " + why);
    };
    if (first < 0 || last < first || last > stored)
      return refused("indptr is not ascending within the stored values");
    pairs->clear();
    for (int64_t k = first; k < last; ++k) {
      const int64_t j = indices[k];
      if (j < 0 || j >= nFeatures) {
        return refused("feature index " + std::to_string(j) + " is not below " +
                       std::to_string(nFeatures));
      }
      if (!pairs->empty() && j <= pairs->back().index) {
        return refused("feature index " + std::to_string(j) +
                       " is repeated or out of ascending order");
      }
      if (!std::isfinite(data[k]))
        return refused("feature " + std::to_string(j) + " has no finite value");
      pairs->push_back({static_cast<uint32_t>(j), data[k]});
    }
    use(labels[i], *pairs);
    return Status::ok();
  }

  // Every row into one contiguous array (method 2).
  Status into(InstanceArray* array) const {
    std::vector<IndexValuePair> pairs;
    for (int64_t i = 0; i < rows; ++i) {
      Status status = row(i, &pairs, [&](int label, const std::vector<IndexValuePair>& p) {
        array->append(label, FeatureSpan(p.data(), p.data() + p.size()));
      });
      if (!status.isOk()) return status;
    }
    return Status::ok();
  }

  // Every row as an instance of its own, identified by its position, with room for the bias
  // feature (method 1).
  Status into(std::deque<Instance*>* instances) const {
    OwnedInstances<std::deque<Instance*>> built;
    std::vector<IndexValuePair> pairs;
    for (int64_t i = 0; i < rows; ++i) {
      Status status = row(i, &pairs, [&](int label, const std::vector<IndexValuePair>& p) {
        auto features = std::make_unique<simple_sparse_vector>();
        features->reserve(p.size() + 1);
        features->mutablePairs().assign(p.begin(), p.end());
        built.items().push_back(new Instance(static_cast<int>(i), label, std::move(features)));
      });
      if (!status.isOk()) return status;
    }
    instances->swap(built.items());
    return Status::ok();
  }
};

// The training data of param's method from the CSR matrix, the bias feature of -B appended.
template <typename Pointer, typename Index>
Status buildTrainingData(const Param& param, const CsrRows<Pointer, Index>& rows,
                         TrainingData* data) {
  Status status = Status::ok();
  if (methodEntry(param.method).relaxesLoss) {
    std::deque<Instance*> instances;
    status = rows.into(&instances);
    if (status.isOk()) data->adopt(std::move(instances), static_cast<int>(rows.nFeatures));
  } else {
    InstanceArray array;
    status = rows.into(&array);
    if (status.isOk()) data->adopt(std::move(array), static_cast<int>(rows.nFeatures));
  }
  return status.isOk() ? appendBiasFeature(param, data) : status;
}

// The threads of one solver on data: one per million stored features at most, since a waiting
// team of threads costs more than a pass over a small set (the model does not depend on them).
int solverThreads(int threads, const TrainingData& data) {
  std::size_t stored = 0;
  if (data.isContiguous()) {
    stored = data.array().pairCount();
  } else {
    for (const Instance* x : data.instances()) stored += x->features->size();
  }
  return threadsForWork(threads, stored, std::size_t(1) << 20);
}

// Trains each param (its -l against the rest) on data. The classes are independent (each seeds
// its own generator with seed), so with more than one class and thread they train on threads of
// their own, each on one thread, and give the models they give in turn.
Status trainEach(const std::vector<Param>& params, uint32_t seed, const TrainingData& data,
                 std::vector<ModelResult>* results) {
  const std::vector<int> members = allMembers(data);
  const int workers = std::min<int>(params.front().threads, static_cast<int>(params.size()));
  const int threadsPerModel = workers > 1 ? 1 : solverThreads(params.front().threads, data);
  std::vector<Status> outcomes(params.size(), Status::ok());
  results->assign(params.size(), ModelResult());
  std::atomic<std::size_t> next{0};
  FirstException failure;
  const auto work = [&] {
    DiscardingStream discard;
    const TrainingStreams silent{discard, discard};
    for (std::size_t m = next++; m < params.size(); m = next++) {
      failure.run([&] {
        Param param = params[m];
        param.threads = threadsPerModel;
        TrainedModel trained;
        outcomes[m] = trainClassInMemory(param, param.label, seed, data, members, nullptr, silent,
                                         nullptr, &trained);
        if (outcomes[m].isOk()) (*results)[m] = resultOf(trained);
      });
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  failure.rethrow();
  for (const Status& outcome : outcomes) {
    if (!outcome.isOk()) return outcome;
  }
  return Status::ok();
}

template <typename Pointer, typename Index>
Status fitRows(const std::vector<Param>& params, const CsrRows<Pointer, Index>& rows, uint32_t seed,
               std::vector<ModelResult>* results) {
  TrainingData data;
  Status status = buildTrainingData(params.front(), rows, &data);
  return status.isOk() ? trainEach(params, seed, data, results) : status;
}

// The typed view of a numpy index array (int32 or int64, as scipy stores them), or null.
template <typename T>
const T* typed(const py::array& a) {
  return py::isinstance<py::array_t<T>>(a) && (a.flags() & py::array::c_style)
             ? static_cast<const T*>(a.data())
             : nullptr;
}

py::list fitArrays(const std::vector<Options>& optionsPerModel, const py::array& indptr,
                   const py::array& indices,
                   const py::array_t<double, py::array::c_style | py::array::forcecast>& data,
                   const py::array_t<int32_t, py::array::c_style | py::array::forcecast>& labels,
                   int64_t nFeatures, uint32_t seed, int threads) {
  if (optionsPerModel.empty()) throw py::value_error("no model to train");
  std::vector<Param> params(optionsPerModel.size());
  for (std::size_t m = 0; m < params.size(); ++m)
    raiseOnError(readParam(optionsPerModel[m], "X", threads, &params[m]));
  if (methodEntry(params.front().method).source == TrainingSource::kIndex)
    throw py::value_error("training from an index (-s 0) takes an index directory");
  const int64_t rows = labels.size();
  if (indptr.size() != rows + 1 || indices.size() != data.size())
    throw py::value_error("X is no CSR matrix of one row per label");
  if (nFeatures < 0 || nFeatures >= INT32_MAX)
    throw py::value_error("X has more features than a model holds");
  std::vector<ModelResult> results;
  const auto fit = [&](auto pointers, auto columns) {
    const CsrRows<std::remove_const_t<std::remove_pointer_t<decltype(pointers)>>,
                  std::remove_const_t<std::remove_pointer_t<decltype(columns)>>>
        csr{pointers, columns, data.data(), labels.data(), rows, data.size(), nFeatures};
    runWithoutGil("training", [&] { return fitRows(params, csr, seed, &results); });
  };
  const auto withColumns = [&](auto pointers) {
    if (const auto* c = typed<int32_t>(indices))
      fit(pointers, c);
    else if (const auto* c64 = typed<int64_t>(indices))
      fit(pointers, c64);
    else
      throw py::value_error("X's indices must be int32 or int64");
  };
  if (const auto* p = typed<int32_t>(indptr))
    withColumns(p);
  else if (const auto* p64 = typed<int64_t>(indptr))
    withColumns(p64);
  else
    throw py::value_error("X's indptr must be int32 or int64");
  return toPython(results);
}

// Trains from the index at indexDir: every class against the rest, or the larger label against the
// smaller when there are two. Returns the labels of the index and one result per model.
py::tuple fitIndex(const Options& options, const std::string& indexDir, uint32_t seed,
                   int threads) {
  Param param;
  raiseOnError(readParam(options, indexDir, threads, &param));
  param.method = Method::kIndexed;
  raiseOnError(checkTrainingPath(param));
  std::vector<int> labels;
  std::vector<ModelResult> results;
  runWithoutGil("training", [&] {
    RandomGenerator random(seed);
    IndexSession session;
    Status status = openIndexSession(param, &random, &session);
    if (status.isOk()) status = classLabels(session.reader.get(), &labels);
    if (!status.isOk()) return status;
    if (labels.size() < 2) {
      return Status::error("the index " + indexDir +
                           " holds instances of one class only: training needs two");
    }
    const std::vector<int> positives = labels.size() == 2 ? std::vector<int>{labels[1]} : labels;
    DiscardingStream discard;
    const TrainingStreams silent{discard, discard};
    for (int label : positives) {
      TrainedModel trained;
      status = trainClassOnIndex(param, label, seed, &session, session.reader.get(), &random,
                                 silent, nullptr, &trained);
      if (!status.isOk()) return status;
      results.push_back(resultOf(trained));
    }
    return Status::ok();
  });
  return py::make_tuple(labels, toPython(results));
}

}  // namespace

void defineTraining(py::module_& module) {
  module.def("_fit_arrays", &fitArrays, py::arg("options_per_model"), py::arg("indptr"),
             py::arg("indices"), py::arg("data"), py::arg("labels"), py::arg("n_features"),
             py::arg("seed"), py::arg("threads"),
             "Trains one model per list of forestFit options on a CSR matrix whose rows are "
             "labelled by labels; returns (weights, iterations, objective) per model.");
  module.def("_fit_index", &fitIndex, py::arg("options"), py::arg("index_dir"), py::arg("seed"),
             py::arg("threads"),
             "Trains from an index directory with forestFit's options; returns the labels of the "
             "index and (weights, iterations, objective) per model.");
  module.def(
      "_check_options",
      [](const Options& options) {
        Param param;
        raiseOnError(readParam(options, "X", 1, &param));
      },
      py::arg("options"), "Raises ValueError when forestFit would refuse the options.");
}

}  // namespace forest::python
