// tavrel-cli detect MAP [--angle DEG] [--close DEG] [-o RESULT.json]
//                       [--edges FILE] [--grain-ids FILE] [--grain-map FILE]
//
// Grain detection as the desktop program's "GO" runs it: both angles from
// degrees, one callback object for pixels and boundaries. The result lists
// the pixels that "GO" marks in its "GB" subset: both pixels of every
// reported boundary edge.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/grain_tables.h"
#include "analysis/parent_grains.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "base/number_format.h"
#include "base/text.h"
#include "base/text_sink.h"
#include "base/version.h"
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
  std::string edgeText_ = "X1 Y1 X2 Y2 Kind Grain\n";
};

// "x y grain" with a header, one line per pixel in row order.
std::string GrainMap(const TEBSDMap& map, const TGrainID& grainID) {
  std::string text = "x\ty\tgrain\n";
  text.reserve(grainID.size() * 12);
  size_t i = 0;
  for (int32_t y = 0; y < map.YCells; ++y) {
    for (int32_t x = 0; x < map.XCells; ++x, ++i) {
      AppendInt(text, x);
      text += '\t';
      AppendInt(text, y);
      text += '\t';
      AppendInt(text, grainID[i]);
      text += '\n';
    }
  }
  return text;
}

// The indices of the marked pixels as a JSON array, sixteen to a line, as
// TJsonArray lays out {1, 16}.
void WritePixelList(AtomicFile& file, const std::vector<uint8_t>& marked) {
  constexpr size_t kLine = 16 * 24 + 8;  // a line of sixteen numbers at most
  file.Write("[");
  int64_t count = 0;
  char* p = file.Reserve(kLine);
  for (size_t i = 0; i < marked.size(); ++i) {
    if (!marked[i]) continue;
    if (count % 16 == 0) {
      file.Advance(p);
      p = file.Reserve(kLine);
      if (count > 0) *p++ = ',';
      std::memcpy(p, "\n    ", 5);
      p += 5;
    } else {
      std::memcpy(p, ", ", 2);
      p += 2;
    }
    p = AppendInt(p, static_cast<int64_t>(i));
    ++count;
  }
  file.Advance(p);
  file.Write(count > 0 ? "\n  ]" : "]");
}

