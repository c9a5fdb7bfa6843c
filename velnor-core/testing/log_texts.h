#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace velnor::testing {

// The texts of a log file's lines without their times: each line is
// "<time>: <text>", and the time's own colons have no blank after them. None
// when the file cannot be read.
inline std::vector<std::string> LogFileTexts(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    auto at = line.find(": ");
    texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
  }
  return texts;
}

}  // namespace velnor::testing
