#pragma once

// forestFit: parses the command line, builds the objective and inner optimizer, runs the chosen
// training method, prints the summary on standard output and saves the model file. Returns the
// exit status (0); every failure ends the process with its message and status 1.
int runForestFit(int argc, char** argv);
