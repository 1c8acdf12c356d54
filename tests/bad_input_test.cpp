// Broken and hostile input across the five programs: every bad file must end the program with
// status 1 and a message naming the problem, change no input file, and leave no output behind,
// whole or partial: earlier outputs keep their content and nothing new appears in the directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/hand_made_index.h"
#include "tests/support/test_support.h"
#include "train/forest_fit.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Every file under root with its content, every directory (as "<dir>") and every link (as
// "<link target>", never read: a link may lead to /dev/zero), by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      entries[name] = "<link " + fs::read_symlink(entry.path()).string() + ">";
    else if (entry.is_fifo())
      entries[name] = "<fifo>";  // opening it to read would wait for a writer
    else
      entries[name] = entry.is_directory() ? "<dir>" : readFile(entry.path().string());
  }
  return entries;
}

// The paths that differ between two snapshots, each with what happened to it; empty when none.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string described;
  for (const auto& [path, content] : before) {
    const auto now = after.find(path);
    if (now == after.end())
      described += " removed " + path + ";";
    else if (now->second != content)
      described += " changed " + path + ";";
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) described += " created " + entry.first + ";";
  }
  return described;
}

// The good material the bad files are made from, built once: the first lines of a shared data
// set, an index of it with small trees and a model trained on it.
class Material {
 public:
  static const Material& get() {
    static const Material material;
    return material;
  }
  const std::string& goodLines() const { return goodLines_; }
  const std::string& model() const { return model_; }
  // Copies the index into dir/name: its packed layout, or with files its layout of one file per
  // block.
  void copyIndex(const fs::path& dir, const std::string& name, bool files = false) const {
    fs::copy(built_.path() / (files ? "idx-files" : "idx"), dir / name,
             fs::copy_options::recursive);
  }

 private:
  Material() {
    std::ifstream in(dataPath("heart_scale.train"));
    std::string line;
    for (int k = 0; k < 60 && std::getline(in, line); ++k) goodLines_ += line + "\n";
    const std::string data = built_.file("good.txt");
    writeFile(data, goodLines_);
    EXPECT_EQ(run(programPath("forestGrow"), {data, "10", "4", built_.file("idx")}).exitCode, 0);
    {
      const ScopedEnvironmentVariable layout("FOREST_LAYOUT", "files");
      EXPECT_EQ(
          run(programPath("forestGrow"), {data, "10", "4", built_.file("idx-files")}).exitCode, 0);
    }
    EXPECT_EQ(run(programPath("forestFit"), {"-s", "1", data, built_.file("good.model")}).exitCode,
              0);
    model_ = readFile(built_.file("good.model"));
  }

  TempDir built_;
  std::string goodLines_;
  std::string model_;
};

// Writes into dir the inputs a case needs; the program then runs in dir.
using Prepare = std::function<void(const fs::path& dir)>;

struct BadFile {
  std::string name;     // what is wrong
  Prepare prepare;      // writes it as "bad" (a file or a directory) into the directory
  std::string message;  // a fragment of the expected error message; "bad" stands for its path
};

// A data file whose first 25 lines are good, so that the programs have written temporary files,
// trees or predictions by the time they meet the bad line.
Prepare dataFileWithLine(const std::string& line) {
  return [line](const fs::path& dir) {
    const std::string& good = Material::get().goodLines();
    std::size_t at = 0;
    for (int k = 0; k < 25; ++k) at = good.find('\n', at) + 1;
    writeFile((dir / "bad").string(), good.substr(0, at) + line + "\n" + good.substr(at));
  };
}

Prepare fileWithContent(const std::string& content) {
  return [content](const fs::path& dir) { writeFile((dir / "bad").string(), content); };
}

Prepare aDirectory() {
  return [](const fs::path& dir) { fs::create_directory(dir / "bad"); };
}

std::string binaryGarbage() {
  std::string bytes;
  unsigned state = 12345;
  for (int k = 0; k < 3000; ++k) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 16);
  }
  return bytes;
}

// A program's command line for a bad file: "bad" is replaced by the bad file's path.
struct Program {
  std::string name;
  std::vector<std::string> args;
  // Earlier outputs in the directory (written before the run; they must survive unchanged).
  Prepare earlierOutputs;
};

Prepare earlierFile(const std::string& name, const std::string& content) {
  return [name, content](const fs::path& dir) { writeFile((dir / name).string(), content); };
}

Prepare goodModelAs(const std::string& name) {
  return [name](const fs::path& dir) { writeFile((dir / name).string(), Material::get().model()); };
}

Prepare both(Prepare a, Prepare b) {
  return [a, b](const fs::path& dir) {
    a(dir);
    b(dir);
  };
}

// Runs program on bad (prepared in a fresh directory) and checks status, message and files. The
// bad file is at badPath when one is given. writtenOutput names an output the failure still
// writes whole, left out of the comparison.
void expectRejected(const Program& program, const BadFile& bad, const std::string& badPath = "",
                    const std::string& writtenOutput = "") {
  SCOPED_TRACE(program.name + " on " + bad.name);
  TempDir dir;
  bad.prepare(dir.path());
  if (program.earlierOutputs) program.earlierOutputs(dir.path());
  const std::string path = badPath.empty() ? (dir.path() / "bad").string() : badPath;
  std::vector<std::string> args = program.args;
  for (std::string& arg : args) {
    if (arg == "bad") arg = path;
  }
  auto before = snapshot(dir.path());
  before.erase(writtenOutput);

  const testing_support::RunResult result =
      run(programPath(program.name), args, dir.path().string());

  EXPECT_EQ(result.exitCode, 1) << result.err;
  std::string message = bad.message;
  if (const std::size_t at = message.find("bad"); at != std::string::npos)
    message.replace(at, 3, path);
  EXPECT_NE(result.err.find(message), std::string::npos) << "stderr: " << result.err;
  auto after = snapshot(dir.path());
  after.erase(writtenOutput);
  EXPECT_EQ(changes(before, after), "");
}

