// Data files from Python: read into a CSR matrix by the suite's parser, shuffled as forestMix does
// and indexed as forestGrow does.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/number_argument.h"
#include "common/progress_log.h"
#include "common/random.h"
#include "common/thread_count.h"
#include "index/index_build.h"
#include "python/src/module_parts.h"
#include "python/src/python_errors.h"
#include "tools/shuffler.h"
#include "train/training_data.h"

namespace py = pybind11;

namespace forest::python {

namespace {

// The pairs of array as CSR arrays: indptr and indices of Index, data, labels; copied on threads
// threads.
template <typename Index>
py::tuple csrOf(const InstanceArray& array, int threads) {
  const py::ssize_t rows = array.size();
  const auto stored = static_cast<py::ssize_t>(array.pairCount());
  py::array_t<Index> indptr(rows + 1);
  py::array_t<Index> indices(stored);
  py::array_t<double> data(stored);
  py::array_t<int32_t> labels(rows);
  Index* pointers = indptr.mutable_data();
  Index* columns = indices.mutable_data();
  double* values = data.mutable_data();
  int32_t* y = labels.mutable_data();
  {
    py::gil_scoped_release release;
    const IndexValuePair* pairs = array.allPairs().begin();
#pragma omp parallel for num_threads(threads) schedule(static) if (stored > (1 << 20))
    for (py::ssize_t k = 0; k < stored; ++k) {
      columns[k] = static_cast<Index>(pairs[k].index);
      values[k] = pairs[k].value;
    }
    // The rows' stretches follow one another from the first pair.
#pragma omp parallel for num_threads(threads) schedule(static) if (rows > (1 << 16))
    for (py::ssize_t i = 0; i < rows; ++i) {
      const FeatureSpan row = array.features(static_cast<int>(i));
      pointers[i] = static_cast<Index>(row.begin() - pairs);
      y[i] = array.label(static_cast<int>(i));
    }
    pointers[rows] = static_cast<Index>(stored);
  }
  return py::make_tuple(data, indices, indptr, labels);
}

// Reads the data file at path (plain or gzip) on threads threads: (data, indices, indptr, labels,
// dimension), the errors those of forestFit reading its training file.
py::tuple readDataFile(const std::string& path, int threads) {
  threads = threadsForFile(threads, path);
  TrainingData file;
  runWithoutGil("reading the data file", [&] { return file.readContiguous(path, threads); });
  const InstanceArray& array = file.array();
  py::tuple csr = array.pairCount() < static_cast<std::size_t>(INT32_MAX)
                      ? csrOf<int32_t>(array, threads)
                      : csrOf<int64_t>(array, threads);
  return py::make_tuple(csr[0], csr[1], csr[2], csr[3], file.dimension());
}

// A count argument read by the programs' rule for it (kPositiveWholeNumber), named as they name it.
int positiveCount(const std::string& name, long long value) {
  int count = 0;
  raiseOnError(readArgument(name, std::to_string(value), kPositiveWholeNumber, &count));
  return count;
}

void shuffle(const std::string& dataPath, const std::string& outPath, long long blockSize,
             uint32_t seed) {
  const int size = positiveCount("block_size", blockSize);
  runWithoutGil("shuffling", [&] {
    RandomGenerator random(seed);
    DiscardingStream discard;
    ProgressLog log(discard);
    return shuffleDataFile(dataPath, LineLimit(), outPath, size, random, discard, log);
  });
}

void buildIndex(const std::string& dataPath, const std::string& indexDir, long long treeSize,
                long long treeWidth, int threads) {
  IndexBuildSettings settings;
  settings.dataFile = dataPath;
  settings.indexDir = indexDir;
  settings.treeSize = positiveCount("tree_size", treeSize);
  settings.treeWidth = positiveCount("tree_width", treeWidth);
  settings.threads = threads < 1 ? 1 : threads;
  runWithoutGil("building the index", [&] {
    DiscardingStream discard;
    ProgressLog log(discard);
    return buildIndexDirectory(settings, discard, &log);
  });
}

}  // namespace

void defineDataFiles(py::module_& module) {
  module.def("_read_data_file", &readDataFile, py::arg("path"), py::arg("threads"),
             "Reads a data file into (data, indices, indptr, labels, dimension).");
  module.def("_shuffle", &shuffle, py::arg("data_path"), py::arg("out_path"), py::arg("block_size"),
             py::arg("seed"),
             "Writes the instances of data_path in random order to out_path, as forestMix does.");
  module.def("_build_index", &buildIndex, py::arg("data_path"), py::arg("index_dir"),
             py::arg("tree_size"), py::arg("tree_width"), py::arg("threads"),
             "Builds the index directory of data_path, as forestGrow does.");
}

}  // namespace forest::python
