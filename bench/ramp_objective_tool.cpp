// ramp_objective_tool: the whole-data ramp-loss objective of a model file on a data file, the
// figure every trainer is judged by whichever way it trained (from the index, -s 1 or -s 2):
//   ramp_objective_tool MODEL DATA [C] [T] [W]
// prints "ramp-loss objective O" with O = 0.5 |w|^2 + sum_i C_i min(max(0, 1 - y_i w.x_i), 1 + T),
// where y_i is +1 for the model's class and -1 otherwise, and C_i is C (default 1) times W
// (default 1) for the positives. C, T and W are forestFit's -c, -T and -w; hinge loss (-S 0).
#include <algorithm>
#include <deque>
#include <iostream>
#include <string>

#include "common/data_loader.h"
#include "model/scoring_model.h"

using namespace forest;

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::cerr << "Usage: ramp_objective_tool MODEL DATA [C] [T] [W]\n";
    return 1;
  }
  const double cost = argc > 3 ? std::stod(argv[3]) : 1.0;
  const double truncation = 1 + (argc > 4 ? std::stod(argv[4]) : 1.0);
  const double positiveWeight = argc > 5 ? std::stod(argv[5]) : 1.0;
  ScoringModel model;
  Status status = model.load(argv[1]);
  if (!status.isOk()) {
    std::cerr << status.message() << "\n";
    return 1;
  }
  double squaredNorm = 0;
  const CompactWeights* w = model.weights();
  for (uint32_t i = 0; w != nullptr && i < w->dimension(); ++i)
    squaredNorm += w->weight(i) * w->weight(i);
  DataLoader data(argv[2]);
  double lossSum = 0;
  long long instances = 0;
  for (std::deque<Instance*> batch; !data.atEnd();) {
    status = data.readData(100000, &batch);
    if (!status.isOk()) {
      std::cerr << status.message() << "\n";
      return 1;
    }
    for (Instance* x : batch) {
      const bool positive = x->label == model.getClassId();
      const double margin = (positive ? 1 : -1) * model.predict(x);
      lossSum +=
          cost * (positive ? positiveWeight : 1) * std::min(std::max(0.0, 1 - margin), truncation);
      ++instances;
      delete x;
    }
    batch.clear();
  }
  std::cout << "instances " << instances << " ramp-loss objective " << 0.5 * squaredNorm + lossSum
            << "\n";
  return 0;
}