std::vector<Program> dataFileReaders() {
  return {
      {"forestMix",
       {"bad", "shuffled.txt", "10"},
       earlierFile("shuffled.txt", "earlier shuffle\n")},
      {"forestGrow",
       {"bad", "10", "4", "idx"},
       [](const fs::path& dir) { Material::get().copyIndex(dir, "idx"); }},
      {"forestFit", {"-s", "1", "bad", "out.model"}, goodModelAs("out.model")},
      {"forestScore",
       {"bad", "good.model", "predictions"},
       both(goodModelAs("good.model"), earlierFile("predictions", "1\n-1\n"))},
      {"forestScoreTrace", {"bad", "good.model"}, goodModelAs("good.model")},
  };
}

TEST(BadInputTest, BadDataFilesAreRejectedByEveryReader) {
  const std::vector<BadFile> bad = {
      {"binary garbage", fileWithContent(binaryGarbage()), "bad:1: label"},
      {"a feature 1:2:3", dataFileWithLine("1 1:2:3"),
       "bad:26: feature \"1:2:3\" has no readable value"},
      {"an index of 2^32", dataFileWithLine("1 4294967296:1"),
       "bad:26: feature index \"4294967296\" is above"},
      {"a value 1e999", dataFileWithLine("-1 3:1e999"),
       "bad:26: feature \"3:1e999\" has no readable value"},
      {"a value nan", dataFileWithLine("-1 3:nan"),
       "bad:26: feature \"3:nan\" has no readable value"},
      {"a label abc", dataFileWithLine("abc 1:1"), "bad:26: label \"abc\" is not an integer"},
      {"a terminal escape as label", dataFileWithLine("\x1b]0;owned\x07\x1b[2J 1:1"),
       "bad:26: label \"\\x1b]0;owned\\x07\\x1b[2J\" is not an integer"},
      {"a squared norm that overflows", dataFileWithLine("-1 1:1e300"),
       "bad:26: the squared norm of the features is not finite"},
      {"a directory", aDirectory(), "cannot read bad: Is a directory"},
  };
  for (const Program& program : dataFileReaders()) {
    for (const BadFile& file : bad) expectRejected(program, file);
  }
}

// /proc/self/mem opens, but reading its first page fails with EIO, for root too: a file that
// cannot be read (chmod 000 would not stop root, and the tests run as root in CI).
TEST(BadInputTest, UnreadableDataFileIsRejectedByEveryReader) {
  const BadFile unreadable = {"an unreadable file", [](const fs::path&) {},
                              "cannot read bad: Input/output error"};
  for (const Program& program : dataFileReaders())
    expectRejected(program, unreadable, "/proc/self/mem");
}

// An empty data file is a valid, empty data set for the shuffler and the index builder; for
// training and scoring it is not.
TEST(BadInputTest, EmptyDataFileHasNothingToTrainOrScore) {
  const BadFile empty = {"an empty file", fileWithContent(""), ""};
  const std::vector<Program> programs = dataFileReaders();
  const std::map<std::string, std::string> messages = {{"forestFit", "holds no instance"},
                                                       {"forestScore", "Wrong test file"},
                                                       {"forestScoreTrace", "Wrong test file"}};
  for (const Program& program : programs) {
    if (messages.count(program.name) == 0) continue;
    BadFile file = empty;
    file.message = messages.at(program.name);
    expectRejected(program, file);
  }
}

TEST(BadInputTest, BadModelFilesAreRejectedByBothScorers) {
  const std::string test = dataPath("heart_scale.test");
  const std::vector<Program> scorers = {
      {"forestScore", {test, "bad", "predictions"}, earlierFile("predictions", "1\n-1\n")},
      {"forestScoreTrace", {test, "bad"}, nullptr},
  };
  const std::vector<BadFile> bad = {
      {"an empty file", fileWithContent(""), "bad: missing the \"class: <label>\" header"},
      {"binary garbage", fileWithContent(binaryGarbage()),
       "bad: missing the \"class: <label>\" header"},
      {"an index beyond the dimension", fileWithContent("class: 1\n3\n0:0.5 7:1 \n"),
       "bad: weight index 7 is not below the dimension 3"},
      {"a dimension of 2^32", fileWithContent("class: 1\n4294967296\n0:1 \n"),
       "bad: dimension 4294967296 is too large"},
      {"a value 1e999", fileWithContent("class: 1\n3\n0:1e999 \n"),
       "bad: cannot read the value of weight 0"},
      {"a weight nan", fileWithContent("class: 1\n3\n0:0.5 1:nan \n"),
       "bad: weight 1 is not a finite number"},
      {"a weight inf", fileWithContent("class: 1\n3\n2:-inf \n"),
       "bad: weight 2 is not a finite number"},
      {"a bias nan", fileWithContent("class: 1\n3\n0:0.5 \nbias: nan\n"),
       "bad: the bias line does not give a finite value"},
      {"a directory", aDirectory(), "cannot read bad: Is a directory"},
  };
  for (const Program& program : scorers) {
    for (const BadFile& file : bad) expectRejected(program, file);
  }
}

// Damage to one file of an index that forestFit (method 0) reads: packed, or with files of one file
// per block.
Prepare damagedIndex(const std::function<void(const fs::path& index)>& damage, bool files = false) {
  return [damage, files](const fs::path& dir) {
    Material::get().copyIndex(dir, "bad", files);
    damage(dir / "bad");
  };
}

