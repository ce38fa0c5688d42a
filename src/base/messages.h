// The texts the user sees in the program's boxes and the labels of its
// windows. These are kept exactly as they have always read, typos included
// ("Orthorombic", "occur", "expend", "Vemlok"): users and their scripts know
// them, so they are not corrected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::messages {

// Start-up and the main window.
inline constexpr std::string_view kDragDropProject = "Please Drag Drop a project!";
inline constexpr std::string_view kLoading = "Loading ";
inline constexpr std::string_view kMainCaption = "Tavrel";
inline constexpr std::string_view kDetectLabel = "Detect grains at ";
inline constexpr std::string_view kSecondAngleLabel = "Vemlok to ";
inline constexpr std::string_view kGoButton = "GO";
inline constexpr std::string_view kCancelButton = "Cancel";
inline constexpr std::string_view kSubsetCreated =
    "Subset Created please click the \"Refresh Button\" in Manager to see the result and "
    "eventually expend the project tree";

// Loading and saving.
inline std::string FileDoesNotExist(std::string_view path) {
  return "The file " + std::string(path) + " does not exist!";
}
inline std::string FormatNotSupported(std::string_view lastThree) {
  return "This file format" + std::string(lastThree) + "is not supported!";
}
inline constexpr std::string_view kProjectOpenError =
    "An error occur when opening the Channel 5 project!";
inline constexpr std::string_view kProjectSaveError =
    "An error occur when saving the Channel 5 project!";
inline std::string CannotConvertToCpr(std::string_view lastThree) {
  return "Impossible to convert a " + std::string(lastThree) + " file in a CPR";
}
inline constexpr std::string_view kAngTemplateNeeded =
    "Impossible to write an ANG file. Please select an original ANG file that will be copied "
    "and modified.";
inline constexpr std::string_view kAngTemplateFilter = "TSL files|*.ang";
inline constexpr std::string_view kCrystalFileFilter = "CRY files (*.cry)|*.cry|";
inline constexpr std::string_view kCrystalFileFolder = "C:\\Channel5\\examples";

// The Laue-group question asked for a phase that has none.
inline constexpr std::string_view kLaueGroupCaption = "LaueGroup Needed";
std::string LaueGroupPrompt(std::string_view phaseName);

// Grain detection's failure guard.
inline std::string DetectionError(int32_t grain) {
  return "error in grain detection at grain ID" + std::to_string(grain);
}

// Texts of our own, beyond the program's original ones.
inline constexpr std::string_view kNoCompleteMap = "No complete map is loaded.";
inline std::string NotEnoughMemoryToLoad(std::string_view path) {
  return "Not enough memory to load " + std::string(path);
}
inline std::string ImageSaved(std::string_view pngPath) {
  return "This map has no project to hold a subset: the grain boundaries were saved in " +
         std::string(pngPath);
}

}  // namespace tavrel::messages
