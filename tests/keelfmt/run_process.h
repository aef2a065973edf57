// Runs a program the way a user at a shell would: arguments, standard
// input from a string, standard output captured, extra environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
  std::string out;
  int status = -1;  // exit status, or 128 + signal
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env);