void overwriteStart(const fs::path& file, const std::string& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void replaceLine(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = readFile(file.string());
  text.replace(text.find(from), from.size(), to);
  writeFile(file.string(), text);
}

// A fault patched into the first instance record of an index file, the record starting at offset.
enum class RecordPatch { kNaNValue, kIndexBeyondTheFeatures, kRepeatedIndex };

void patchFirstRecord(const fs::path& file, std::size_t offset, RecordPatch patch) {
  std::string bytes = readFile(file.string());
  int32_t count = 0;
  std::memcpy(&count, bytes.data() + offset + 8, 4);
  ASSERT_GE(count, 2) << file;
  char* pairs = bytes.data() + offset + 12;  // count x (uint32 index, float64 value)
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const uint32_t beyond = 2147483647;
  switch (patch) {
    case RecordPatch::kNaNValue:
      std::memcpy(pairs + 4, &nan, 8);
      break;
    case RecordPatch::kIndexBeyondTheFeatures:
      std::memcpy(pairs + 12 * (count - 1), &beyond, 4);
      break;
    case RecordPatch::kRepeatedIndex:
      std::memcpy(pairs + 12, pairs, 4);
      break;
  }
  writeFile(file.string(), bytes);
}

// The first record of the random file starts at its first byte, that of a block file after the
// count (offset 4).
Prepare patchedRandomFile(RecordPatch patch) {
  return damagedIndex(
      [patch](const fs::path& index) { patchFirstRecord(index / "random", 0, patch); });
}

// The fields of a packed file: the block count after the 8 bytes of the magic, then 20 bytes of
// table per block (uint64 offset, uint32 length, int32 parent block, int32 slot), then the records.
int32_t packedBlockCount(const fs::path& file) {
  int32_t count = 0;
  std::memcpy(&count, readFile(file.string()).data() + 8, 4);
  return count;
}
std::size_t packedTableEntry(int block) { return 12 + 20 * static_cast<std::size_t>(block); }
void overwriteAt(const fs::path& file, std::size_t offset, const void* bytes, std::size_t size) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
Prepare damagedPackedFile(const std::function<void(const fs::path& packed)>& damage) {
  return damagedIndex([damage](const fs::path& index) { damage(index / "tree0" / "blocks"); });
}
Prepare packedFileReplacedBy(const std::function<void(const fs::path& packed)>& replace) {
  return damagedPackedFile([replace](const fs::path& packed) {
    fs::remove(packed);
    replace(packed);
  });
}

Prepare randomFileReplacedBy(const std::function<void(const fs::path& random)>& replace) {
  return damagedIndex([replace](const fs::path& index) {
    fs::remove(index / "random");
    replace(index / "random");
  });
}

// A message of the trainer that has stopped early and saved the model trained so far.
const std::string kStopped = "training stopped early, the model trained so far is saved: ";

// How a run of forestFit from a damaged index ended.
struct Outcome {
  int exitCode = -1;
  std::string err;
  std::string stop;         // the line that says training stopped, or empty
  bool searched = false;    // a search step was taken ("|S|=") before the stop
  bool modelSaved = false;  // the earlier model was replaced by one that forestScore takes
  std::string changes;      // what else changed in the directory (see changes)
};

// Runs forestFit, at a fixed seed, with options and then -b 20 on the index "bad" that prepare
// writes into a fresh directory, over an earlier model.
Outcome trainOn(const Prepare& prepare, const std::vector<std::string>& options) {
  TempDir dir;
  prepare(dir.path());
  goodModelAs("out.model")(dir.path());
  auto before = snapshot(dir.path());
  before.erase("out.model");
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-b", "20", "bad", "out.model"});
  const ScopedEnvironmentVariable seed("FOREST_SEED", "1");
  const RunResult result = run(programPath("forestFit"), args, dir.path().string());
  Outcome outcome;
  outcome.exitCode = result.exitCode;
  outcome.err = result.err;
  for (const std::string& line : lines(result.err)) {
    if (line.rfind(kStopped, 0) == 0) outcome.stop = line;
    if (line.find("|S|=") != std::string::npos && outcome.stop.empty()) outcome.searched = true;
  }
  auto after = snapshot(dir.path());
  after.erase("out.model");
  outcome.changes = changes(before, after);
  outcome.modelSaved =
      readFile(dir.file("out.model")) != Material::get().model() &&
      run(programPath("forestScore"),
          {dataPath("heart_scale.test"), dir.file("out.model"), dir.file("predictions")})
              .exitCode == 0;
  return outcome;
}

// The block file of a child of tree0's root, in the layout of one file per block; a search with -r
// 1 reads it (every search visits whole trees), one with -r 0.01 never does (it stops at the first
// instance of every root), so that a check reads it first.
const char kChildBlock[] = "tree0/r_0";
Prepare damagedChildBlock(const std::function<void(const fs::path& block)>& damage) {
  return damagedIndex(
      [damage](const fs::path& index) {
        ASSERT_TRUE(fs::exists(index / kChildBlock));
        damage(index / kChildBlock);
      },
      true);
}

// A damaged block file stops training in one way, whether a search or a whole-data check meets it
// first: the model trained so far is saved, the stop names the file, and the exit status is the
// same.
TEST(BadInputTest, ADamagedBlockFileStopsTrainingAlikeMetByTheSearchOrByACheck) {
  const std::string child = std::string("bad/") + kChildBlock;
  const std::vector<BadFile> bad = {
      {"a truncated block file",
       damagedChildBlock([](const fs::path& block) { fs::resize_file(block, 30); }),
       "truncated or corrupt block file " + child},
      {"a block count of 2^31-1",
       damagedChildBlock([](const fs::path& block) { overwriteStart(block, "\xff\xff\xff\x7f"); }),
       "corrupt block file " + child +
           ": it lists 2147483647 entries, more than the index has instances (60)"},
      {"a FIFO as block file", damagedChildBlock([](const fs::path& block) {
         fs::remove(block);
         ASSERT_EQ(mkfifo(block.c_str(), 0600), 0);
       }),
       "block file " + child + " is not a regular file"},
      {"/dev/zero as block file", damagedChildBlock([](const fs::path& block) {
         fs::remove(block);
         fs::create_symlink("/dev/zero", block);
       }),
       "block file " + child + " is not a regular file"},
      {"a NaN in a block file", damagedChildBlock([](const fs::path& block) {
         patchFirstRecord(block, 4, RecordPatch::kNaNValue);
       }),
       "corrupt block file " + child +
           ": record 1 has a value that is not finite at feature index"},
      {"an index beyond the features in a block file", damagedChildBlock([](const fs::path& block) {
         patchFirstRecord(block, 4, RecordPatch::kIndexBeyondTheFeatures);
       }),
       "corrupt block file " + child +
           ": record 1 has feature index 2147483647, not below the feature count 14"},
      {"a repeated index in a block file", damagedChildBlock([](const fs::path& block) {
         patchFirstRecord(block, 4, RecordPatch::kRepeatedIndex);
       }),
       "corrupt block file " + child + ": record 1 has feature index"},
      {"the children of another node", damagedChildBlock([](const fs::path& block) {
         fs::copy_file(block.parent_path() / "r_1", block, fs::copy_options::overwrite_existing);
       }),
       "corrupt block file " + child + ": parent identifier "},
      {"a NaN in a packed record below the root", damagedPackedFile([](const fs::path& packed) {
         uint64_t offset = 0;
         std::memcpy(&offset, readFile(packed.string()).data() + packedTableEntry(1), 8);
         patchFirstRecord(packed, offset + 4, RecordPatch::kNaNValue);
       }),
       "corrupt block file bad/tree0/blocks (node r_"},
  };
  for (const BadFile& file : bad) {
    SCOPED_TRACE(file.name);
    const Outcome search = trainOn(file.prepare, {"-r", "1"});
    const Outcome check = trainOn(file.prepare, {"-r", "0.01"});
    EXPECT_NE(search.stop.find(kStopped + file.message), std::string::npos) << search.err;
    EXPECT_FALSE(search.searched) << search.err;
    EXPECT_TRUE(check.searched) << check.err;
    EXPECT_EQ(check.stop, search.stop) << check.err;
    // The check that stopped counted no class, so none is called absent.
    EXPECT_EQ(check.err.find("holds no instance"), std::string::npos) << check.err;
    EXPECT_EQ(check.exitCode, search.exitCode);
    EXPECT_TRUE(search.modelSaved);
    EXPECT_TRUE(check.modelSaved);
    EXPECT_EQ(search.changes, "");
    EXPECT_EQ(check.changes, "");
  }
}

// A corrupt instance count sizes nothing: the index is refused when opened, also by -l all (whose
// classes together would size their bookkeeping by it), under an address-space limit far below
// what the count would take. A tree directory that is a link to another tree holds as many
// instances as the tree it replaces, so only a pass over the whole index finds it: -l all's listing
// of the labels refuses the index, and a check stops training with the model so far.
TEST(BadInputTest, CorruptInstanceCountsAreRefusedWithoutTakingMemory) {
  const Prepare linkedTree = damagedIndex([](const fs::path& index) {
    fs::remove_all(index / "tree1");
    fs::create_directory_symlink("tree0", index / "tree1");
  });
  const Prepare hugeCount = damagedIndex([](const fs::path& index) {
    replaceLine(index / "metainfo.txt", "Number_of_Instances: 60",
                "Number_of_Instances: 2147483647");
  });
  const Prepare hugeTreeCount = damagedIndex([](const fs::path& index) {
    replaceLine(index / "tree5" / "metainfo.txt", "Number_of_Instances: 10",
                "Number_of_Instances: 2147483637");
  });
  const struct {
    std::string name;
    Prepare prepare;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"an instance count of 2^31-1",
       hugeCount,
       {"-l", "all", "bad", "out.model"},
       "bad/metainfo.txt: Number_of_Instances 2147483647 is not the 60 instances its trees hold\n"},
      {"an instance count of 2^31-1",
       hugeCount,
       {"-s", "0", "bad", "out.model"},
       "bad/metainfo.txt: Number_of_Instances 2147483647 is not the 60 instances its trees hold\n"},
      {"a tree's count that makes the sum 2^31-1",
       hugeTreeCount,
       {"-l", "all", "bad", "out.model"},
       "bad/metainfo.txt: Number_of_Instances 60 is not the 2147483687 instances its trees hold\n"},
      // Instance 7 is the first entry of tree0's root, the first instance a pass reads.
      {"a tree linked to another",
       linkedTree,
       {"-l", "all", "bad", "out.model"},
       "corrupt index bad: instance 7 is held twice, the second time by bad/tree1\n"},
  };
  const ScopedEnvironmentVariable threads("FOREST_THREADS", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.args[0] + " " + c.args[1]);
    TempDir dir;
    c.prepare(dir.path());
    goodModelAs("out.model")(dir.path());
    const auto before = snapshot(dir.path());
    const RunResult result =
        runInLimitedAddressSpace(300000000, "forestFit", c.args, dir.path().string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(changes(before, snapshot(dir.path())), "");
  }

  const Outcome checked = trainOn(linkedTree, {});
  EXPECT_EQ(checked.stop,
            kStopped + "corrupt index bad: instance 7 is held twice, the second time by bad/tree1");
  EXPECT_TRUE(checked.searched);
  EXPECT_EQ(checked.exitCode, kStoppedEarlyExitStatus);
  EXPECT_TRUE(checked.modelSaved);
  EXPECT_EQ(checked.changes, "");
}

