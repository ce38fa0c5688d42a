// tavrel-cli in everyday use: version, help made from the option table,
// one-line errors, standard output by default, --quiet, --laue, info --json,
// the pixels of a subset as indices, x y and a mask, and the bash completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "png_test_decode.h"
#include "test_project_fixture.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::Cli;
using tavrel::testing::CliRun;
using tavrel::testing::ProjectDir;
using tavrel::testing::Replaced;
using tavrel::testing::RunCli;
using tavrel::testing::RunCommand;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;

namespace {

const std::string kData = TAVREL_TEST_DATA;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

// --version, help of every command with each option's meaning, default and
// example, one line for an unknown command, usage errors naming --help.
TEST(CliEveryday, VersionHelpAndErrors) {
  ScratchDir dir("tavrel-cli-help-");
  for (const char* flag : {"--version", "-V"}) {
    const CliRun v = Cli(flag, dir);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("tavrel-cli ") + ProgramVersion() + "\n");
  }
  const CliRun general = Cli("help", dir);
  ASSERT_EQ(general.status, 0);
  std::vector<std::string> commands;
  bool inList = false;
  for (const std::string& line : Lines(general.out)) {
    if (line == "Commands:") inList = true;
    if (inList && line.empty()) break;
    if (inList && line.size() > 2 && line[2] != ' ' && line != "Commands:")
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(commands.size(), 13u) << general.out;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const CliRun help = Cli("help " + command, dir);
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(Cli(command + " --help", dir).out, help.out);
    EXPECT_TRUE(Has(Cli("help --all", dir).out, "\n\n" + help.out)) << "help --all";
    // Every option of the usage line is described, with an example.
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    size_t at = 0, options = 0;
    while ((at = usage.find("[-", at)) != std::string::npos) {
      const size_t end = usage.find_first_of(" \n]", at + 1);
      const std::string name = usage.substr(at + 1, end - at - 1);
      const size_t entry = help.out.find("\n  " + name);
      ASSERT_NE(entry, std::string::npos) << name << "\n" << help.out;
      const size_t next = help.out.find("\n  -", entry + 1);
      const std::string block = help.out.substr(entry, next - entry);
      const size_t example = block.find("Example: ");
      ASSERT_NE(example, std::string::npos) << name << "\n" << block;
      EXPECT_TRUE(Has(block.substr(example), name)) << name << "\n" << block;
      ++options, at = end;
    }
    for (const char* common : {"\n  --quiet", "\n  --laue N|PHASE=N", "\n  --help, -h"})
      EXPECT_TRUE(Has(help.out, common)) << common;
    if (command == "detect") {
      EXPECT_GE(options, 6u);
      EXPECT_TRUE(Has(help.out, "Default: 3. Example: --angle 5")) << help.out;
    }
  }

  struct Case {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"frobnicate x.ang", 2,
       "tavrel-cli: unknown command 'frobnicate'; try 'tavrel-cli --help'\n"},
      {"--frobnicate", 2, "tavrel-cli: unknown option --frobnicate; try 'tavrel-cli --help'\n"},
      {"help frobnicate", 2, "tavrel-cli help: no help on 'frobnicate'; try 'tavrel-cli --help'\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
  const CliRun usage = Cli("detect a.ang --angle 0", dir);
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(Has(usage.err, "Try 'tavrel-cli detect --help'.")) << usage.err;
}

// Text outputs go to standard output without -o and with -o -; --quiet
// leaves the results and drops the summaries.
TEST(CliEveryday, StandardOutputByDefaultAndQuiet) {
  ProjectDir dir;
  const std::string map = "'" + kData + "/ang/two_phases.ang'";
  const CliRun table = Cli("misorientations " + map, dir);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.rfind("index\tphase\tmisL\tmisT\n", 0), 0u);
  EXPECT_EQ(Cli("misorientations " + map + " -o -", dir).out, table.out);
  ASSERT_EQ(Cli("misorientations " + map + " -o " + dir / "m.tsv", dir).status, 0);
  EXPECT_EQ(Slurp(dir / "m.tsv"), table.out);

