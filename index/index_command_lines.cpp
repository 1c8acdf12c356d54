/*
 * Holds the help texts of the two programs as plain data, which their main functions hand to
 * programInterface. The text is tied to other code by position and by name: the programs read
 * their arguments by index in the order listed here, and look up environment variables by the
 * names given here, so a change on one side needs the matching change on the other.
 */
#include "index/index_command_lines.h"

namespace forest {

// readArguments takes these entries as arguments 0 to 3 and calls defaultIndexDirectory when the
// fourth is absent, so data/a.txt goes to a.txt.index. The seed in the text is written out by
// hand, whereas grow prints BSPForestBuilder::kBuildSeed. The values of FOREST_LAYOUT,
// FOREST_TREES and FOREST_PARTS are interpreted in readMode.
CommandLineText forestGrowCommandLine() {
  return {"forestGrow",
          {"Reads a data file once and writes its index directory for forestFit -s 0: one tree per "
           "tree_size instances, a random sample and the metadata. Shuffle a sorted data file "
           "first (forestMix): each tree holds a consecutive stretch. The index depends on the "
           "arguments alone: its pivots are drawn from the fixed seed 1, printed as seed= 1."},
          {{"data_file",
            Presence::kRequired,
            "the data file to index (- reads standard input; a gzip file is decompressed as it is "
            "read)",
            {}},
           {"tree_size",
            Presence::kRequired,
            "instances in each tree, 1 to 2147483647",
            {"building holds about one stretch of tree_size instances a thread, a few times its "
             "bytes of text, within FOREST_MEMORY: take the largest that fits; larger trees give "
             "each search more to find (a search visits at most forestFit's -r times tree_size)"}},
           {"tree_width",
            Presence::kRequired,
            "pivots of a node, the most children it has, 1 to 2147483647",
            {"10 suits most data; a wider tree is shallower and its blocks larger: forestFit -s 0 "
             "reads a block of tree_width instances at a time and needs -m of at least "
             "tree_width + 6"}},
           {"index_dir",
            Presence::kOptional,
            "the index directory to write (default: the last component of data_file plus .index, "
            "in the current directory); what is there is replaced only when it is an index",
            {}}},
          {},
          {threadsVariable("building the trees (the same index for any number)"),
           memoryVariable("the build holds to: it builds as many trees at once as fit"),
           quietVariable("only the errors"),
           lineLimitVariable(),
           {"FOREST_LAYOUT=files",
            "writes one file per block instead of one packed file per tree (default packed)"},
           {"FOREST_TREES=first:last",
            "builds only trees first to last, a range, for one of several processes or machines"},
           {"FOREST_PARTS=dir", "assembles the tree ranges built into dir into the index"}}};
}

// The label entry has to stay last: main takes argument 0 as the index directory and reads each
// one after it as a label.
CommandLineText forestClassCommandLine() {
  return {
      "forestClass",
      {"Writes the class files that imbalanced training (forestFit -U 1) reads, "
       "index_dir/classDir/class<label>, from the index's own block files."},
      {{"index_dir", Presence::kRequired, "the index directory of forestGrow", {}},
       {"label", Presence::kOneOrMore, "a class label, a whole number, to write the file of", {}}},
      {},
      {}};
}

}  // namespace forest
