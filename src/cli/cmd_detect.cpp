// tavrel-cli detect MAP [--angle DEG] [--close DEG] [-o RESULT.json]
//                       [--edges FILE] [--grain-ids FILE]
//
// Grain detection as the desktop program's "GO" runs it: both angles from
// degrees, one callback object for pixels and boundaries. The result lists
// the pixels that "GO" marks in its "GB" subset: both pixels of every
// reported boundary edge.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "grains/detection.h"
#include "orientation/quat.h"

namespace tavrel::cli {
namespace {

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

class Collector : public TDoOnGrain, public TDoAtBoundary {
 public:
  Collector(int32_t xcells, size_t cells, bool keepEdges)
      : xcells_(xcells), marked_(cells, 0), keepEdges_(keepEdges) {}

  void OnGrain(int32_t, int32_t, int32_t Grain) override {
    if (Grain > grains_) grains_ = Grain;
  }

  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override {
    ++edges_;
    marked_[static_cast<size_t>(X1) + static_cast<size_t>(Y1) * xcells_] = 1;
    marked_[static_cast<size_t>(X2) + static_cast<size_t>(Y2) * xcells_] = 1;
    if (!keepEdges_) return;
    for (const int32_t v : {X1, Y1, X2, Y2, Kind}) {
      AppendInt(edgeText_, v);
      edgeText_ += ' ';
    }
    AppendInt(edgeText_, Grain);
    edgeText_ += '\n';
  }

  int32_t grains() const { return grains_; }
  int64_t edges() const { return edges_; }
  const std::vector<uint8_t>& marked() const { return marked_; }
  const std::string& edgeText() const { return edgeText_; }

 private:
  int32_t xcells_;
  std::vector<uint8_t> marked_;
  bool keepEdges_;
  int32_t grains_ = 0;
  int64_t edges_ = 0;
  std::string edgeText_;
};

int RunDetect(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"-o", "--angle", "--close", "--edges", "--grain-ids"});
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const double angle = args.Number("--angle", 3);
  const double closeAngle = args.Number("--close", 0);
  const std::string out = args.Value("-o").value_or("-");
  const auto edgesPath = args.Value("--edges");
  const auto idsPath = args.Value("--grain-ids");

  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  const size_t cells = static_cast<size_t>(map.Cells());
  Collector collector(map.XCells, cells, edgesPath.has_value());
  TGrainID grainID(cells, 0);
  const bool ok = grains::RunGrainDetection(map, angle * kDegToRad, closeAngle * kDegToRad, grainID,
                                            collector, collector, ProgressHandle());
  Console().FinishProgress();
  if (!ok) throw Failed();  // the detection's own message is on stderr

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
  const std::vector<uint8_t>& marked = collector.marked();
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
