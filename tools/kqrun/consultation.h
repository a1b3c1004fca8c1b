// kqrun run: a consultation on the console, driven through the dispatch
// interface only, as every client drives the engine.
#pragma once

#include <string>
#include <vector>

namespace kq::kqrun {

// `args` are the application and the arguments after it; the engine sees the
// command line "program application args...". A dialog shows each tied
// item with its value and valid values; an answer "name=value" sets a value
// and the dialog is shown again. At "END,1" the values of the items the
// dialogs asked are printed. Exit 0 at "END,1", 1 at "END,0,..." or an error.
int CommandRun(const std::string& program, const std::vector<std::string>& args);

// The dialog description at client version 10, cut into its records: each a
// visibility marker, kind, id and (code, value) pairs.
struct DescribedControl {
  bool visible = true;
  int kind = 0;
  std::vector<std::pair<int, std::string>> pairs;
  // The value of the first pair with `code`, unquoted; empty when none.
  std::string Value(int code) const;
};
std::vector<DescribedControl> ParseDialogDescription(const std::string& text);

}  // namespace kq::kqrun
