// The one-page report of a map behind `tavrel-cli report`: a single HTML
// file that needs nothing else to be read (pictures inline as PNG data: URIs,
// its style in the page, no script) with the orientation map and its key, the
// grains and their boundaries, the misorientation and grain-size
// distributions, the summary of the grain statistics, and the file, settings
// and program version the results came from.
//
// The page is put together from sections, each made by a function of its own
// from the same computed data (ReportData), so that a section can be added
// or left out without touching the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/distributions.h"
#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "base/progress.h"
#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"

namespace tavrel {

struct ReportJob {
  analysis::TSummarySettings settings;
  std::string mapFile;            // as the user named it: shown in the report
  int64_t pixelsThresholded = 0;  // by the quality thresholds before (shown)
};

// Everything the sections draw from, computed once.
struct ReportData {
  const TEBSDMap* map = nullptr;
  ReportJob job;
  TGrainID grainIDs;  // after the cleanup
  std::optional<BoundaryLayer> layer;
  std::optional<analysis::TGrainStatistics> stats;
  std::vector<analysis::TMisorientationDistribution> misorientation;
  std::vector<analysis::TGrainSizeDistribution> grainSize;
};

// Detects and cleans the grains of `map` (which must outlive the data) as
// `grains` does and computes the statistics and distributions. A map that is
// not Complete is refused (messages::kNoCompleteMap shown); nullopt then and
// when detection failed.
std::optional<ReportData> ComputeReport(const TEBSDMap& map, const ReportJob& job,
                                        const TProgress& progress);

// The sections, each an HTML <section> (the maps' pictures drawn here).
std::string ReportMapsSection(const ReportData& data);
// Per phase with indexed pixels: the density pole figures of its usual
// three families and the inverse pole figure density of the sample's z axis
// (5 degrees half-width).
std::string ReportTextureSection(const ReportData& data);
std::string ReportDistributionsSection(const ReportData& data);
std::string ReportSummarySection(const ReportData& data);
std::string ReportSettingsSection(const ReportData& data);

// A picture of a section: the PNG `png` shown `cssWidth` CSS pixels wide (at
// most the page's width) over its caption (HTML; a <b> lead-in reads as its
// title), as a <figure>; `map` keeps the pixels sharp when scaled up.
std::string ReportFigure(const std::string& png, double cssWidth, const std::string& alt,
                         const std::string& captionHtml, bool map = false);

// The page: its head, style and title block, then `sections` in order.
std::string ReportPage(const ReportData& data, const std::vector<std::string>& sections);

// The whole page with every section in its place: maps, texture,
// distributions, grain statistics, settings.
std::string BuildReport(const ReportData& data);

// Text made safe for HTML (& < > " ').
std::string HtmlEscape(std::string_view text);
// Bytes as base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace tavrel