int RunDetect(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const double angle = args.Number("--angle", 3);
  const TConnectivity connectivity = ConnectivityFromArgs(args, angle);
  const double closeAngle = connectivity.closeDeg;
  const grains::TCleanupOptions cleanup = CleanupFromArgs(args);
  const std::string out = InOutDir(args, args.Value("-o").value_or("-"));
  auto edgesPath = args.Value("--edges");
  auto idsPath = args.Value("--grain-ids");
  auto mapPath = args.Value("--grain-map");
  auto parentsPath = args.Value("--parent-ids");
  if (parentsPath && !cleanup.mergeTwins)
    throw UsageError("--parent-ids writes the parent grains of --merge-twins: give both");
  for (std::optional<std::string>* path : {&edgesPath, &idsPath, &mapPath, &parentsPath})
    if (*path) **path = InOutDir(args, **path);
  std::vector<std::string> outputs{out};
  for (const auto& path : {edgesPath, idsPath, mapPath, parentsPath})
    if (path) outputs.push_back(*path);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  grains::TCleanupStats cleaned;
  cleaned.pixelsThresholded = LoadCleanMap(map, args.positional[0], cleanup);
  CheckConnectivity(map, connectivity, "detect");
  const size_t cells = static_cast<size_t>(map.Cells());
  Collector collector(map.XCells, map.Cells(), edgesPath.has_value());
  TGrainID grainID(cells, 0);
  grains::TDetectStats stats;
  // --edges lists the boundary calls in the order of the sequential fill.
  grains::TDetectOptions detection;
  detection.connectivity = connectivity.neighbours;
  detection.threads = 0;
  detection.callbacksInAnyOrder = !edgesPath;
  const bool ok =
      grains::RunGrainDetection(map, angle * kDegToRad, closeAngle * kDegToRad, grainID, collector,
                                collector, ProgressHandle(), detection, &stats);
  Console().FinishProgress();
  if (!ok) {  // the detection's own message is on stderr; the file and the cause follow
    std::fprintf(stderr, "tavrel-cli detect: %s: grain detection failed: %s\n",
                 Printable(map.filename).c_str(), Printable(stats.failure).c_str());
    throw Failed();
  }
  grains::CleanSegmentation(map, grainID, stats.grains, cleanup, cleaned, connectivity.neighbours);
  const int32_t grainCount = cleanup.minGrain >= 2 ? cleaned.grains : collector.grains();
  std::optional<analysis::TGrainStatistics> grainStats;
  std::optional<analysis::TParentGrains> parents;
  if (cleanup.mergeTwins) {
    analysis::TGrainStatsOptions statsOptions;
    statsOptions.connectivity = connectivity.neighbours;
    grainStats.emplace(map, grainID, statsOptions);
    parents.emplace(map, grainID, *grainStats);
  }

  // The JSON goes to the file as it is made: the pixel list, the bulk of it,
  // in blocks of the file's buffer.
  AtomicFile file(out);
  std::string json;
  TJsonObject o(json, 0);
  o.String("file", map.filename);
  o.String("version", ProgramVersion());
  o.Number("angle_deg", angle);
  o.Number("close_deg", closeAngle);
  if (connectivity.neighbours == 6) o.Int("connectivity", 6);
  o.Key("laue_groups");
  TJsonArray laue(json, kJsonInline);
  for (const TPhase& p : map.ListPhase) laue.Int(p.LaueGroup);
  laue.Close();
  o.Int("xcells", map.XCells);
  o.Int("ycells", map.YCells);
  o.Int("grains", grainCount);
  o.Int("boundary_edges", collector.edges());
  o.Key("gb_pixels");
  file.Write(json);
  json.clear();
  WritePixelList(file, collector.mask());
  // The cleanup's settings and counts; boundary_edges and gb_pixels stay
  // those of detection.
  o.Key("cleanup");
  TJsonObject c(json, 1);
  analysis::AddCleanupSettings(c, cleanup);
  c.Int("pixels_thresholded", cleaned.pixelsThresholded);
  c.Int("pixels_filled", cleaned.pixelsFilled);
  c.Int("grains_merged_small", cleaned.grainsMergedSmall);
  c.Int("grains_before_cleanup", stats.grains);
  if (parents) c.Int("parents", parents->Parents());
  c.Close();
  o.Close();
  json += '\n';
  file.Write(json);
  file.Commit();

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
  if (mapPath) WriteOutput(*mapPath, GrainMap(map, grainID));
  if (parentsPath) {
    TStringSink text;
    analysis::WriteParentIds(*parents, grainID, text);
    WriteOutput(*parentsPath, text.text());
  }
  return 0;
}

const Register reg{
    {"detect", "MAP...",
     "grain detection as \"GO\" runs it; JSON with the file, version, angles, the phases' Laue "
     "groups, xcells, ycells, the grain count, boundary_edges (boundary callbacks) and gb_pixels "
     "(the sorted distinct pixel indices x + y * xcells that \"GO\" marks), and a cleanup object "
     "(the cleanup settings, pixels_thresholded, pixels_filled, grains_merged_small, "
     "grains_before_cleanup, with --merge-twins parents); grains and the grain numbers are those "
     "after fill and small grains",
     WithCleanupOptions(
         {AngleOption(),
          CloseOption(),
          ConnectivityOption(),
          TextOutputOption("the JSON result", "result.json"),
          {"--edges", "FILE",
           "writes each boundary callback as a line 'X1 Y1 X2 Y2 Kind Grain' under a header line "
           "(Kind: see the README)",
           "", "--edges edges.txt"},
          {"--grain-ids", "FILE",
           "writes the grain number of each pixel, one per line, in row order", "",
           "--grain-ids ids.txt"},
          {"--grain-map", "FILE",
           "writes 'x y grain' per pixel, tab-separated under a header line (0: in no grain)", "",
           "--grain-map grains.tsv"},
          {"--parent-ids", "FILE",
           "writes the parent grain of each pixel (--merge-twins), one per line, in row order "
           "(0: in no grain)",
           "", "--parent-ids parents.txt"},
          OutDirOption()}),
     RunDetect}};

}  // namespace
}  // namespace tavrel::cli
