#include "index/bsp_forest_builder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <utility>

#include "common/file_util.h"
#include "index/bsp_tree_builder.h"
#include "index/index_metadata.h"

namespace {

// The instances of one chunk, owned for as long as the chunk is processed.
struct Chunk {
  Chunk() = default;
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  ~Chunk() {
    for (Instance* x : instances) delete x;
  }
  std::vector<Instance*> instances;
};

}  // namespace

BSPForestBuilder::BSPForestBuilder(DataLoader* loader, int treeSize, int treeWidth, std::string indexDir,
                                   RandomGenerator& generator, int randomSampleSize)
    : loader_(loader),
      treeSize_(treeSize),
      treeWidth_(treeWidth),
      indexDir_(std::move(indexDir)),
      generator_(generator),
      randomSampleSize_(randomSampleSize) {}

Status BSPForestBuilder::build(std::ostream& progress) {
  randomPath_ = joinPath(indexDir_, "random");
  random_.open(randomPath_, std::ios::binary | std::ios::trunc);
  if (!random_) {
    return Status::error("cannot create random file " + randomPath_ + ": " +
                         systemErrorText(errno));
  }

  const int chunkLimit = static_cast<int>(std::min<long long>(INT_MAX, 1LL * treesPerChunk_ * treeSize_));
  while (!loader_->atEnd()) {
    Chunk chunk;
    Status read = loader_->readData(chunkLimit, &chunk.instances);
    if (!read.isOk()) return read;
    if (chunk.instances.empty()) break;
    if (randomAppended_ < randomSampleSize_) {
      Status appended = appendToRandomFile(chunk.instances);
      if (!appended.isOk()) return appended;
    }
    for (int round = 0; round < duplicateTimes_; ++round) {
      for (std::size_t begin = 0; begin < chunk.instances.size(); begin += treeSize_) {
        const std::size_t end = std::min(chunk.instances.size(), begin + treeSize_);
        Status built = buildTree(chunk.instances, begin, end, progress);
        if (!built.isOk()) return built;
      }
      // With one tree per chunk this changes no tree; it keeps the random sequence of the
      // following trees the same as with chunks that hold several trees.
      shuffleFront(chunk.instances, chunk.instances.size(), chunk.instances.size(), generator_);
    }
  }

  random_.close();
  if (!random_) {
    return Status::error("cannot write random file " + randomPath_ + ": " + systemErrorText(errno));
  }
  return writeIndexMetadata();
}

Status BSPForestBuilder::appendToRandomFile(const std::vector<Instance*>& chunk) {
  for (Instance* x : chunk) random_ << *x;
  if (!random_) {
    return Status::error("cannot write random file " + randomPath_ + ": " + systemErrorText(errno));
  }
  randomAppended_ += static_cast<long long>(chunk.size());
  return Status::ok();
}

Status BSPForestBuilder::buildTree(const std::vector<Instance*>& chunk, std::size_t begin, std::size_t end,
                                   std::ostream& progress) {
  const int k = treeCount_;
  BSPTreeBuilder tree(treeWidth_, distFunc_, generator_);
  for (std::size_t i = begin; i < end; ++i) tree.addInstance(chunk[i]);
  tree.build();

  const std::string treeDir = treeDirectory(indexDir_, k);
  std::error_code error;
  std::filesystem::create_directory(treeDir, error);
  if (error) return Status::error("cannot create tree directory " + treeDir + ": " + error.message());
  Status saved = tree.save(joinPath(treeDir, "r"));
  if (!saved.isOk()) return saved;

  const int width = treeWidth_;
  const int instances = tree.size();
  const int blocks = tree.blockCount();
  Status described = writeFileAtomically(joinPath(treeDir, "metainfo.txt"), [&](std::ostream& out) {
    out << "Tree_level_width(instanes_per_block): " << width << '\n'
        << "Number_of_Instances: " << instances << '\n'
        << "Number_of_blocks: " << blocks << '\n';
    return true;
  });
  if (!described.isOk()) return described;

  blockTotal_ += blocks;
  progress << "Tree " << k << " built." << std::endl;
  ++treeCount_;
  instancesIndexed_ += static_cast<long long>(end - begin);
  if (progressLog_ != nullptr && progressLog_->due()) {
    std::ostream& log = progressLog_->stream();
    log << "Tree " << k + 1;  // counted from 1 here, for a person; the line on progress counts from 0
    if (expectedInstances_ >= 0) log << " of " << (expectedInstances_ + treeSize_ - 1) / treeSize_;
    log << " built. " << instancesIndexed_ << " instances so far." << std::endl;
  }
  return Status::ok();
}

Status BSPForestBuilder::writeIndexMetadata() const {
  return writeFileAtomically(joinPath(indexDir_, "metainfo.txt"), [this](std::ostream& out) {
    out << "Number_of_Instances: " << loader_->instancesRead() << '\n'
        << "Number_of_features: " << loader_->dimension() << '\n'
        << "Number_of_trees: " << treeCount_ << '\n'
        << "Number_of_blocks_total: " << blockTotal_ << '\n'
        << "Duplicate_times: " << duplicateTimes_;
    return true;
  });
}
