// ConvItem: a target item of a run, with its caption and its status-file key prefix.
#pragma once

#include "foundation/LxTexts.h"

// A target item of a run - the caption that the status file and the logs show, and the prefix of
// the item's own keys in the status file, which no rewording of the caption changes.
struct ConvItem {
  const char* caption;    // a catalog text; null for none
  const char* keyPrefix;  // "<prefix>status", "<prefix>sdate", ...; "" for the run's own keys
};

inline constexpr ConvItem kItemImages = {kTextItemImages, "img_"};
inline constexpr ConvItem kItemDatabase = {kTextItemDatabase, "db_"};
inline constexpr ConvItem kItemAddedFiles = {kTextItemAddedFiles, "clean_"};
// The item of a run for which no target was selected: the run's own keys.
inline constexpr ConvItem kItemImagesAndDatabase = {kTextItemImagesAndDatabase, ""};
