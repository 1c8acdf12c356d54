/*
 * Checks when a model is snapshotted during training, what the files are called, when training is
 * told to stop and which directories may serve as a trace. ClockedSampler replaces the clock, so
 * time moves only when a test calls at(), whereas StartModelTraceTest runs on the sampler's own
 * clock. The model writes the number of its save into the file, so a name and its content together
 * tell which hook produced it. A successful start has to come first: until then the hooks let
 * training go on and write nothing.
 */
#include "train/sample_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "tests/support/test_support.h"

using namespace forest;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A model whose file says how many times it has been saved, so a test sees which save a file holds.
class CountingModel : public Saveable {
 public:
  int getClassId() override { return 1; }
  double predict(Instance*) override { return 0.0; }
  Status save(const std::string& path) override {
    // The count rises before the write is tried, so the first file holds 0 and saves_ also
    // includes saves that fail.
    int number = saves_++;
    return writeFileAtomically(path, [&](std::ostream& out) { return bool(out << number); });
  }
  Status load(const std::string&) override { return Status::ok(); }

  int saves_ = 0;
};

// A sampler on a clock the test sets, started at clock time 0 on an existing directory.
class ClockedSampler : public SampleModel {
 public:
  ClockedSampler(const std::string& directory, double interval)
      : SampleModel(directory, interval, log_) {
    // start runs in the constructor body because only there is clock_ set and does a virtual call
    // reach the now() below; from the base constructor it would reach the base version.
    std::string message;
    EXPECT_TRUE(start(&model_, &message).isOk());
  }
  // Starting at 1000 instead of 0 keeps elapsed time apart from the raw clock reading, so a name
  // built from the reading itself would show up as wrong.
  void at(double seconds) { clock_ = 1000 + seconds; }

  CountingModel model_;
  std::ostringstream log_;

 protected:
  double now() const override { return clock_; }

 private:
  double clock_ = 1000;
};

// The snapshot names of directory in increasing order of their time, names of the same time by
// their suffix.
std::vector<std::string> snapshots(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename());
  // The suffix is compared as a number: as text, -11 would sort before -2. A name without a suffix
  // counts as 0 and so comes first among those of its time.
  auto suffix = [](const std::string& name) {
    std::size_t dash = name.find('-');
    return dash == std::string::npos ? 0L : std::strtol(name.c_str() + dash + 1, nullptr, 10);
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    // strtod stops at the dash, so "4.000000-11" reads as 4 and ties with "4.000000", leaving the
    // order to the suffix.
    double ta = std::strtod(a.c_str(), nullptr), tb = std::strtod(b.c_str(), nullptr);
    return ta != tb ? ta < tb : suffix(a) < suffix(b);
  });
  return names;
}

TEST(SnapshotNameTest, WritesSixDecimalsAndRecognisesOnlyThatFormWithItsSuffix) {
  EXPECT_EQ(snapshotName(37), "37.000000");
  EXPECT_EQ(snapshotName(37.020413), "37.020413");
  for (const char* name : {"0.000000", "37.020000", "21600.000000", "0.153000-1", "4.000000-12"}) {
    EXPECT_TRUE(isSnapshotName(name)) << name;
  }
  for (const char* name :
       {"", "final", "37", "37.00000", "37.0000000", ".000000", "3a.000000", "-1.000000",
        "1.000000.tmp.12.0", "1.000000-", "1.000000-x", "1.000000-1-2"}) {
    EXPECT_FALSE(isSnapshotName(name)) << name;
  }
}

TEST(SampleModelTest, FirstHookSnapshotsThenIntervalMustPass) {
  TempDir trace;
  ClockedSampler sampler(trace.path(), 10);
  // More than the interval must pass since the last snapshot, not since the last hook. 10 is
  // exactly 10 after 0 and is skipped, 11 is taken, 20 is only 9 later and 22 is 11 later. A
  // skipped snapshot still returns true.
  for (double t : {0.0, 5.0, 10.0, 11.0, 20.0, 22.0}) {
    sampler.at(t);
    EXPECT_TRUE(sampler.sample());
  }
  EXPECT_EQ(snapshots(trace.path()),
            (std::vector<std::string>{"0.000000", "11.000000", "22.000000"}));
}

TEST(SampleModelTest, NamesCarryTheRealTimeToTheMicrosecond) {
  TempDir trace;
  ClockedSampler sampler(trace.path(), 0);
  // The repeated times are skipped because 0 seconds is not more than the interval of 0, and
  // 1.5000004 is rounded to six decimals.
  for (double t : {0.0, 0.0, 0.0153, 0.0153, 1.5000004, 29.66}) {
    sampler.at(t);
    sampler.sample();
  }
  // Interval 0: a snapshot whenever the clock has moved on since the last one.
  EXPECT_EQ(snapshots(trace.path()),
            (std::vector<std::string>{"0.000000", "0.015300", "1.500000", "29.660000"}));
}