  const CliRun info = Cli("info " + map, dir);
  ASSERT_EQ(Cli("--quiet info " + map + " -o " + dir / "info.txt", dir).status, 0);
  EXPECT_EQ(Slurp(dir / "info.txt"), info.out);

  // go: every file written is named; --quiet (before or after the command)
  // prints nothing.
  const std::string project = dir.Crop();
  const CliRun go = Cli("go '" + project + "'", dir);
  ASSERT_EQ(go.status, 0) << go.err;
  EXPECT_TRUE(Has(go.out, "\nwritten: " + dir / "crop.subsets" + "\n")) << go.out;
  for (const std::string& args : {"--quiet go '" + project + "'", "go '" + project + "' --quiet",
                                  "convert '" + project + "' -o " + dir / "c.ctf --quiet"}) {
    const CliRun quiet = Cli(args, dir);
    EXPECT_EQ(quiet.status, 0) << args << quiet.err;
    EXPECT_EQ(quiet.out, "") << args;
    EXPECT_EQ(quiet.err, "") << args;  // the note on the earlier "GB" too
  }
  // go -o: the image of a map with no project goes there; a project refuses it.
  const CliRun image = Cli("go " + map + " -o " + dir / "gb.png", dir);
  ASSERT_EQ(image.status, 0) << image.err;
  EXPECT_TRUE(Has(image.out, "\nwritten: " + dir / "gb.png" + "\n")) << image.out;
  EXPECT_TRUE(pngtest::DecodePng(dir / "gb.png").ok);
  EXPECT_FALSE(std::filesystem::exists(kData + "/ang/two_phases.ang_GB.png"));
  EXPECT_EQ(Cli("go '" + project + "' -o " + dir / "p.png", dir).status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
  // convert: -o OUT and OUT after MAP write the same file.
  ASSERT_EQ(Cli("convert '" + project + "' " + dir / "d.ctf", dir).status, 0);
  EXPECT_EQ(Slurp(dir / "c.ctf"), Slurp(dir / "d.ctf"));
}

// --laue answers the question for a missing Laue group, by phase name or for
// any phase; without it (and no input) the map is refused.
TEST(CliEveryday, LaueAnswersAhead) {
  ProjectDir dir;
  const std::string path = dir.Project(
      "nolaue", Replaced(Slurp(tavrel::testing::kCropCpr), "LaueGroup=11", "LaueGroup="),
      Slurp(tavrel::testing::kCropCrc));
  struct Case {
    std::string options;
    int status;
    const char* part;
  } cases[] = {
      {"--laue 9", 0, "Laue group 9"},
      {"--laue Ni-superalloy=11 --laue 2", 0, "Laue group 11"},
      {"--laue Other=4 --laue 5", 0, "Laue group 5"},
      {"--laue Other=4", 1, "--laue N answers it ahead"},
      {"", 1, "the input ended"},
      {"--laue 12", 2, "--laue needs N or PHASE=N"},
      {"--laue Ni-superalloy=x", 2, "--laue needs N or PHASE=N"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli("info '" + path + "' " + c.options, dir);
    EXPECT_EQ(r.status, c.status) << c.options << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.part)) << c.options << "\n" << r.out << r.err;
  }
}

