#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/prompt.h"
#include "imports/sales_files.h"

namespace veltrano {

// An article the sales program sells: its lot, description and container volume.
struct SoldArticle {
    std::string lot;
    std::string description;
    double unitVolume = 0;
    int largest = 24;  // containers of one line at most
};

// The documents of one type.
struct SalesTypeDocuments {
    std::string type;
    std::vector<SalesDocumentFile> documents;
};

// A month of the sales program's documents, deterministic: `count` documents
// spread over the month's days (each at some time of its day), delivery notes,
// invoices and receipts in turn, numbered from 1 per type (receipts 0); each
// has a beer line of one of the articles in turn and, every so often, a deposit
// or a transport line that is not beer.
std::vector<SalesTypeDocuments> SalesMonth(int year, int month, int count,
                                           const std::vector<SoldArticle>& articles);
// Writes them below the sales program's data folder; answers the files written.
std::vector<std::string> WriteSalesMonth(const std::string& dataFolder, int year,
                                         const std::vector<SalesTypeDocuments>& month);

// The demo working folder's sales program folder (TORVELLA), with March of
// `year` selling the demo's packaged lots, and the folder remembered in the
// shared signing settings when none is set there. Nothing is done when the
// folder exists. Answers the files written.
std::vector<std::string> AddImportsDemoData(const Folders& folders, int year, Prompt& prompt);

}  // namespace veltrano