TEST(SampleModelTest, NegativeIntervalSnapshotsEveryHookAndASharedTimeGetsASuffix) {
  TempDir trace;
  ClockedSampler sampler(trace.path(), -1);
  sampler.at(4);
  // No time passes between these hooks, yet 0 is more than -1, so each one saves. The first gets
  // the plain name and the other eleven the suffixes 1 to 11.
  for (int i = 0; i < 12; ++i) sampler.sample();
  sampler.at(4.25);
  sampler.sample();
  std::vector<std::string> names = snapshots(trace.path());
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(names[0], "4.000000");
  EXPECT_EQ(names[1], "4.000000-1");
  EXPECT_EQ(names[11], "4.000000-11");
  EXPECT_EQ(names[12], "4.250000");  // the suffix is no part of the time
  // In that order, the files hold the saves in the order they were taken.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(readFile((trace.path() / names[i]).string()), std::to_string(i)) << names[i];
  }
}

TEST(SampleModelTest, NameTakenByAnEarlierRunGetsTheFirstFreeSuffix) {
  TempDir trace;
  // These files exist before the sampler starts, and their content would change if a snapshot
  // overwrote them.
  writeFile(trace.file("3.000000"), "earlier run");
  writeFile(trace.file("3.000000-1"), "earlier run");
  ClockedSampler sampler(trace.path(), -1);
  sampler.at(3);
  sampler.sample();
  sampler.sample();
  EXPECT_EQ(readFile(trace.file("3.000000")), "earlier run");
  EXPECT_EQ(readFile(trace.file("3.000000-1")), "earlier run");
  EXPECT_EQ(readFile(trace.file("3.000000-2")), "0");
  EXPECT_EQ(readFile(trace.file("3.000000-3")), "1");
}

TEST(SampleModelTest, TimeLimitEndsTrainingWithoutASnapshotAndStaysReached) {
  TempDir trace;
  ClockedSampler sampler(trace.path(), -1);
  // Exactly 21600 seconds is still within the limit. At 21601 the limit is tested before the save,
  // so even an interval that saves at every hook leaves saves_ at 1.
  sampler.at(21600);
  EXPECT_TRUE(sampler.sample());
  EXPECT_FALSE(sampler.timeLimitReached());
  sampler.at(21601);
  EXPECT_FALSE(sampler.sample());
  EXPECT_TRUE(sampler.timeLimitReached());
  sampler.at(0);  // a clock set back does not undo the end
  EXPECT_FALSE(sampler.sample());
  EXPECT_EQ(sampler.model_.saves_, 1);
}

TEST(SampleModelTest, BeforeStartNeverWritesNorEnds) {
  TempDir dir;
  std::ostringstream log;
  // The interval of -1 would save at every hook, so only the absent start holds the sampler back.
  // The constructor does not create the directory either.
  SampleModel sampler(dir.file("t.dir"), -1, log);
  EXPECT_TRUE(sampler.sample());
  EXPECT_EQ(sampler.iterationDone(), IterationVerdict::kGoOn);
  EXPECT_FALSE(fs::exists(dir.file("t.dir")));
}

TEST(SampleModelTest, UnwritableSnapshotIsReportedAndTrainingGoesOn) {
  TempDir parent;
  // Starting creates the directory, and nothing is written before the next line removes it, which
  // works only while it is empty. The save then has nowhere to go.
  ClockedSampler sampler(parent.file("gone"), -1);
  fs::remove(parent.file("gone"));
  Status error = Status::ok();
  // The return value says only whether training goes on; the failed save is told through the
  // optional status.
  EXPECT_TRUE(sampler.sample(&error));
  EXPECT_FALSE(error.isOk());
  EXPECT_NE(error.message().find(parent.file("gone/0.000000")), std::string::npos)
      << error.message();
  // As the observer, it reports the skipped snapshot on its log and lets training go on.
  EXPECT_EQ(sampler.iterationDone(), IterationVerdict::kGoOn);
  EXPECT_EQ(sampler.log_.str().rfind("snapshot skipped: ", 0), 0u) << sampler.log_.str();
}

// The sampler is rebuilt by each call of start, while the model and the log are shared and
// declared before it, so they outlive it.
class StartModelTraceTest : public ::testing::Test {
 protected:
  Status start(const std::string& trace, double interval) {
    sampler_ = std::make_unique<SampleModel>(trace, interval, log_);
    return sampler_->start(&model_, &message_);
  }

