#include "index/bsp_tree_reader.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace forest {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

bool BSPTreeReader::Frontier::operator<(const Frontier& other) const {
  if (undefined != other.undefined) return other.undefined;
  if (!undefined && bound != other.bound) return bound < other.bound;
  return path < other.path;
}

BSPTreeReader::BSPTreeReader(std::string treeDir, const RecordBounds& bounds,
                             LRUCache<int, Instance*>* cache, DistFunc distFunc,
                             const TreeMetadata& metadata)
    : cache_(cache),
      bounds_(bounds),
      blocks_(std::move(treeDir), metadata),
      rootPath_(blocks_.rootPath()),
      distFunc_(distFunc) {}

Status BSPTreeReader::queryNN(Query* query) {
  beginSearch(query);
  bool stopped = false;
  Status status = traverse_to_leaf(rootPath_, &stopped);
  std::string path;
  while (status.isOk() && !stopped && nextPath(&path)) status = traverse_to_leaf(path, &stopped);
  endSearch();
  return status;
}

void BSPTreeReader::beginSearch(Query* query) {
  query_ = query;
  queue_.clear();
}

void BSPTreeReader::endSearch() { queue_.clear(); }

Status BSPTreeReader::traverse_to_leaf(const std::string& path, bool* stopped) {
  // The greedy descent runs as a loop, not by recursion, so that a deep tree (width 1 makes a
  // chain as long as the tree) cannot exhaust the stack. The siblings passed on the way are queued
  // once the descent ends without the query asking to stop.
  *stopped = false;
  pending_.clear();
  std::string current = path;
  for (;;) {
    Block* block = nullptr;
    Status loaded = loadBlock(current, &block);
    if (!loaded.isOk()) return loaded;
    const int n = block->count();

    // Score the children; a child whose whole subtree was removed is not asked.
    scores_.assign(n, kInfinity);
    for (int i = 0; i < n; ++i) {
      const NodeState* entry = findState(block->ids[i]);
      if (entry == nullptr || entry->alive == 0) continue;
      bool removeIt = false;
      scores_[i] = query_->queryFunc(block->instances[i], removeIt);
      if (removeIt) remove(block->instances[i]);
      if (query_->terminate()) {
        *stopped = true;
        return Status::ok();
      }
    }

    // The best child: the earliest strictly smallest score; infinite and NaN scores never win.
    int best = -1;
    double bestScore = 1e300;
    for (int i = 0; i < n; ++i) {
      if (scores_[i] < bestScore) {
        bestScore = scores_[i];
        best = i;
      }
    }
    if (best < 0) break;

    // Bounds of the siblings worth queuing (more than one instance alive below them). In the
    // spherical triangle of the query and the pivots c and k (sides a, b, f) the quotient is the
    // cosine of the angle at c, so the bound is half the pivot distance minus a times that cosine.
    // They are computed now: reading further blocks may evict this block's instances.
    // A bound that is infinite or NaN (pivots at distance 0, or a best score of 0 or pi, make the
    // quotient divide by zero) says nothing about the subtree: such paths are ordered after every
    // finite bound and never pruned by the radius, so no subtree is lost to the division.
    const double a = scores_[best];
    for (int k = 0; k < n; ++k) {
      if (k == best) continue;
      const NodeState* entry = findState(block->ids[k]);
      if (entry == nullptr || entry->alive <= 1) continue;
      const double b = scores_[k];
      const double f = distFunc_(block->instances[best], block->instances[k]);
      const double bound =
          f * 0.5 - a * (std::cos(b) - std::cos(a) * std::cos(f)) / (std::sin(a) * std::sin(f));
      pending_.push_back(Frontier{!std::isfinite(bound), bound, current + "_" + std::to_string(k)});
    }

    if (block->subtreeSizes[best] <= 1) break;
    current += "_" + std::to_string(best);
  }
  for (Frontier& sibling : pending_) queue_.insert(std::move(sibling));
  return Status::ok();
}

bool BSPTreeReader::nextPath(std::string* path) {
  while (!queue_.empty()) {
    auto first = queue_.begin();
    if (!first->undefined && query_->curNNDist() <= first->bound) {
      // Every finite bound after this one is at least as large: only undefined bounds remain.
      queue_.erase(first, queue_.lower_bound(Frontier{true, 0.0, std::string()}));
      continue;
    }
    *path = first->path;
    queue_.erase(first);
    return true;
  }
  return false;
}

