// Maps and projects: loading a map from a project, saving a map as one, and
// phases from crystal files - all through the project library.
#pragma once

#include <string>

#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "map/phase.h"

namespace tavrel {

// The project mode of a regular grid map (PrjGetProjectMode).
inline constexpr int32_t kRegularGridMode = 2;

// Opens the project map.filename and loads it into `map`; the project stays
// open and its id is kept in map.PrjID. Raises MapRefused with the program's
// message when the project does not open (the library's reason in `reason`),
// and with no message when it is not a regular grid map; errors of the
// library after opening raise as they come.
void ReadProjectMap(TEBSDMap& map, const LoadOptions& options);

// Opens the project the map was read from again, adds the phases it lacks,
// sets every point and saves it as `path`. Raises MapRefused with the
// program's message when the map does not come from a project or the project
// does not open.
void WriteProjectMap(const TEBSDMap& map, const std::string& path, const SaveOptions& options);

// Appends the phase that a crystal file (.cry) describes; a file without a
// Laue group asks `resolveLaue`. A file that cannot be read or is not a
// crystal file raises ProjectError (CheckCrystalFile) and adds nothing.
void AddPhaseFromCrystalFile(TEBSDMap& map, const std::string& cryPath,
                             const LaueGroupResolver& resolveLaue);

}  // namespace tavrel