// info --json: a hexagonal map's measured and filled cells; the indexed
// fraction counts measured cells.
TEST(CliEveryday, InfoJson) {
  ScratchDir dir("tavrel-cli-info-");
  const CliRun hex = Cli("info --json '" + kData + "/mtexws_scan3.ang'", dir);
  ASSERT_EQ(hex.status, 0) << hex.err;
  for (const char* part :
       {"\"xcells\": 125,", "\"ycells\": 143,", "\"grid\": \"hexagonal\",", "\"cells\": 17875,",
        "\"measured_cells\": 17804,", "\"filled_cells\": 71,", "\"name\": \"Magnesium\"",
        "\"laue_group\": 9}"})
    EXPECT_TRUE(Has(hex.out, part)) << part << "\n" << hex.out;
  const CliRun text = Cli("info '" + kData + "/mtexws_scan3.ang'", dir);
  EXPECT_TRUE(Has(text.out, "cells: 17804 measured, 71 filled")) << text.out;
  EXPECT_TRUE(Has(text.out, " of 17804 measured cells (")) << text.out;

  const CliRun square = Cli("info --json '" + kData + "/ang/two_phases.ang'", dir);
  ASSERT_EQ(square.status, 0) << square.err;
  for (const char* part :
       {"\"step_x\": 0.5,", "\"step_y\": 0.25,", "\"grid\": \"square\",", "\"measured_cells\": 12,",
        "\"filled_cells\": 0,", "\"indexed_cells\": 6,", "\"indexed_fraction\": 0.5",
        "\"a\": 2.87,", "\"name\": \"Titanium (Alpha)\""})
    EXPECT_TRUE(Has(square.out, part)) << part << "\n" << square.out;
}

// The pixels of a subset as indices, as x y (x = index mod xCells) and as a
// mask of the map's size, on the 359 x 243 sample so that swapped axes show.
TEST(CliEveryday, SubsetPixelsAsIndicesXyAndMask) {
  ProjectDir dir;
  for (const char* ext : {".cpr", ".crc"})
    std::filesystem::copy_file(std::string(TAVREL_EXAMPLES) + "/nickel" + ext,
                               dir / (std::string("n") + ext));
  const std::string p = "'" + dir / "n.cpr" + "'";
  ASSERT_EQ(Cli("go " + p + " --quiet", dir).status, 0);
  // The listing: a header line, then one line per subset.
  const CliRun listing = Cli("subsets " + p, dir);
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.out.rfind("number\tname\tpoints\trecords\n1\tGB\t", 0), 0u) << listing.out;
  EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 2) << listing.out;
  const CliRun indices = Cli("subsets " + p + " --points GB", dir);
  ASSERT_EQ(indices.status, 0) << indices.err;
  std::set<std::pair<int, int>> want;
  for (const std::string& line : Lines(indices.out)) {
    const int i = std::stoi(line);
    want.insert({i % 359, i / 359});
  }
  ASSERT_GT(want.size(), 1000u);

  ASSERT_EQ(Cli("subsets " + p + " --points GB --xy -o " + dir / "gb.txt", dir).status, 0);
  const std::vector<std::string> xy = Lines(Slurp(dir / "gb.txt"));
  ASSERT_FALSE(xy.empty());
  EXPECT_EQ(xy[0], "x y");
  std::set<std::pair<int, int>> got;
  for (size_t k = 1; k < xy.size(); ++k) {
    int x, y;
    ASSERT_EQ(std::sscanf(xy[k].c_str(), "%d %d", &x, &y), 2) << xy[k];
    got.insert({x, y});
  }
  EXPECT_EQ(got, want);

  const CliRun mask = Cli("subsets " + p + " --points GB --mask " + dir / "gb.png", dir);
  ASSERT_EQ(mask.status, 0) << mask.err;
  EXPECT_EQ(mask.out, "written: " + dir / "gb.png" + "\n");
  const pngtest::DecodedPng png = pngtest::DecodePng(dir / "gb.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 359);
  ASSERT_EQ(png.height, 243);
  std::set<std::pair<int, int>> white;
  for (int32_t y = 0; y < png.height; ++y)
    for (int32_t x = 0; x < png.width; ++x) {
      const uint8_t v = png.At(x, y)[0];
      EXPECT_TRUE(v == 0 || v == 255);
      if (v == 255) white.insert({x, y});
    }
  EXPECT_EQ(white, want);

  struct Case {
    std::string args;
    const char* err;
  } misuse[] = {{"--xy", "--xy and --mask need the subset"},
                {"--remove 1 --points GB", "--remove N takes no"},
                {"--remove x", "--remove needs a subset number"},
                {"--points GB -o " + dir / "n.subsets", "one of the files read"}};
  for (const Case& c : misuse) {
    const CliRun r = Cli("subsets " + p + " " + c.args, dir);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(Has(r.err, c.err)) << c.args << ": " << r.err;
  }
}

