// tavrel-cli subsets PROJECT [--points NAME]
#include <cstdio>

#include "base/text.h"
#include "cli/cli.h"
#include "io/project/project_library.h"

namespace tavrel::cli {
namespace {

// The subset a NAME names: the one with that name, else the one with that
// number. A name that several subsets share is refused.
int32_t FindSubset(const std::vector<SubsetInfo>& list, const std::string& name) {
  std::vector<int32_t> matches;
  for (const SubsetInfo& s : list)
    if (s.name == name) matches.push_back(s.number);
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1) {
    std::string numbers;
    for (int32_t m : matches) numbers += (numbers.empty() ? "" : ", ") + std::to_string(m);
    throw std::runtime_error("several subsets are named '" + name + "' (numbers " + numbers +
                             "): give the number instead");
  }
  int32_t number;
  if (ParseInt(name, number))
    for (const SubsetInfo& s : list)
      if (s.number == number) return number;
  throw std::runtime_error("the project has no subset named '" + name + "'");
}

int RunSubsets(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"--points", "--threads"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one PROJECT");
  Subject() = args.positional[0];
  const int32_t id = PrjOpen(args.positional[0], 0);
  const std::vector<SubsetInfo> list = SubsetList(id);
  std::string out;
  if (const auto name = args.Value("--points")) {
    for (const int32_t index : SubsetPoints(id, FindSubset(list, *name)))
      out += std::to_string(index) + "\n";
  } else {
    for (const SubsetInfo& s : list)
      out += std::to_string(s.number) + "\t" + Printable(s.name) + "\t" + std::to_string(s.count) +
             "\n";
  }
  PrjClose(id);
  WriteOutput("-", out);
  return 0;
}

const Register reg{{"subsets", "PROJECT [--points NAME]",
                    "list a project's subsets (number, name, points), or the pixel indices of "
                    "one subset",
                    RunSubsets}};

}  // namespace
}  // namespace tavrel::cli
