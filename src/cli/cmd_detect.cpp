// tavrel-cli detect MAP [--angle DEG] [--close DEG] [-o RESULT.json]
//                       [--edges FILE] [--grain-ids FILE]
//
// Grain detection as the desktop program's "GO" runs it: both angles from
// degrees, one callback object for pixels and boundaries. The result lists
// the pixels that "GO" marks in its "GB" subset: both pixels of every
// reported boundary edge.
#include <cstdio>
#include <string>
#include <vector>

#include "base/number_format.h"
#include "base/text.h"
#include "cli/cli.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "orientation/quat.h"

namespace tavrel::cli {
namespace {

// The boundary pixels, and with `keepEdges` the text of every boundary
// callback ("X1 Y1 X2 Y2 Kind Grain" lines).
class Collector final : public TBoundaryMask {
 public:
  Collector(int32_t xcells, int64_t cells, bool keepEdges)
      : TBoundaryMask(xcells, cells), keepEdges_(keepEdges) {}

  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override {
    TBoundaryMask::AtBoundary(X1, Y1, X2, Y2, Kind, Grain);
    if (!keepEdges_) return;
    for (const int32_t v : {X1, Y1, X2, Y2, Kind}) {
      AppendInt(edgeText_, v);
      edgeText_ += ' ';
    }
    AppendInt(edgeText_, Grain);
    edgeText_ += '\n';
  }

  const std::string& edgeText() const { return edgeText_; }

 private:
  bool keepEdges_;
  std::string edgeText_;
};

int RunDetect(const std::vector<std::string>& argv) {
  const Args args =
      Parse(argv, {"-o", "--angle", "--close", "--edges", "--grain-ids", "--threads", "--out-dir"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const double angle = args.Number("--angle", 3);
  const double closeAngle = args.Number("--close", 0);
  const std::string out = InOutDir(args, args.Value("-o").value_or("-"));
  auto edgesPath = args.Value("--edges");
  auto idsPath = args.Value("--grain-ids");
  if (edgesPath) edgesPath = InOutDir(args, *edgesPath);
  if (idsPath) idsPath = InOutDir(args, *idsPath);
  std::vector<std::string> outputs{out};
  if (edgesPath) outputs.push_back(*edgesPath);
  if (idsPath) outputs.push_back(*idsPath);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  const size_t cells = static_cast<size_t>(map.Cells());
  Collector collector(map.XCells, map.Cells(), edgesPath.has_value());
  TGrainID grainID(cells, 0);
  grains::TDetectStats stats;
  const bool ok = grains::RunGrainDetection(map, angle * kDegToRad, closeAngle * kDegToRad, grainID,
                                            collector, collector, ProgressHandle(), {}, &stats);
  Console().FinishProgress();
  if (!ok) {  // the detection's own message is on stderr; the file and the cause follow
    std::fprintf(stderr, "tavrel-cli detect: %s: grain detection failed: %s\n",
                 Printable(map.filename).c_str(), Printable(stats.failure).c_str());
    throw Failed();
  }

  std::string json;
  json.reserve(128 + cells / 4);
  json += "{\n  \"xcells\": ";
  AppendInt(json, map.XCells);
  json += ",\n  \"ycells\": ";
  AppendInt(json, map.YCells);
  json += ",\n  \"grains\": ";
  AppendInt(json, collector.grains());
  json += ",\n  \"boundary_edges\": ";
  AppendInt(json, collector.edges());
  json += ",\n  \"gb_pixels\": [";
  bool first = true;
  const std::vector<uint8_t>& marked = collector.mask();
  for (size_t i = 0; i < marked.size(); ++i) {
    if (!marked[i]) continue;
    if (!first) json += ", ";
    first = false;
    AppendInt(json, static_cast<int64_t>(i));
  }
  json += "]\n}\n";
  WriteOutput(out, json);

  if (edgesPath) WriteOutput(*edgesPath, collector.edgeText());
  if (idsPath) {
    std::string text;
    text.reserve(grainID.size() * 4);
    for (const int32_t g : grainID) {
      AppendInt(text, g);
      text += '\n';
    }
    WriteOutput(*idsPath, text);
  }
  return 0;
}

const Register reg{{"detect",
                    "MAP [--angle DEG] [--close DEG] [-o RESULT.json] [--edges FILE] "
                    "[--grain-ids FILE]",
                    "grain detection as \"GO\" runs it (defaults 3 and 0 degrees); JSON with "
                    "the grain count, boundary edges and boundary pixels",
                    RunDetect}};

}  // namespace
}  // namespace tavrel::cli