  TempDir dir_;
  CountingModel model_;
  std::ostringstream log_;
  std::unique_ptr<SampleModel> sampler_;
  std::string message_;
};

TEST_F(StartModelTraceTest, CreatesTheTraceAndTheObserverSnapshotsTheModel) {
  std::string trace = dir_.file("run.s2.S1.m10.dir");
  // The interval is far longer than the test takes, so the second hook always falls within it.
  ASSERT_TRUE(start(trace, 1000).isOk());
  EXPECT_TRUE(message_.empty());
  EXPECT_EQ(sampler_->iterationDone(), IterationVerdict::kGoOn);
  EXPECT_EQ(sampler_->iterationDone(), IterationVerdict::kGoOn);  // interval not passed
  std::vector<std::string> names = snapshots(trace);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_LE(std::strtod(names[0].c_str(), nullptr), 1.0) << names[0];  // taken right after starting
  EXPECT_EQ(readFile(trace + "/" + names[0]), "0");
}

TEST_F(StartModelTraceTest, ReusesAnExistingTraceAfterAMessage) {
  std::string trace = dir_.file("t.dir");
  fs::create_directory(trace);
  writeFile(trace + "/0.000000", "old");
  writeFile(trace + "/12.500000", "old");
  writeFile(trace + "/12.500000.tmp.99.0", "cut short");
  ASSERT_TRUE(start(trace, 1000).isOk());
  EXPECT_NE(message_.find(trace), std::string::npos);
  EXPECT_NE(message_.find("2 snapshots"), std::string::npos) << message_;
  sampler_->iterationDone();
  EXPECT_EQ(readFile(trace + "/0.000000"), "old");
  EXPECT_EQ(readFile(trace + "/12.500000"), "old");
  // The helper lists every entry, the cut-short file included: three old ones and the new one. The
  // message counted 2 because that file is tolerated but is no snapshot.
  EXPECT_EQ(snapshots(trace).size(), 4u);  // the new snapshot took a name of its own
  EXPECT_EQ(model_.saves_, 1);
}

TEST_F(StartModelTraceTest, EmptyDirectoryIsAReusableTrace) {
  fs::create_directory(dir_.file("empty.dir"));
  EXPECT_TRUE(start(dir_.file("empty.dir"), 1).isOk());
  EXPECT_NE(message_.find("0 snapshots"), std::string::npos) << message_;
}

TEST_F(StartModelTraceTest, RefusesAnythingThatIsNotATraceAndLeavesItUntouched) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // relative to the would-be trace; "" makes the trace a file
  };
  // One foreign file beside a proper snapshot is enough to refuse the directory, and so is a
  // subdirectory, even if its name has the form of a snapshot.
  const std::vector<Case> cases = {
      {"regular file", {""}},
      {"directory with a model", {"0.000000", "final.model"}},
      {"directory with a subdirectory named like a snapshot", {"1.000000/x"}},
  };
  for (const Case& c : cases) {
    TempDir root;
    std::string trace = root.file("t.dir");
    for (const std::string& file : c.files) {
      if (file.empty()) {
        writeFile(trace, "data");
        continue;
      }
      fs::create_directories(fs::path(trace + "/" + file).parent_path());
      writeFile(trace + "/" + file, "keep");
    }
    Status status = start(trace, 1);
    ASSERT_FALSE(status.isOk()) << c.what;
    EXPECT_NE(status.message().find("is not a model trace"), std::string::npos) << status.message();
    EXPECT_TRUE(sampler_->sample()) << c.what;  // a trace that did not start writes nothing
    // The model is shared by all cases, so 0 here also confirms that no earlier case saved.
    EXPECT_EQ(model_.saves_, 0) << c.what;
    for (const std::string& file : c.files) {
      EXPECT_EQ(readFile(file.empty() ? trace : trace + "/" + file),
                file.empty() ? "data" : "keep");
    }
  }
}

// start creates the last directory of the path but not its parents.
TEST_F(StartModelTraceTest, MissingParentIsAnErrorNamingTheTrace) {
  std::string trace = dir_.file("no/such/t.dir");
  Status status = start(trace, 1);
  ASSERT_FALSE(status.isOk());
  EXPECT_NE(status.message().find(trace), std::string::npos);
}

TEST(SampleModelObserverTest, PastTheTimeLimitSaysStop) {
  TempDir trace;
  ClockedSampler sampler(trace.path(), 1);
  // This is the first hook, which would otherwise save at once, so the empty trace shows that the
  // limit takes precedence.
  sampler.at(30000);
  EXPECT_EQ(sampler.iterationDone(), IterationVerdict::kStop);
  EXPECT_TRUE(snapshots(trace.path()).empty());
}

}  // namespace