TEST(BadInputTest, DamagedIndexIsRejectedByTheTrainer) {
  const Program fit = {"forestFit", {"-b", "20", "bad", "out.model"}, goodModelAs("out.model")};
  const std::vector<BadFile> bad = {
      {"a negative tree count", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_trees: 6", "Number_of_trees: -1");
       }),
       "bad/metainfo.txt:3: expected \"Number_of_trees: <count>\""},
      {"a terminal escape in the metadata", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_trees: 6", "Number_of_trees: \x1b[2J");
       }),
       "bad/metainfo.txt:3: expected \"Number_of_trees: <count>\", found \"Number_of_trees: "
       "\\x1b[2J\""},
      {"a tree count of 2^31-1", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_trees: 6", "Number_of_trees: 2147483647");
       }),
       "cannot open tree metadata file bad/tree6/metainfo.txt"},
      {"no metadata file",
       damagedIndex([](const fs::path& index) { fs::remove(index / "metainfo.txt"); }),
       "cannot open index metadata file bad/metainfo.txt"},
      {"a FIFO as metadata file", damagedIndex([](const fs::path& index) {
         fs::remove(index / "metainfo.txt");
         ASSERT_EQ(mkfifo((index / "metainfo.txt").c_str(), 0600), 0);
       }),
       "index metadata file bad/metainfo.txt is not a regular file"},
      {"/dev/zero as tree metadata file", damagedIndex([](const fs::path& index) {
         fs::remove(index / "tree0" / "metainfo.txt");
         fs::create_symlink("/dev/zero", index / "tree0" / "metainfo.txt");
       }),
       "tree metadata file bad/tree0/metainfo.txt is not a regular file"},
      {"a truncated random file",
       damagedIndex([](const fs::path& index) { fs::resize_file(index / "random", 77); }),
       "truncated or corrupt random file bad/random"},
      {"binary garbage as random file", damagedIndex([](const fs::path& index) {
         writeFile((index / "random").string(), binaryGarbage());
       }),
       "random file bad/random"},
      {"a data file where the index should be", fileWithContent(Material::get().goodLines()),
       "bad is a data file, not an index directory: train from it with -s 1 or -s 2, or build its "
       "index with "
       "forestGrow first"},
      {"a directory as random file",
       randomFileReplacedBy([](const fs::path& random) { fs::create_directory(random); }),
       "random file bad/random is a directory"},
      {"an empty random file",
       randomFileReplacedBy([](const fs::path& random) { writeFile(random.string(), ""); }),
       "random file bad/random holds no instance"},
      // Opens, but reading its first page fails with EIO, for root too.
      {"an unreadable random file", randomFileReplacedBy([](const fs::path& random) {
         fs::create_symlink("/proc/self/mem", random);
       }),
       "cannot read random file bad/random: Input/output error"},
      {"a NaN in the random file", patchedRandomFile(RecordPatch::kNaNValue),
       "corrupt random file bad/random: record 1 has a value that is not finite at feature index"},
      {"an index beyond the features in the random file",
       patchedRandomFile(RecordPatch::kIndexBeyondTheFeatures),
       "corrupt random file bad/random: record 1 has feature index 2147483647, not below the "
       "feature count 14"},
      {"a repeated index in the random file", patchedRandomFile(RecordPatch::kRepeatedIndex),
       "corrupt random file bad/random: record 1 has feature index"},
      {"an unknown layout", damagedIndex([](const fs::path& index) {
         replaceLine(index / "tree0" / "metainfo.txt", "Block_layout: packed",
                     "Block_layout: zipped");
       }),
       "bad/tree0/metainfo.txt:4: expected \"Block_layout: packed\" or \"Block_layout: files\", "
       "found \"Block_layout: zipped\""},
      {"an instance count of 2^31-1", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_Instances: 60",
                     "Number_of_Instances: 2147483647");
       }),
       "bad/metainfo.txt: Number_of_Instances 2147483647 is not the 60 instances its trees hold"},
      {"an instance count below the trees'", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_Instances: 60", "Number_of_Instances: 59");
       }),
       "bad/metainfo.txt: Number_of_Instances 59 is not the 60 instances its trees hold"},
      {"a tree count that leaves a tree out", damagedIndex([](const fs::path& index) {
         replaceLine(index / "metainfo.txt", "Number_of_trees: 6", "Number_of_trees: 5");
       }),
       "bad/metainfo.txt: Number_of_Instances 60 is not the 50 instances its trees hold"},
      {"a tree's instance count above its share", damagedIndex([](const fs::path& index) {
         replaceLine(index / "tree3" / "metainfo.txt", "Number_of_Instances: 10",
                     "Number_of_Instances: 2147483647");
       }),
       "bad/metainfo.txt: Number_of_Instances 60 is not the 2147483697 instances its trees hold"},
  };
  for (const BadFile& file : bad) expectRejected(fit, file);
}

