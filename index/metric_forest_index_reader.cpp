#include "index/metric_forest_index_reader.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "common/file_util.h"
#include "index/class_file.h"
#include "index/index_metadata.h"

MetricForestIndexReader::MetricForestIndexReader(std::string indexDir, LRUCache<int, Instance*>* cache,
                                                 RandomGenerator* random)
    : indexDir(std::move(indexDir)), cache(cache), random(random) {}

Status MetricForestIndexReader::open(const std::string& indexDir, LRUCache<int, Instance*>* cache,
                                     RandomGenerator* random, std::unique_ptr<MetricForestIndexReader>* out) {
  std::unique_ptr<MetricForestIndexReader> reader(new MetricForestIndexReader(indexDir, cache, random));
  IndexMetadata metadata;
  Status status = readIndexMetadata(indexDir, &metadata);
  if (!status.isOk()) return status;
  if (metadata.treeCount == 0) return Status::error("the index " + indexDir + " is empty: it holds no trees");
  reader->instanceCount = metadata.instanceCount;
  reader->featureCount = metadata.featureCount;
  for (int k = 0; k < metadata.treeCount; ++k) {
    const std::string treeDir = treeDirectory(indexDir, k);
    int width = 0;
    status = readTreeWidth(treeDir, &width);
    if (!status.isOk()) return status;
    reader->maxTreeWidth = std::max(reader->maxTreeWidth, width);
    const RecordBounds bounds = {metadata.instanceCount, metadata.featureCount, std::nullopt};
    reader->trees.push_back(std::make_unique<BSPTreeReader>(treeDir, bounds, cache));
  }
  *out = std::move(reader);
  return Status::ok();
}

Status MetricForestIndexReader::readRecords(const std::string& path, const char* what, int limit,
                                            std::optional<int> label, std::deque<Instance*>* out) const {
  const std::size_t before = out->size();
  Status status = readRecordFile(path, what, {instanceCount, featureCount, label}, limit, out);
  if (!status.isOk()) return status;
  for (std::size_t i = before; i < out->size(); ++i) bias.appendTo((*out)[i]);
  return Status::ok();
}

Status MetricForestIndexReader::queryRandom(int n, std::deque<Instance*>* out) {
  if (n <= 0) return Status::ok();
  return readRecords(joinPath(indexDir, "random"), "random file", n, std::nullopt, out);
}

Status MetricForestIndexReader::queryByLabel(int label, std::deque<Instance*>* out) {
  return readRecords(classFilePath(indexDir, label), "class file", -1, label, out);
}

void MetricForestIndexReader::setBiasFeature(const BiasFeature& bias) {
  this->bias = bias;
  for (auto& tree : trees) tree->setBiasFeature(bias);
}

void MetricForestIndexReader::shuffleTrees() {
  shuffleFront(trees, trees.size(), trees.size(), *random);
}

void MetricForestIndexReader::queryByNN(Query* query, int n, double minPrecision) {
  const int treeCount = static_cast<int>(trees.size());
  const int start = cursor;
  shuffleTrees();
  int visited = 0;
  while (static_cast<int>(query->retSet()->size()) < n) {
    trees[cursor]->queryNN(query);
    visited += query->visitCount;
    query->visitCount = 0;
    cursor = (cursor + 1) % treeCount;
    if (cursor == 0) shuffleTrees();
    if (visited > 100 && static_cast<double>(query->retSet()->size()) / visited < minPrecision) break;
    if (cursor == start) break;
  }
  query->visitCount = visited;
}

void MetricForestIndexReader::queryByNN_init(Query* query, int n, double minPrecision) {
  for (auto& tree : trees) {
    tree->beginSearch(query);
    tree->_traverse_to_leaf(tree->rootPath());
  }
  this->query = query;
  target = n;
  cursor = 0;
  activeTrees = static_cast<int>(trees.size());
  this->minPrecision = minPrecision;
}

bool MetricForestIndexReader::queryByNN_inc() {
  if (activeTrees > 0) {
    BSPTreeReader* tree = trees[cursor].get();
    std::string path;
    for (int expansions = 0;;) {
      if (!tree->nextPath(&path) || tree->_traverse_to_leaf(path)) {
        retireTree();
        break;
      }
      if (++expansions == stepsPerInc) {
        cursor = (cursor + 1) % activeTrees;
        break;
      }
    }
  }
  if (activeTrees == 0) return true;
  const int results = static_cast<int>(query->retSet()->size());
  if (query->visitCount > 1000 && static_cast<double>(results) / query->visitCount < minPrecision) return true;
  return results >= target;
}

void MetricForestIndexReader::retireTree() {
  trees[cursor]->endSearch();
  --activeTrees;
  std::swap(trees[cursor], trees[activeTrees]);
  if (activeTrees > 0) cursor %= activeTrees;
}

void MetricForestIndexReader::cancelShrink() {
  for (auto& tree : trees) tree->shrinkReset();
}

int64_t MetricForestIndexReader::blockBytesRead() {
  int64_t bytes = 0;
  for (const auto& tree : trees) bytes += tree->bytesRead();
  return bytes;
}
