#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prints/print_dialog.h"
#include "report/report_viewer.h"

namespace veltrano {

struct Folders;

// What a book's print dialog needs from the program.
struct BookPrintServices {
    const Folders& folders;
    const TextMetrics& metrics;
    const PrinterCatalog* printers;
    ReportViewer& viewer;
};

// A print dialog as a front end without widgets drives it: the same calls the
// window makes, in the same order (open, type, leave, reach the confirm button,
// press it).
class BookDialog {
public:
    virtual ~BookDialog() = default;
    virtual void open(int tag, double today, const PrintCompany& company) = 0;
    virtual std::string caption() const = 0;
    // Whether the dialog has a control of that name (whatever the choice shows).
    virtual bool has(const std::string& field) const = 0;
    virtual std::string text(const std::string& field) const = 0;
    virtual void type(const std::string& field, const std::string& text) = 0;
    virtual bool leave(const std::string& field) = 0;
    virtual bool reachConfirm() = 0;
    virtual bool confirm() = 0;
    virtual std::optional<std::string> takeFocus() = 0;
};

// Any dialog model with those calls and a list of fields.
template <class Dialog>
class BookDialogOf final : public BookDialog {
public:
    explicit BookDialogOf(std::unique_ptr<Dialog> dialog) : dialog_(std::move(dialog)) {}
    void open(int tag, double today, const PrintCompany& company) override {
        // The summaries' dialogs have no menu tag.
        if constexpr (requires { dialog_->open(tag, today, company); })
            dialog_->open(tag, today, company);
        else
            dialog_->open(today, company);
    }
    std::string caption() const override { return dialog_->caption(); }
    bool has(const std::string& field) const override {
        for (const auto& f : dialog_->fields())
            if (f.name == field) return true;
        return false;
    }
    std::string text(const std::string& field) const override { return dialog_->text(field); }
    void type(const std::string& field, const std::string& text) override {
        dialog_->type(field, text);
    }
    bool leave(const std::string& field) override { return dialog_->leave(field); }
    bool reachConfirm() override { return dialog_->reachConfirm(); }
    bool confirm() override { return dialog_->confirm(); }
    std::optional<std::string> takeFocus() override { return dialog_->takeFocus(); }

private:
    std::unique_ptr<Dialog> dialog_;
};

// A register book, or a summary, as it is printed without its window.
struct PrintBook {
    enum class Kind {
        Register,  // the register dialog: dates, three choices, the book's fields
        Summary    // one date (ALLADATA) and two choices
    };
    enum class TagRule {
        ByMode,      // 1 per day, 2 per period
        ByMaterial,  // 1 one raw material (TBIRRA), 2 all of them
        None
    };
    std::string name;  // on the command line
    Kind kind = Kind::Register;
    TagRule tagRule = TagRule::ByMode;
    // The windows the dialog stands for, per day and per period.
    std::string dayForm, periodForm;
    // The dialog, wired to its register; empty while the book has no dialog yet.
    std::function<std::unique_ptr<BookDialog>(const BookPrintServices&, bool perDay)> make;
    // The year files the print reads: these extensions, of every year from
    // `firstYear` to the year printed (0: the year printed only).
    std::vector<std::string> yearExtensions;
    int firstYear = 0;

    int tag(bool perDay, bool oneMaterial) const;
};

// Every book, in the order of the menu.
const std::vector<PrintBook>& PrintBooks();
const PrintBook* FindPrintBook(const std::string& name);

// Reads every year file the print of `book` for `year` will read, so that a
// damaged or unreadable one (DamagedFile, IoError) stops the print before the
// dialog writes its settings. With `test`, the test register may fall back to
// the previous year: its files are read too. A missing file is not created.
void CheckBookYearFiles(const Folders& folders, const PrintBook& book, int year, bool test);

}  // namespace veltrano