// Every field of a packed file is checked against the file's size and the tree's metadata before
// anything is allocated or read by it. The file is opened when the first search meets the tree, so
// that a damaged one stops training as any damaged block file does.
TEST(BadInputTest, DamagedPackedFileStopsTrainingWithTheModelSoFar) {
  const std::vector<BadFile> bad = {
      {"a packed file cut inside its table",
       damagedPackedFile([](const fs::path& packed) { fs::resize_file(packed, 30); }),
       "corrupt packed block file bad/tree0/blocks: it lists "},
      {"a packed file cut inside its last record", damagedPackedFile([](const fs::path& packed) {
         fs::resize_file(packed, fs::file_size(packed) - 10);
       }),
       "has length"},
      {"a packed file cut inside its header",
       damagedPackedFile([](const fs::path& packed) { fs::resize_file(packed, 5); }),
       "truncated packed block file bad/tree0/blocks"},
      {"no packed header",
       damagedPackedFile([](const fs::path& packed) { overwriteStart(packed, "FBLOCKS9"); }),
       "corrupt packed block file bad/tree0/blocks: no packed header"},
      {"a block count of 2^31-1", damagedPackedFile([](const fs::path& packed) {
         const int32_t count = 2147483647;
         overwriteAt(packed, 8, &count, 4);
       }),
       "corrupt packed block file bad/tree0/blocks: it lists 2147483647 blocks, which its "},
      {"a block count the metadata does not give", damagedIndex([](const fs::path& index) {
         const fs::path metadata = index / "tree0" / "metainfo.txt";
         std::string text = readFile(metadata.string());
         const std::size_t at = text.find("Number_of_blocks: ") + 18;
         text.replace(at, text.find('\n', at) - at, "1");
         writeFile(metadata.string(), text);
       }),
       "; the tree's metadata says 1"},
      {"a record offset that leaves a gap", damagedPackedFile([](const fs::path& packed) {
         uint64_t offset = 0;
         std::memcpy(&offset, readFile(packed.string()).data() + packedTableEntry(1), 8);
         offset += 1;
         overwriteAt(packed, packedTableEntry(1), &offset, 8);
       }),
       "corrupt packed block file bad/tree0/blocks: block 1 starts at "},
      {"a record length of 2^32-1", damagedPackedFile([](const fs::path& packed) {
         const uint32_t length = 4294967295u;
         overwriteAt(packed, packedTableEntry(0) + 8, &length, 4);
       }),
       "corrupt packed block file bad/tree0/blocks: block 0 has length 4294967295"},
      {"a block whose parent comes after it", damagedPackedFile([](const fs::path& packed) {
         const int32_t parent = 7;
         overwriteAt(packed, packedTableEntry(1) + 12, &parent, 4);
       }),
       "corrupt packed block file bad/tree0/blocks: block 1 hangs from block 7"},
      {"two blocks in one slot", damagedPackedFile([](const fs::path& packed) {
         // Block 2 is the second child of the root or a child of block 1; either way slot -1
         // cannot follow a slot of the same parent.
         const int32_t parent = 0;
         const int32_t slot = -1;
         overwriteAt(packed, packedTableEntry(1) + 12, &parent, 4);
         overwriteAt(packed, packedTableEntry(2) + 12, &parent, 4);
         overwriteAt(packed, packedTableEntry(2) + 16, &slot, 4);
       }),
       "corrupt packed block file bad/tree0/blocks: block 2 has slot -1 after slot"},
      {"a NaN in a packed record", damagedPackedFile([](const fs::path& packed) {
         patchFirstRecord(packed, packedTableEntry(packedBlockCount(packed)) + 4,
                          RecordPatch::kNaNValue);
       }),
       "corrupt block file bad/tree0/blocks (node r): record 1 has a value that is not finite"},
      {"no packed file", packedFileReplacedBy([](const fs::path&) {}),
       "cannot open packed block file bad/tree0/blocks: No such file or directory"},
      {"a FIFO as packed file", packedFileReplacedBy([](const fs::path& packed) {
         ASSERT_EQ(mkfifo(packed.c_str(), 0600), 0);
       }),
       "packed block file bad/tree0/blocks is not a regular file"},
      {"/dev/zero as packed file", packedFileReplacedBy([](const fs::path& packed) {
         fs::create_symlink("/dev/zero", packed);
       }),
       "packed block file bad/tree0/blocks is not a regular file"},
      {"a directory as packed file",
       packedFileReplacedBy([](const fs::path& packed) { fs::create_directory(packed); }),
       "packed block file bad/tree0/blocks is not a regular file"},
  };
  for (const BadFile& file : bad) {
    SCOPED_TRACE(file.name);
    const Outcome outcome = trainOn(file.prepare, {});
    EXPECT_NE(outcome.stop.find(file.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(outcome.searched) << outcome.err;
    EXPECT_EQ(outcome.exitCode, kStoppedEarlyExitStatus);
    EXPECT_TRUE(outcome.modelSaved);
    EXPECT_EQ(outcome.changes, "");
  }
}

// A FIFO or a device in the place of an index file is refused without waiting on it or reading it
// without end, by forestFit's listing of the labels (-l all, before anything trains) and by
// forestClass (which reads every block, not the random file).
TEST(BadInputTest, SpecialIndexFilesAreRefusedByTheLabelListingAndByForestClass) {
  const auto replacedBy = [](const std::string& file, bool fifo, bool files) {
    return damagedIndex(
        [file, fifo](const fs::path& index) {
          fs::remove(index / file);
          if (fifo)
            ASSERT_EQ(mkfifo((index / file).c_str(), 0600), 0);
          else
            fs::create_symlink("/dev/zero", index / file);
        },
        files);
  };
  std::vector<BadFile> bad;
  for (const bool fifo : {true, false}) {
    const std::string kind = fifo ? "a FIFO as " : "/dev/zero as ";
    bad.push_back({kind + "block file", replacedBy("tree0/r_0", fifo, true),
                   "block file bad/tree0/r_0 is not a regular file"});
    bad.push_back({kind + "packed file", replacedBy("tree0/blocks", fifo, false),
                   "packed block file bad/tree0/blocks is not a regular file"});
    bad.push_back({kind + "tree metadata file", replacedBy("tree0/metainfo.txt", fifo, false),
                   "tree metadata file bad/tree0/metainfo.txt is not a regular file"});
  }
  const Program listing = {
      "forestFit", {"-l", "all", "-b", "20", "bad", "out.model"}, goodModelAs("out.model")};
  const Program classes = {"forestClass", {"bad", "1"}, nullptr};
  for (const BadFile& file : bad) {
    expectRejected(listing, file);
    expectRejected(classes, file);
  }
  const BadFile random = {"a FIFO as random file", replacedBy("random", true, false),
                          "random file bad/random is not a regular file"};
  expectRejected(listing, random);
}

// Imbalanced training reads the class file of the trained label besides the random file.
TEST(BadInputTest, BadClassFilesAreRejectedByImbalancedTraining) {
  const Program fit = {
      "forestFit", {"-U", "1", "-b", "20", "bad", "out.model"}, goodModelAs("out.model")};
  const auto classFile = [](const std::function<void(const fs::path& classFile)>& make) {
    return damagedIndex([make](const fs::path& index) {
      fs::create_directory(index / "classDir");
      make(index / "classDir" / "class1");
    });
  };
  const std::vector<BadFile> bad = {
      {"/dev/zero as class file",
       classFile([](const fs::path& file) { fs::create_symlink("/dev/zero", file); }),
       "class file bad/classDir/class1 is not a regular file"},
      {"a FIFO as class file",
       classFile([](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }),
       "class file bad/classDir/class1 is not a regular file"},
      {"a directory as class file",
       classFile([](const fs::path& file) { fs::create_directory(file); }),
       "class file bad/classDir/class1 is a directory"},
      {"an empty class file", classFile([](const fs::path& file) { writeFile(file.string(), ""); }),
       "class file bad/classDir/class1 holds no instance"},
      {"a file as class directory", damagedIndex([](const fs::path& index) {
         writeFile((index / "classDir").string(), "my notes\n");
       }),
       "cannot open class file bad/classDir/class1: Not a directory"},
      {"the random file as class file of label 1", classFile([](const fs::path& file) {
         fs::copy_file(file.parent_path().parent_path() / "random", file);
       }),
       "corrupt class file bad/classDir/class1: record"},
  };
  for (const BadFile& file : bad) expectRejected(fit, file);
}

// Outputs that cannot be written: a directory where the output file goes, a file where the index
// directory goes. The programs must say so rather than report success.
TEST(BadInputTest, OutputsThatCannotBeWrittenAreReported) {
  const std::string data = dataPath("heart_scale.train");
  const std::string test = dataPath("heart_scale.test");
  const BadFile directory = {"a directory as output", aDirectory(),
                             "cannot write bad: Is a directory"};
  const std::vector<Program> programs = {
      {"forestMix", {test, "bad", "10"}, nullptr},
      {"forestFit", {"-s", "1", data, "bad"}, nullptr},
      {"forestScore", {test, "good.model", "bad"}, goodModelAs("good.model")},
      {"forestScoreTrace", {"-p", "bad", test, "good.model"}, goodModelAs("good.model")},
  };
  for (const Program& program : programs) expectRejected(program, directory);
  // An output in a directory that does not exist: the message gives the system's reason.
  const std::vector<std::pair<Program, std::string>> missing = {
      {{"forestMix", {test, "missing/out", "10"}, nullptr},
       "cannot create missing/out: No such file or directory"},
      {{"forestFit", {"-s", "1", data, "missing/out"}, nullptr},
       "cannot create missing/out: No such file or directory"},
      {{"forestScore", {test, "good.model", "missing/out"}, goodModelAs("good.model")},
       "cannot create missing/out: No such file or directory"},
      {{"forestScoreTrace", {"-p", "missing/out", test, "good.model"}, goodModelAs("good.model")},
       "cannot create missing/out: No such file or directory"},
  };
  for (const auto& [program, message] : missing) {
    expectRejected(program, {"a missing directory", [](const fs::path&) {}, message});
  }
  expectRejected({"forestGrow", {data, "10", "4", "bad"}, nullptr},
                 {"a file as index directory", fileWithContent("my notes\n"),
                  "bad exists and is not a directory"});
}

// Outputs that can never be written are found before the work, not after it: forestFit says so
// before it trains (it prints nothing), forestScoreTrace before it scores, forestClass before it
// reads the index.
TEST(BadInputTest, OutputsThatCannotBeWrittenAreFoundBeforeTheWork) {
  const std::string data = dataPath("heart_scale.train");
  const std::string test = dataPath("heart_scale.test");
  const std::string longName(250, 'm');
  const Prepare danglingLink = [](const fs::path& dir) {
    fs::create_symlink("missing/model", dir / "bad");
  };
  const Prepare aFile = fileWithContent("my notes\n");
  const Prepare indexWithDirectoryAsClassFile = [](const fs::path& dir) {
    Material::get().copyIndex(dir, "idx");
    fs::create_directories(dir / "idx" / "classDir" / "class1");
  };
  const struct {
    Program program;
    BadFile output;
  } cases[] = {
      {{"forestFit", {"-s", "1", data, "bad"}, nullptr},
       {"a link into a missing directory", danglingLink,
        "cannot create bad: No such file or directory"}},
      {{"forestFit", {"-s", "1", data, "bad/model"}, nullptr},
       {"a path through a file", aFile, "cannot write bad/model: Not a directory"}},
      {{"forestFit", {"-s", "1", data, longName + longName}, nullptr},
       {"a name too long", [](const fs::path&) {}, ": File name too long"}},
      // The model's name is short enough, the trace directory's (the name and
      // ".s1.S0.m10000000.dir") is not.
      {{"forestFit", {"-s", "1", "-t", "1", data, std::string(240, 'm')}, nullptr},
       {"a trace directory name too long", [](const fs::path&) {},
        ".m10000000.dir: File name too long"}},
      {{"forestScoreTrace", {"-p", "bad/plot.svg", test, "good.model"}, nullptr},
       {"a path through a file", both(aFile, goodModelAs("good.model")),
        "cannot write bad/plot.svg: Not a directory"}},
      {{"forestClass", {"idx", "1"}, nullptr},
       {"a directory as class file", indexWithDirectoryAsClassFile,
        "cannot write idx/classDir/class1: Is a directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.name + " on " + c.output.name);
    TempDir dir;
    c.output.prepare(dir.path());
    const auto before = snapshot(dir.path());
    const RunResult result = run(programPath(c.program.name), c.program.args, dir.path().string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.output.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "the work ran first";
    EXPECT_EQ(changes(before, snapshot(dir.path())), "");
  }
}

// Each program under an address-space limit on an input that needs more: no abort, a message, exit
// status 1, and nothing beside the inputs afterwards (no staging, no partial output). The readers
// of model files catch the failure themselves and name the file. (AddressSanitizer reserves more
// address space than the limit leaves, so the test runs in plain builds only.)
TEST(BadInputTest, RunningOutOfMemoryEndsWithAMessageAndLeavesNothing) {
  if (!addressSpaceLimitApplies()) GTEST_SKIP() << "needs prlimit, without AddressSanitizer";
  TempDir dir;
  // A million empty lines: instances that the shuffler, the index builder and the trainer hold in
  // memory (about 60 MB), from a file of 1 MB.
  writeFile(dir.file("empty.txt"), std::string(1000000, '\n') + "1 1:1\n-1 2:1\n");
  // Six hundred thousand weights: held compactly, as the dimension is far larger, they still need
  // more than the limit.
  std::string hugeModel = "class: 1\n2000000000\n";
  for (int i = 0; i < 600000; ++i) hugeModel += std::to_string(i) + ":1 ";
  writeFile(dir.file("huge.model"), hugeModel + "\n");
  // An index of 300000 instances of label 1, which forestClass holds in memory (about 40 MB).
  constexpr int kInstances = 300000;
  hand_made_index::writeMetadata(dir.file("idx"), kInstances, {{kInstances, kInstances}});
  std::vector<hand_made_index::Entry> entries;
  for (int id = 0; id < kInstances; ++id) entries.push_back({id, 1});
  hand_made_index::writeBlock(dir.file("idx/tree0/r"), -1, entries);
  // The same instances in an index that counts 3000000 features and has no feature map: its block
  // file (9.6 MB) could hold that many, so the weights are dense over them (24 MB).
  hand_made_index::writeMetadata(dir.file("wide"), kInstances, {{kInstances, kInstances}});
  writeFile(dir.file("wide/metainfo.txt"),
            "Number_of_Instances: 300000\nNumber_of_features: 3000000\nNumber_of_trees: 1\n");
  fs::copy_file(dir.file("idx/tree0/r"), dir.file("wide/tree0/r"));
  {
    std::unique_ptr<Instance> x(hand_made_index::makeInstance(0, 1, {{1, 1.0}}));
    hand_made_index::writeRecords(dir.file("wide/random"), {x.get()});
  }
  const std::string test = dataPath("heart_scale.test");
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"forestMix", {"empty.txt", "out.txt", "2147483647"}, "out of memory while shuffling\n"},
      {"forestGrow",
       {"empty.txt", "2147483647", "2", "out.index"},
       "out of memory while building the index\n"},
      {"forestFit",
       {"-s", "1", "-t", "1", "empty.txt", "out.model"},
       "out of memory while training\n"},
      {"forestFit",
       {"-m", "300006", "wide", "out.model"},
       "out of memory while training: the weights of dimension 3000000 need 24000000 bytes\n"},
      {"forestScore",
       {test, "huge.model", "out.txt"},
       "huge.model: dimension 2000000000 needs more memory than there is\n"},
      {"forestScoreTrace",
       {"-p", "out.svg", test, "huge.model"},
       "huge.model: dimension 2000000000 needs more memory than there is\n"},
      {"forestClass", {"idx", "1"}, "out of memory while writing the class files\n"},
  };
  const auto before = snapshot(dir.path());
  // On four threads too: the stacks of more threads do not fit in the limit, so the programs run
  // on the threads that do, and still end with their own message.
  for (const char* threads : {"1", "4"}) {
    ScopedEnvironmentVariable setting("FOREST_THREADS", threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program + " on " + threads + " threads");
      const RunResult result =
          runInLimitedAddressSpace(20000000, c.program, c.args, dir.path().string());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(changes(before, snapshot(dir.path())), "");
    }
  }
}

// An output that is one of the program's inputs, by the same name, a second name (hard link) or a
// symbolic link: refused before anything is written, naming both. Here "bad" is a good data file.
TEST(BadInputTest, OutputThatIsAnInputIsRefused) {
  const Prepare inputs = [](const fs::path& dir) {
    writeFile((dir / "bad").string(), Material::get().goodLines());
    writeFile((dir / "good.model").string(), Material::get().model());
    fs::create_hard_link(dir / "bad", dir / "second");
    fs::create_symlink("bad", dir / "alias");
    fs::create_symlink("good.model", dir / "model link");
  };
  const std::vector<std::pair<Program, std::string>> cases = {
      {{"forestScore", {"bad", "good.model", "bad"}, nullptr},
       "is the input bad; not writing over it"},
      {{"forestScore", {"bad", "good.model", "good.model"}, nullptr},
       "the output good.model is the input good.model; not writing over it"},
      {{"forestScore", {"bad", "good.model", "second"}, nullptr},
       "the output second is the input bad;"},
      {{"forestScore", {"bad", "good.model", "alias"}, nullptr},
       "the output alias is the input bad;"},
      {{"forestScore", {"bad", "model link", "good.model"}, nullptr},
       "the output good.model is the input model link;"},
      {{"forestFit", {"-s", "1", "bad", "bad"}, nullptr}, "is the input bad; not writing over it"},
      {{"forestFit", {"-s", "2", "bad", "alias"}, nullptr}, "the output alias is the input bad;"},
      {{"forestScoreTrace", {"-p", "bad", "bad", "good.model"}, nullptr},
       "is the input bad; not writing over it"},
      {{"forestScoreTrace", {"-p", "model link", "bad", "good.model"}, nullptr},
       "the output model link is the input good.model;"},
  };
  for (const auto& [program, message] : cases) {
    expectRejected(program, {"an output that is an input", inputs, message});
  }
}

// A line is capped (1 GiB unless FOREST_LINE_LIMIT says otherwise, here 1000 bytes), so a file
// without newlines, such as /dev/zero, ends with a message instead of filling memory.
TEST(BadInputTest, LinesLongerThanTheLimitAreRejectedByEveryReader) {
  const ScopedEnvironmentVariable limit("FOREST_LINE_LIMIT", "1000");
  const BadFile longLine = {"a line of 1001 bytes",
                            dataFileWithLine("1 1:1 #" + std::string(994, 'x')),
                            "bad:26: line longer than 1000 bytes"};
  const BadFile endless = {"a file without newlines", [](const fs::path&) {},
                           "bad:1: line longer than 1000 bytes"};
  for (const Program& program : dataFileReaders()) {
    expectRejected(program, longLine);
    expectRejected(program, endless, "/dev/zero");
  }
}

// forestGrow replaces a directory only when everything in it is what an index holds; a directory
// that merely holds an index's file names beside other work stays as it was.
TEST(BadInputTest, ADirectoryThatIsNoIndexIsNeverReplaced) {
  const Program grow = {"forestGrow", {dataPath("heart_scale.train"), "10", "4", "bad"}, nullptr};
  const auto indexWith = [](const std::function<void(const fs::path& index)>& add) {
    return [add](const fs::path& dir) {
      Material::get().copyIndex(dir, "bad");
      add(dir / "bad");
    };
  };
  const std::vector<BadFile> bad = {
      {"a metainfo.txt beside other work",
       [](const fs::path& dir) {
         fs::create_directories(dir / "bad" / "sub");
         writeFile((dir / "bad" / "metainfo.txt").string(), "Number_of_Instances: 1\n");
         writeFile((dir / "bad" / "thesis.tex").string(), "\\documentclass{book}\n");
         writeFile((dir / "bad" / "sub" / "y").string(), "y\n");
       },
       "index directory bad holds \"sub\", which is no part of an index; not removing it"},
      {"a file of its own in an index", indexWith([](const fs::path& index) {
         writeFile((index / "notes.txt").string(), "mine\n");
       }),
       "index directory bad holds \"notes.txt\", which is no part of an index"},
      {"a file of its own in a tree directory", indexWith([](const fs::path& index) {
         writeFile((index / "tree2" / "r_x").string(), "mine\n");
       }),
       "index directory bad holds \"tree2/r_x\", which is no part of an index"},
      {"a directory of its own in the class directory", indexWith([](const fs::path& index) {
         fs::create_directories(index / "classDir" / "class1");
       }),
       "index directory bad holds \"classDir/class1\", which is no part of an index"},
      {"a link in an index", indexWith([](const fs::path& index) {
         fs::create_symlink("/etc/hostname", index / "tree9");
       }),
       "index directory bad holds \"tree9\", which is no part of an index"},
      {"a name with a terminal escape",
       indexWith([](const fs::path& index) { writeFile((index / "\x1b[2J").string(), ""); }),
       "index directory bad holds \"\\x1b[2J\", which is no part of an index"},
  };
  for (const BadFile& file : bad) expectRejected(grow, file);
}

}  // namespace