// The completion script made from the option table completes commands, a
// command's options and the choices of an option, in bash.
TEST(CliEveryday, BashCompletion) {
  ScratchDir dir("tavrel-cli-completion-");
  const std::string script = dir / "completion.bash";
  ASSERT_EQ(RunCli("help --bash-completion", dir.path()), 0);
  std::filesystem::copy_file(dir / "stdout.txt", script);
  // The build writes the same script into the build tree, to be installed.
  EXPECT_EQ(Slurp(script), Slurp(TAVREL_CLI_COMPLETION));
  struct Case {
    std::string words;
    int cword;
    std::string want;
  } cases[] = {
      {"tavrel-cli de", 1, "detect"},
      {"tavrel-cli --quiet mis", 2, "misorientations"},
      {"tavrel-cli detect m.ang --grain-", 3, "--grain-ids --grain-map"},
      {"tavrel-cli picture m.ang --color ipf-", 4, "ipf-x ipf-y ipf-z"},
      {"tavrel-cli subsets p.cpr --q", 3, "--quiet"},
      {"tavrel-cli help su", 2, "subsets"},
  };
  for (const Case& c : cases) {
    const std::string command = "bash -c '. \"" + script + "\"; COMP_WORDS=(" + c.words +
                                "); COMP_CWORD=" + std::to_string(c.cword) +
                                "; _tavrel_cli; echo \"${COMPREPLY[*]}\"'";
    ASSERT_EQ(RunCommand(command, dir.path()), 0) << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Slurp(dir / "stdout.txt"), c.want + "\n") << c.words;
  }
  // File names with a blank or glob characters are offered whole and as
  // they are, one answer each.
  std::filesystem::create_directory(dir / "maps");
  for (const char* name : {"a b.cpr", "g*.cpr", "gz.cpr"})
    tavrel::testing::Spit(dir / ("maps/" + std::string(name)), "");
  for (const auto& [word, want] : {std::pair<std::string, std::string>{"maps/a", "maps/a b.cpr|"},
                                   {"maps/g", "maps/g*.cpr|maps/gz.cpr|"}}) {
    const std::string command = "cd '" + dir.path() + "' && bash -c '. \"" + script +
                                "\"; COMP_WORDS=(tavrel-cli info " + word +
                                "); COMP_CWORD=2; _tavrel_cli; printf \"%s\\n\" "
                                "\"${COMPREPLY[@]}\" | LC_ALL=C sort | tr \"\\n\" \"|\"'";
    ASSERT_EQ(RunCommand(command, dir.path()), 0) << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Slurp(dir / "stdout.txt"), want) << word;
  }
}

// An ANG file whose phase blocks count up from "# Phase 1" reads each block
// under its own number; a CTF pixel whose phase names no phase counts as not
// indexed, with one warning naming the first such line (even with --quiet).
TEST(CliEveryday, PhaseNumbersTheFileDoesNotCountDown) {
  ScratchDir dir("tavrel-cli-phases-");
  const CliRun up = Cli("info --quiet '" + kData + "/ang/phases_count_up.ang'", dir);
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_TRUE(Has(up.out, "phases: 3\n  1: Iron (Alpha)")) << up.out;
  EXPECT_TRUE(Has(up.out, "  2: Titanium (Alpha)")) << up.out;
  EXPECT_TRUE(Has(up.out, "  3: Nickel")) << up.out;
  EXPECT_EQ(up.err, "");
  EXPECT_EQ(Cli("info '" + kData + "/ang/two_phases.ang'", dir).err, "");

  const CliRun ctf = Cli("info --quiet '" + kData + "/ctf/multiphase.ctf'", dir);
  ASSERT_EQ(ctf.status, 0) << ctf.err;
  EXPECT_TRUE(Has(ctf.out, "indexed: 10 of 12")) << ctf.out;
  EXPECT_EQ(ctf.err, "tavrel-cli: warning: \"" + kData +
                         "/ctf/multiphase.ctf\", line 28: phase 5 is not one of the file's 4 "
                         "phases; 1 point with such a phase counts as not indexed\n");
}
