#pragma once

#include "common/command_line_text.h"

namespace forest {

// The command lines of forestGrow and forestClass: what --help says of each. Neither takes
// options.

// forestGrow data_file tree_size tree_width [index_dir].
CommandLineText forestGrowCommandLine();

// forestClass index_dir label [label ...].
CommandLineText forestClassCommandLine();

}  // namespace forest
