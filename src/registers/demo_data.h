#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/prompt.h"

namespace veltrano {

// For `year`, a few brewing batches with their raw-material unloads, a
// sanitisation, hand loads, conditionings and sales, written through the ordered
// insert exactly as the program writes them. Does nothing, and answers false,
// when the year's wort, raw-materials or conditioned file already exists.
bool WriteDemoMovements(const Folders& folders, int year, Prompt& prompt);

// The registers' part of the demo working folder, `year` being this year: its
// movements and this year's opening stock computed from them and from the year
// before (which the demo enters through the windows first). Only what is missing
// is written; answers the paths written.
std::vector<std::string> AddRegistersDemoData(const Folders& folders, int year, Prompt& prompt);

}  // namespace veltrano
