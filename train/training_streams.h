#pragma once

#include <ostream>

namespace forest {

// Where training writes; the program chooses. out takes the lines forestFit writes on standard
// output while it trains (the CCCP selector's statistics, the trust-region solver's iterations),
// log its progress marks and messages on standard error.
struct TrainingStreams {
  std::ostream& out;
  std::ostream& log;
};

}  // namespace forest
