/*
 * Builds the table of printable books: the wort register, the conditioned register in its two
 * layouts, the raw-materials register and the two summaries. Each entry pairs its windows, its
 * menu-tag rule and the year files it reads with a factory that builds the dialog model and wraps
 * it behind BookDialog. PrintBooks builds the table once and hands out the same vector on every
 * call. FindPrintBook looks entries up by their command-line name. CheckBookYearFiles reads a
 * book's year files ahead of the print.
 */
#include "prints/print_books.h"

#include <algorithm>

#include "prints/conditioned_print.h"
#include "prints/raw_materials_print.h"
#include "prints/summary_print.h"
#include "prints/wort_print.h"
#include "registers/year_files.h"

namespace veltrano {

namespace {

// Wraps a concrete dialog model in BookDialogOf, so callers drive every book through the same
// BookDialog calls whatever the model's own open signature.
template <class Dialog>
std::unique_ptr<BookDialog> Driven(std::unique_ptr<Dialog> dialog) {
    return std::make_unique<BookDialogOf<Dialog>>(std::move(dialog));
}

// The push order here is the menu order PrintBooks promises.
std::vector<PrintBook> MakeBooks() {
    using K = PrintBook::Kind;
    using T = PrintBook::TagRule;
    std::vector<PrintBook> books;
    // Wort register: firstYear 0, so only the CTT file of the year printed is read.
    books.push_back({"mosto",
                     K::Register,
                     T::ByMode,
                     kWortPrintForm,
                     kWortPrintForm,
                     [](const BookPrintServices& s, bool) {
                         return Driven(
                             MakeWortPrintDialog(s.folders, s.metrics, s.printers, s.viewer));
                     },
                     {"CTT"},
                     0});
    // Two entries that differ only in the deposits flag, which selects the form and is captured by
    // value into the factory. Both read CND files from 2018 on.
    for (const bool deposits : {false, true}) {
        const char* form = deposits ? kConditionedDepositsPrintForm : kConditionedPrintForm;
        books.push_back({deposits ? "condizionato-cauzioni" : "condizionato",
                         K::Register,
                         T::ByMode,
                         form,
                         form,
                         [deposits](const BookPrintServices& s, bool) {
                             return Driven(MakeConditionedPrintDialog(
                                 s.folders, s.metrics, s.printers, s.viewer, deposits));
                         },
                         {"CND"},
                         2018});
    }
    // The raw-materials factory is the only one that passes perDay on to its dialog. Its tag
    // follows the material choice, not the mode.
    books.push_back({"materie-prime",
                     K::Register,
                     T::ByMaterial,
                     kRawMaterialsDayPrintForm,
                     kRawMaterialsPeriodPrintForm,
                     [](const BookPrintServices& s, bool perDay) {
                         return Driven(MakeRawMaterialsPrintDialog(perDay, s.folders, s.metrics,
                                                                   s.printers, s.viewer));
                     },
                     {"MPR"},
                     2019});
    // The summaries have tag rule None. The wort summary reads both CTT and CND files, the
    // raw-materials one only MPR.
    for (const SummaryKind kind : {SummaryKind::Wort, SummaryKind::RawMaterials}) {
        const bool wort = kind == SummaryKind::Wort;
        const char* form = wort ? kWortSummaryForm : kRawMaterialsSummaryForm;
        books.push_back(
            {wort ? "riepilogo-mosto" : "riepilogo-materie-prime", K::Summary, T::None, form, form,
             [kind](const BookPrintServices& s, bool) {
                 return Driven(
                     MakeRegisterSummaryDialog(kind, s.folders, s.metrics, s.printers, s.viewer));
             },
             wort ? std::vector<std::string>{"CTT", "CND"} : std::vector<std::string>{"MPR"},
             2019});
    }
    return books;
}

}  // namespace

// For example, ByMode with perDay true gives 1, ByMaterial with oneMaterial false gives 2, and
// None gives 0 whatever the arguments.
int PrintBook::tag(bool perDay, bool oneMaterial) const {
    switch (tagRule) {
        case TagRule::ByMode:
            return perDay ? 1 : 2;
        case TagRule::ByMaterial:
            return oneMaterial ? 1 : 2;
        case TagRule::None:
            break;
    }
    return 0;
}

const std::vector<PrintBook>& PrintBooks() {
    // A function-local static is built on the first call and never rebuilt, so the entries'
    // addresses stay valid for the rest of the program.
    static const std::vector<PrintBook> books = MakeBooks();
    return books;
}

const PrintBook* FindPrintBook(const std::string& name) {
    const auto& books = PrintBooks();
    const auto it = std::find_if(books.begin(), books.end(),
                                 [&](const PrintBook& b) { return b.name == name; });
    // An unknown name gives nullptr.
    return it == books.end() ? nullptr : &*it;
}

void CheckBookYearFiles(const Folders& folders, const PrintBook& book, int year, bool test) {
    // Example: with firstYear 2018, year 2024 and test set, the range is 2018 to 2024. With
    // firstYear 0, year 2024 and test set, first becomes 2023, so 2023 and 2024 are read.
    int first = book.firstYear > 0 ? book.firstYear : year;
    if (test) first = std::min(first, year - 1);
    for (int y = first; y <= year; ++y)
        for (const std::string& ext : book.yearExtensions)
            (void)ReadYearRecordsForPrint(folders, y, ext);
}

}  // namespace veltrano