void BSPTreeReader::remove(Instance* instance) {
  StatePage* states = findPage(instance->instanceId);
  const uint64_t flag = flagOf(instance->instanceId);
  if (states == nullptr || (states->known & flag) == 0 || (states->removed & flag) != 0) return;
  states->removed |= flag;
  // Parent links point at nodes read earlier (checkParent), so the walk reaches the root.
  for (int a = instance->instanceId; a != -1;) {
    NodeState* ancestor = findState(a);
    if (ancestor == nullptr) break;
    --ancestor->alive;
    a = ancestor->parentId;
  }
}

void BSPTreeReader::shrinkReset() {
  for (const auto& stored : storedBlocks_) {
    const StoredBlock& block = stored.second;
    for (int i = block.first; i < block.first + block.count; ++i)
      findState(storedIds_[i])->alive = storedSizes_[i];
  }
  // Only known instances are ever removed.
  for (const std::unique_ptr<StatePage>& states : statePages_) {
    if (states) states->removed = 0;
  }
}

int BSPTreeReader::aliveCount(int instanceId) const {
  const NodeState* entry = findState(instanceId);
  return entry == nullptr ? 0 : entry->alive;
}

std::vector<std::pair<std::string, double>> BSPTreeReader::queuedPaths() const {
  std::vector<std::pair<std::string, double>> paths;
  for (const Frontier& entry : queue_) paths.emplace_back(entry.path, entry.bound);
  return paths;
}

Status BSPTreeReader::loadBlock(const std::string& path, Block** block) {
  *block = &visiting_;
  BlockName name;
  // Every path a search visits is the root's or a child's of a block it stored.
  [[maybe_unused]] const bool reachable = nameOf(path, &name);
  assert(reachable);
  const StoredBlock* stored = findStored(name);
  if (stored == nullptr) return loadNewBlock(path, name);

  // A stored block: use the cached instances while the cache holds them all; at the first one
  // it no longer holds, read the file again and re-enter exactly the missing ones.
  visiting_.clear();
  visiting_.ids.assign(storedIds_.begin() + stored->first,
                       storedIds_.begin() + stored->first + stored->count);
  visiting_.subtreeSizes.assign(storedSizes_.begin() + stored->first,
                                storedSizes_.begin() + stored->first + stored->count);
  visiting_.parentId = stored->parentId;
  for (int i = 0; i < stored->count; ++i) {
    Instance* cached = cache_->get(visiting_.ids[i]);
    if (cached == nullptr) {
      Block fresh;
      Status status = readBlock(path, &fresh);
      if (status.isOk() && fresh.ids != visiting_.ids) {
        fresh.deleteInstances();
        status = changedInUse(path);
      }
      if (status.isOk()) status = adoptInstances(path, &fresh);
      if (!status.isOk()) {
        visiting_.clear();
        return status;
      }
      visiting_.instances.swap(fresh.instances);
      fresh.clear();
      break;
    }
    visiting_.instances.push_back(cached);
  }
  return Status::ok();
}

Status BSPTreeReader::loadNewBlock(const std::string& path, const BlockName& name) {
  Status status = readBlock(path, &visiting_);
  if (status.isOk()) {
    status = checkParent(path, name, visiting_);
    if (!status.isOk()) visiting_.deleteInstances();
  }
  if (status.isOk()) status = adoptInstances(path, &visiting_);
  if (!status.isOk()) return status;
  storeBlock(name, visiting_);
  return Status::ok();
}

void BSPTreeReader::storeBlock(const BlockName& name, const Block& block) {
  const int home = homeOf(name, block);
  for (int i = 0; i < block.count(); ++i) {
    StatePage& states = page(block.ids[i]);
    NodeState& entry = states.states[block.ids[i] % kStatePage];
    if (entry.home < 0) entry.home = home;
    const uint64_t flag = flagOf(block.ids[i]);
    if ((states.known & flag) != 0) continue;
    states.known |= flag;
    entry.parentId = block.parentId;
    entry.alive = block.subtreeSizes[i];
  }
  storedBlocks_.emplace(
      keyOf(name),
      StoredBlock{home, block.parentId, static_cast<int>(storedIds_.size()), block.count()});
  storedIds_.insert(storedIds_.end(), block.ids.begin(), block.ids.end());
  storedSizes_.insert(storedSizes_.end(), block.subtreeSizes.begin(), block.subtreeSizes.end());
}

const BSPTreeReader::StoredBlock* BSPTreeReader::findStored(const BlockName& name) const {
  auto found = storedBlocks_.find(keyOf(name));
  return found == storedBlocks_.end() ? nullptr : &found->second;
}

int BSPTreeReader::homeOf(const BlockName& name, const Block& block) {
  // A block read before (by a scan) has its home already.
  for (int id : block.ids) {
    const NodeState* entry = findState(id);
    if (entry != nullptr && entry->home >= 0 && homeNames_[entry->home] == name) return entry->home;
  }
  homeNames_.push_back(name);
  return static_cast<int>(homeNames_.size()) - 1;
}

