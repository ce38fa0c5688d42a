// tavrel-cli subsets PROJECT [--points NAME [--xy] [--mask FILE.png]] [-o FILE]
//                            [--remove N]
#include <cstdio>

#include "base/number_format.h"
#include "base/text.h"
#include "cli/cli.h"
#include "io/png/png_writer.h"
#include "io/project/project_library.h"

namespace tavrel::cli {
namespace {

// The subset a NAME names: the one with that name (the newest, the highest
// number, when several share it, with a note saying so), else the one with
// that number.
int32_t FindSubset(const std::vector<SubsetInfo>& list, const std::string& name) {
  // Collects, in list order, the number of every subset with that name; the last one collected is
  // taken.
  std::vector<int32_t> matches;
  for (const SubsetInfo& s : list)
    if (s.name == name) matches.push_back(s.number);
  if (!matches.empty()) {
    if (matches.size() > 1) {
      std::string numbers;
      for (int32_t m : matches) numbers += (numbers.empty() ? "" : ", ") + std::to_string(m);
      Note("subsets", "several subsets are named '" + name + "' (numbers " + numbers +
                          "); taking the newest, number " + std::to_string(matches.back()));
    }
    return matches.back();
  }
  // A number is tried only when no name matches, and it must be the number of a listed subset.
  int32_t number;
  if (ParseInt(name, number))
    for (const SubsetInfo& s : list)
      if (s.number == number) return number;
  throw std::runtime_error("the project has no subset named '" + name + "'");
}

// A header line, then every subset: number, name, points, then its records
// as Key=value, all tab-separated.
std::string Listing(const std::vector<SubsetInfo>& list) {
  // The header names four columns, but records add one Key=value column each, so rows can have
  // more.
  std::string out = "number\tname\tpoints\trecords\n";
  for (const SubsetInfo& s : list) {
    out += std::to_string(s.number) + "\t" + PrintableName(s.name) + "\t" + std::to_string(s.count);
    for (const auto& [key, value] : s.records) out += "\t" + key + "=" + PrintableName(value);
    out += "\n";
  }
  return out;
}

// One grey pixel per map pixel, white in the subset, black elsewhere.
void WriteMask(const std::string& path, const std::vector<int32_t>& points, int32_t xcells,
               int32_t ycells) {
  // One grey byte per map pixel, written one row at a time.
  PngWriter png(path, xcells, ycells, PngPixels::kGrey8);
  std::vector<uint8_t> row(static_cast<size_t>(xcells));
  // next walks points once over all rows, so the indices must be ascending; with xcells 4, index 6
  // falls in row 1 at column 2.
  size_t next = 0;
  for (int32_t y = 0; y < ycells; ++y) {
    std::fill(row.begin(), row.end(), 0);
    // The row end is computed in 64 bits so large maps do not overflow int32.
    const int64_t end = int64_t{y + 1} * xcells;
    for (; next < points.size() && points[next] < end; ++next)
      row[static_cast<size_t>(points[next] - int64_t{y} * xcells)] = 255;
    png.WriteRow(row.data());
  }
  png.Commit();
}

int RunSubsets(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one PROJECT");
  const std::string& project = args.positional[0];
  const auto name = args.Value("--points");
  const auto mask = args.Value("--mask");
  const auto remove = args.Value("--remove");
  const std::string out = args.Value("-o").value_or("-");
  // --xy and --mask only make sense for one subset named by --points.
  if (!name && (args.Has("--xy") || mask))
    throw UsageError("--xy and --mask need the subset: --points NAME");
  // Removing writes the subsets file and prints no listing or pixels, so --remove takes no output
  // options.
  if (remove && (name || args.Has("-o")))
    throw UsageError("--remove N takes no --points, --xy, --mask or -o");
  int32_t removeNumber = 0;
  // A subset number must parse and be at least 1.
  if (remove && (!ParseInt(*remove, removeNumber) || removeNumber < 1))
    throw UsageError("--remove needs a subset number (1 or more), not '" + *remove + "'");
  std::vector<std::string> outputs{out};
  if (mask) outputs.push_back(*mask);
  RefuseOutputsOntoInputs(outputs, MapInputs(project));

  Subject() = project;
  const int32_t id = PrjOpen(project, 0);
  const std::vector<SubsetInfo> list = SubsetList(id);
  if (remove) {
    std::string removed;
    // The name is looked up before removing, for the summary; it stays empty when no listed subset
    // has that number.
    for (const SubsetInfo& s : list)
      if (s.number == removeNumber) removed = s.name;
    SubsetRemove(id, removeNumber);
    Summary("removed: subset " + std::to_string(removeNumber) + " \"" + PrintableName(removed) +
            "\"");
    // The file written by the removal is reported as the last of the project's file names.
    Summary("written: " + PrintableName(PrjFileNames(project).back()));
    PrjClose(id);
    return 0;
  }
  std::string text;
  if (name) {
    const std::vector<int32_t> points = SubsetPoints(id, FindSubset(list, *name));
    const int32_t xcells = PrjGetXCells(id);
    if (mask) WriteMask(*mask, points, xcells, PrjGetYCells(id));
    // x is the column and y the row of each index: with xcells 4, index 6 gives "2 1".
    if (args.Has("--xy")) {
      text = "x y\n";
      for (const int32_t index : points) {
        AppendInt(text, index % xcells);
        text += ' ';
        AppendInt(text, index / xcells);
        text += '\n';
      }
    } else if (!mask || args.Has("-o")) {
      for (const int32_t index : points) {
        AppendInt(text, index);
        text += '\n';
      }
    }
  } else {
    text = Listing(list);
  }
  PrjClose(id);
  // Text goes to -o or standard output unless the only output asked for is the mask.
  if (!mask || args.Has("-o") || args.Has("--xy")) WriteOutput(out, text);
  if (mask) Summary("written: " + PrintableName(*mask));
  return 0;
}

const Register reg{
    {"subsets",
     "PROJECT",
     "lists a project's subsets under a header line (number, name, points and the records of "
     "how each was made: DetectionAngle, ClosingAngle, Program, Created), or gives the pixels of "
     "one (index = x + "
     "y * xCells, origin top left), or removes one",
     {{"--points", "NAME",
       "the sorted pixel indices of the subset of that name (the newest of several: the "
       "highest number) or number",
       "", "--points GB"},
      {"--xy", "",
       "writes the pixels of --points as 'x y' lines under a header line 'x y' "
       "(x to the right, y down, from 0)",
       "", "--points GB --xy"},
      {"--mask", "FILE.png",
       "writes the pixels of --points as a grey PNG, one image pixel per map pixel, white in "
       "the subset, black elsewhere",
       "", "--points GB --mask gb.png"},
      TextOutputOption("the listing or the pixels", "gb.txt"),
      {"--remove", "N",
       "removes subset number N from the subsets file, in one replace under the lock every "
       "writer takes; the other subsets keep their numbers",
       "", "--remove 2"}},
     RunSubsets}};

}  // namespace
}  // namespace tavrel::cli
