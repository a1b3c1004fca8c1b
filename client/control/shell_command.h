// Parameters of a program started without a shell, split as Windows splits a
// command line: blanks separate, double quotes group, backslashes escape a
// quote only when they precede one.
#pragma once

#include <string>
#include <vector>

namespace bremox::control {

std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace bremox::control