bool BSPTreeReader::nameOf(const std::string& path, BlockName* name) const {
  // path is rootPath_ followed by "_slot" per level; each level's parent must be stored.
  if (path.compare(0, rootPath_.size(), rootPath_) != 0) return false;
  BlockName current;  // the root's
  for (std::size_t at = rootPath_.size(); at < path.size();) {
    if (path[at] != '_') return false;
    std::size_t end = at + 1;
    int slot = 0;
    for (; end < path.size() && path[end] >= '0' && path[end] <= '9' && end - at <= 9; ++end)
      slot = slot * 10 + (path[end] - '0');
    if (end == at + 1) return false;
    const StoredBlock* parent = findStored(current);
    if (parent == nullptr) return false;
    current = BlockName{parent->home, slot};
    at = end;
  }
  *name = current;
  return true;
}

std::string BSPTreeReader::pathOf(int home) const {
  std::vector<int> slots;
  for (int h = home; homeNames_[h].parentHome >= 0; h = homeNames_[h].parentHome)
    slots.push_back(homeNames_[h].slot);
  std::string path = rootPath_;
  for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot)
    path += "_" + std::to_string(*slot);
  return path;
}

bool BSPTreeReader::knows(int instanceId) const {
  const NodeState* entry = findState(instanceId);
  return entry != nullptr && entry->home >= 0;
}

int BSPTreeReader::homeOf(int instanceId) const { return findState(instanceId)->home; }

Status BSPTreeReader::fetch(int instanceId, Instance** out) {
  *out = nullptr;
  if (!knows(instanceId)) return Status::ok();
  if ((*out = cache_->get(instanceId)) != nullptr) return Status::ok();
  // Only the wanted instance is parsed and enters the cache: its block-mates would crowd out
  // instances that training wants. The block's bytes stay at hand for the next fetch, since
  // callers fetch the instances of one block one after another.
  const int home = findState(instanceId)->home;
  if (fetchedHome_ != home) {
    fetchedHome_ = -1;
    Status read = blocks_.read(pathOf(home), &fetchedBytes_);
    if (!read.isOk()) return read;
    countRead(static_cast<int64_t>(fetchedBytes_.size()));
    fetchedHome_ = home;
  }
  std::string fault;
  const RecordRead read = readBlockEntry(fetchedBytes_, bounds_, instanceId, &spare_, &fault);
  if (read == RecordRead::kEnd) return Status::ok();
  if (read == RecordRead::kCorrupt)
    return Status::error("corrupt block file " + blocks_.nameOf(pathOf(home)) + ": " + fault);
  if (read != RecordRead::kRecord)
    return Status::error("truncated or corrupt block file " + blocks_.nameOf(pathOf(home)));
  bias_.appendTo(&spare_);
  // The entry's slot (an evicted instance's, when the cache is full) takes the parsed instance, and
  // the spare takes the slot's old storage for the next parse.
  *out = cache_->insert(instanceId);
  std::swap(**out, spare_);
  return Status::ok();
}

Status BSPTreeReader::scan(const std::function<void(Instance*)>& visit) {
  // Each block file to read, with its name and the identifier of the entry whose children it lists.
  struct Pending {
    std::string path;
    BlockName name;
    int parentId;
  };
  std::vector<Pending> pending = {{rootPath_, BlockName{}, -1}};
  while (!pending.empty()) {
    const std::string path = std::move(pending.back().path);
    const BlockName name = pending.back().name;
    const int parentId = pending.back().parentId;
    pending.pop_back();
    Block fresh;
    Status read = readBlock(path, &fresh, true);
    // A pass meets a block whose parent is wrong as the search does.
    if (read.isOk() && fresh.count() > 0 && fresh.parentId != parentId) {
      read = parentFault(path, fresh.parentId, parentId);
      fresh.deleteInstances();
    }
    if (!read.isOk()) {
      blocks_.endPass();
      return read;
    }
    const StoredBlock* stored = findStored(name);
    int home;
    if (stored == nullptr) {
      // Only where each instance lies is kept, a name per block: the search stores a block's
      // arrays when it first visits it, and a fetch reads the file itself.
      home = homeOf(name, fresh);
      for (int id : fresh.ids) {
        NodeState& entry = page(id).states[id % kStatePage];
        if (entry.home < 0) entry.home = home;
      }
    } else if (!std::equal(fresh.ids.begin(), fresh.ids.end(), storedIds_.begin() + stored->first,
                           storedIds_.begin() + stored->first + stored->count)) {
      fresh.deleteInstances();
      blocks_.endPass();
      return changedInUse(path);
    } else {
      home = stored->home;
    }
    for (Instance* x : fresh.instances) visit(x);
    // Children in reverse slot order on the stack, so that they are read in slot order.
    for (int i = fresh.count() - 1; i >= 0; --i) {
      if (fresh.subtreeSizes[i] > 1)
        pending.push_back({path + "_" + std::to_string(i), BlockName{home, i}, fresh.ids[i]});
    }
    fresh.deleteInstances();
  }
  blocks_.endPass();
  return Status::ok();
}

