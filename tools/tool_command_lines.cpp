/*
 * Describes the command lines of three tools and, for the two scorers, pairs the text of each
 * option with the function that stores its value in the settings struct. The shuffling tool gets a
 * plain description, while each scorer gets a table that is kept for the life of the program and
 * handed out by reference. The 0 or 1 switches share one reader, and the test file and thread
 * entries come from shared helpers, so both scorers word them alike. Positional arguments and
 * environment variables are only described here: the handlers in the tables store option values
 * alone.
 */
#include "tools/tool_command_lines.h"

#include "common/number_argument.h"

namespace forest {

namespace {

// The test file of both scorers.
ArgumentText testFileArgument() {
  return {"test_file",
          Presence::kRequired,
          "the labelled data file to score (- reads standard input, then the model file cannot; a "
          "gzip file is decompressed as it is read)",
          {}};
}

// Both scorer tables use this entry, so the statement that results do not depend on the thread
// count is made for both tools and has to stay true of both.
EnvironmentText scoringThreads() {
  return threadsVariable("scoring (the same results for any number)");
}

// A switch of the scorers: 0 or 1.
Status readZeroOrOne(const std::string& subject, const std::string& value, bool* on) {
  int number = 0;
  // The range admits just 0 and 1, so a value such as 2 is an error here, whereas the switches of
  // forestFit take any non-zero whole number as on.
  Status status = readArgument(subject, value, WholeNumberRange{0, 1}, &number);
  // Written only on success, so a refused value leaves the setting as it was.
  if (status.isOk()) *on = number == 1;
  return status;
}

}  // namespace

// Returned by value, with no option handlers attached. All three positional arguments are
// required, so block_size has no default to fall back on.
CommandLineText forestMixCommandLine() {
  return {
      "forestMix",
      {"Writes the instances of a data file in random order to a new data file, a block at a "
       "time, so that a file larger than memory can be shuffled; forestGrow wants its input "
       "shuffled."},
      {{"data_file",
        Presence::kRequired,
        "the data file to shuffle (- reads standard input; a gzip file is decompressed as it "
        "is read)",
        {}},
       {"output_file",
        Presence::kRequired,
        "the shuffled data file to write (- writes standard output); it may be data_file",
        {}},
       {"block_size",
        Presence::kRequired,
        "instances read, shuffled and written to a temporary file at a time, 1 to 2147483647",
        {"memory holds one block of instances: take as many as fit in the memory you can spare; "
         "a file of at most block_size instances is shuffled in memory, with no temporary "
         "file"}}},
      {},
      {seedVariable(), quietVariable("only the errors"), lineLimitVariable()}};
}

const CommandLineTable<ScoreSettings>& forestScoreTable() {
  // A function-local static is built on the first call, even when several threads make it at once,
  // and lives until the program ends, so the returned reference stays valid. The handlers capture
  // nothing and reach the settings only through their pointer, so one table can fill different
  // ScoreSettings objects.
  static const CommandLineTable<ScoreSettings> table{
      {"forestScore",
       {"Applies a model file (single-class or multiclass) to a test file, writes one prediction "
        "(or the decision values) per instance and, for a labelled file, prints the accuracy and a "
        "report of per-class measures; when the predictions go to standard output, the report goes "
        "to standard error."},
       {testFileArgument(),
        {"model_file",
         Presence::kRequired,
         "the model file of forestFit (- reads standard input)",
         {}},
        {"prediction_output",
         Presence::kRequired,
         "the file of predictions to write, one line an instance (- writes standard output)",
         {}}},
       {},
       {scoringThreads(), lineLimitVariable()}},
      {
          {{'d',
            "values",
            "1 writes the decision values instead of the predictions (default 0)",
            {},
            "0 or 1"},
           [](const std::string& value, ScoreSettings* settings) {
             return readZeroOrOne("the decision values switch (-d)", value,
                                  &settings->decisionValues);
           }},
          {{'q', "quiet", "1 writes only errors and the predictions (default 0)", {}, "0 or 1"},
           [](const std::string& value, ScoreSettings* settings) {
             return readZeroOrOne("the quiet switch (-q)", value, &settings->quiet);
           }},
          {{'u',
            "unlabelled",
            "1 scores a file whose lines may lack their label or carry ? as their label: the "
            "predictions only, no measures (default 0)",
            {},
            "0 or 1"},
           [](const std::string& value, ScoreSettings* settings) {
             // Stored apart from quiet, so the two switches can be given in either order or
             // together. ScoreSettings::measures() combines them: either one at 1 is enough to
             // leave the measures out.
             return readZeroOrOne("the unlabelled switch (-u)", value, &settings->unlabelled);
           }},
      }};
  return table;
}

// The model file entry is the repeatable one and comes last, so the test file has to be the first
// positional argument.
const CommandLineTable<TraceArguments>& forestScoreTraceTable() {
  static const CommandLineTable<TraceArguments> table{
      {"forestScoreTrace",
       {"Scores model files, such as the snapshots of a model trace (forestFit -t), on one "
        "labelled test file in one pass over it, and prints test error against training time."},
       {testFileArgument(),
        {"model_file",
         Presence::kOneOrMore,
         "a model file to score (- reads standard input, for one of them); the snapshots of a "
         "trace are the files of its directory (model_file.s<method>.S<solver>.m<memory>.dir/*), "
         "named by their training time",
         {}}},
       {},
       {scoringThreads(), lineLimitVariable()}},
      {
          {{'p',
            "plot_file",
            "also draw test error against training time as an SVG picture (default none)",
            {},
            "a file name"},
           [](const std::string& value, TraceArguments* args) {
             // Any text is taken as the file name, and nothing here tests whether it can be
             // written. An empty value is the same as leaving -p out, because an empty plotPath
             // means no picture.
             args->plotPath = value;
             return Status::ok();
           }},
          {{'q',
            "quiet",
            "1 writes only errors (and the picture of -p), no table (default 0)",
            {},
            "0 or 1"},
           [](const std::string& value, TraceArguments* args) {
             // Affects the table alone: plotPath is a separate field, so -p together with -q 1
             // still asks for the picture.
             return readZeroOrOne("the quiet switch (-q)", value, &args->quiet);
           }},
      }};
  return table;
}

}  // namespace forest
