// Runs a program of the project from the outside, as a user would, and
// collects what it said.
#pragma once

#include <string>

namespace k418test {

struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string &path);

// Runs program with args (words for the shell, quoted by the caller) in
// German whatever the caller's environment asks for (the texts the tests
// compare are the German ones); its output and errors pass through files in
// folder.
Outcome RunInGerman(const std::string &program, const std::string &args, const std::string &folder);

}  // namespace k418test
