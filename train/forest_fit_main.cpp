#include "train/forest_fit.h"

int main(int argc, char** argv) { return runForestFit(argc, argv); }