Status BSPTreeReader::readBlock(const std::string& path, Block* block, bool sequential) {
  block->clear();
  Status read = blocks_.read(path, &readBytes_, sequential);
  if (read.isOk())
    read = parseBlock(readBytes_.data(), readBytes_.size(), blocks_.nameOf(path), bounds_, block);
  if (!read.isOk()) return read;
  countRead(static_cast<int64_t>(readBytes_.size()));
  for (Instance* x : block->instances) bias_.appendTo(x);
  return Status::ok();
}

Status BSPTreeReader::checkParent(const std::string& path, const BlockName& name,
                                  const Block& block) const {
  if (block.count() == 0) return Status::ok();
  int expected = -1;
  if (path != rootPath_) {
    // Not reached through its parent: nothing to compare with.
    if (name.parentHome < 0) return Status::ok();
    const StoredBlock* parent = findStored(homeNames_[name.parentHome]);
    if (parent == nullptr || name.slot < 0 || name.slot >= parent->count) return Status::ok();
    expected = storedIds_[parent->first + name.slot];
  }
  if (block.parentId == expected) return Status::ok();
  return parentFault(path, block.parentId, expected);
}

Status BSPTreeReader::parentFault(const std::string& path, int parentId, int expected) const {
  return Status::error("corrupt block file " + blocks_.nameOf(path) + ": parent identifier " +
                       std::to_string(parentId) + " where " + std::to_string(expected) +
                       " was expected");
}

Status BSPTreeReader::changedInUse(const std::string& path) const {
  return Status::error("block file " + blocks_.nameOf(path) +
                       " changed while the index was in use");
}

Status BSPTreeReader::adoptInstances(const std::string& path, Block* fresh) {
  // Every put below may evict the least recently used unlocked entry; as long as the unlocked
  // room holds the whole block, that entry is never one of this block's.
  const int room = cache_->getCapacity() - cache_->getLockedCount();
  if (room < fresh->count()) {
    const int count = fresh->count();
    fresh->deleteInstances();
    return Status::error("Cache size " + std::to_string(cache_->getCapacity()) + " with " +
                         std::to_string(cache_->getLockedCount()) +
                         " locked instances has no room for the " + std::to_string(count) +
                         " instances of block file " + blocks_.nameOf(path));
  }
  for (int i = 0; i < fresh->count(); ++i) {
    Instance* cached = cache_->get(fresh->ids[i]);
    if (cached != nullptr) {
      delete fresh->instances[i];
      fresh->instances[i] = cached;
    } else {
      fresh->instances[i] =
          cache_->put(fresh->ids[i], std::unique_ptr<Instance>(fresh->instances[i]));
    }
  }
  return Status::ok();
}

BSPTreeReader::StatePage& BSPTreeReader::page(int instanceId) {
  const int index = instanceId / kStatePage;
  if (statePages_.empty()) {
    firstStatePage_ = index;
    statePages_.resize(1);
  } else if (index < firstStatePage_) {
    std::vector<std::unique_ptr<StatePage>> grown(firstStatePage_ - index + statePages_.size());
    std::move(statePages_.begin(), statePages_.end(), grown.begin() + (firstStatePage_ - index));
    statePages_.swap(grown);
    firstStatePage_ = index;
  } else if (index - firstStatePage_ >= static_cast<int>(statePages_.size())) {
    statePages_.resize(index - firstStatePage_ + 1);
  }
  std::unique_ptr<StatePage>& states = statePages_[index - firstStatePage_];
  if (!states) states = std::make_unique<StatePage>();
  return *states;
}

BSPTreeReader::StatePage* BSPTreeReader::findPage(int instanceId) {
  if (instanceId < 0) return nullptr;
  const int index = instanceId / kStatePage - firstStatePage_;
  if (index < 0 || index >= static_cast<int>(statePages_.size())) return nullptr;
  return statePages_[index].get();
}

BSPTreeReader::NodeState* BSPTreeReader::findState(int instanceId) {
  StatePage* states = findPage(instanceId);
  return states == nullptr ? nullptr : &states->states[instanceId % kStatePage];
}

const BSPTreeReader::NodeState* BSPTreeReader::findState(int instanceId) const {
  return const_cast<BSPTreeReader*>(this)->findState(instanceId);
}

}  // namespace forest
