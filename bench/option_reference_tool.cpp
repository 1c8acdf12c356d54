// Prints the reference of every program's command line in Markdown (its arguments, options with
// the values they accept, and environment variables), made from the same tables as the programs'
// --help, for the documentation: option_reference_tool > reference.md
#include <iostream>

#include "index/index_command_lines.h"
#include "tools/tool_command_lines.h"
#include "train/command_line.h"

using namespace forest;

int main() {
  for (const CommandLineText& text :
       {forestMixCommandLine(), forestGrowCommandLine(), forestFitCommandLine(),
        forestScoreTable().describe(), forestScoreTraceTable().describe(),
        forestClassCommandLine()}) {
    std::cout << markdownReference(text) << "\n";
  }
  return std::cout.flush().good() ? 0 : 1;
}
