#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "prints/register_frame.h"

namespace veltrano {

struct Folders;
class Prompt;

// The company data a register dialog needs: the heading block and the
// supervising customs office (UFFDO1), trimmed.
struct PrintCompany {
    CompanyBlock block;
    std::string UFFDO1;
    std::string TIPOIN;  // excise regime: "A" duty paid, "S" suspended
};

// One control of the print dialog, by the name of what it fills.
struct PrintDialogField {
    std::string name;
    std::string caption;
    enum class Kind { Date, Choice, Integer, Text, Display, Check } kind = Kind::Text;
    int maxLength = 0;
    std::vector<std::string> choices;
    bool upperCase = false;
};

// A button of the print dialog beside one of its fields.
struct PrintDialogButton {
    std::string name;
    std::string caption;
    std::string hint;
    std::string besideOf;
};

// Where a register's dialog differs from the wort register's.
struct PrintDialogOptions {
    int firstYear = 2000;  // the earliest year of "Dalla data"
    // Window titles by tag; empty: the register's title + " per GIORNO" or
    // " per PERIODO".
    std::string perDayCaption, perPeriodCaption;
    // Per day or per period fixed by the window, the tag then choosing between
    // one raw material and all of them; unset: the tag chooses per day (1) or
    // per period (2).
    std::optional<bool> perDay;
    bool manualBox = true;  // CMANUALE
    // TBIRRA "Materia Prima" and its list button BPRODDO, for tag 1: the
    // material to print, a MATPRIME entry.
    bool materialField = false;
};

// The behaviour of a register's print dialog (TFSTAREGCARSCA and the forms of
// the other registers), without widgets: defaults, visibility, checks, the
// settings file and the run of the report. The caller shows the document it
// produces in the preview.
class RegisterPrintDialog {
public:
    // Runs the report: gets the request and answers the document drawn.
    using Runner = std::function<void(const PrintRequest&)>;

    RegisterPrintDialog(const Folders& folders, std::string registerTitle,
                        std::string settingsExtension, Runner runner,
                        PrintDialogOptions options = {});

    // tag 1: per day, 2: per period. `today` is a whole day.
    void open(int tag, double today, const PrintCompany& company);
    std::string caption() const;
    void setRunner(Runner runner) { runner_ = std::move(runner); }
    // A register whose title depends on the company data names it again at
    // every opening.
    using TitleOf = std::function<std::string(const PrintCompany&)>;
    void setTitleOf(TitleOf titleOf) { titleOf_ = std::move(titleOf); }

    const std::vector<PrintDialogField>& fields() const { return fields_; }
    const std::vector<PrintDialogButton>& buttons() const { return buttons_; }
    int tag() const { return tag_; }
    const PrintDialogOptions& options() const { return options_; }
    // The list of table MATPRIME: the chosen entry's name, empty when none was
    // chosen or it is no longer in the table.
    using MaterialChooser = std::function<std::string()>;
    void setMaterialChooser(MaterialChooser chooser) { chooseMaterial_ = std::move(chooser); }
    // Where the table look-up reports a missing table structure (none: silent).
    void setPrompt(Prompt* prompt) { prompt_ = prompt; }
    // Whether the text of TBIRRA names an entry of MATPRIME.
    bool materialKnown() const;
    // Whether the dialog asks for a material (the material field with tag 1).
    bool needsMaterial() const;
    // A button: BPRODDO fills TBIRRA from the list.
    void press(const std::string& button);
    std::string text(const std::string& field) const;
    bool visible(const std::string& field) const;
    void type(const std::string& field, const std::string& text);
    // Exit check of a field; false with the focus moved (takeFocus).
    bool leave(const std::string& field);
    // Every check in order; the first failure moves the focus.
    bool reachConfirm();
    // "&CONFERMA": settings written, then the report runs. Ignored while a
    // report runs. False when a check failed or the user cancelled the report.
    bool confirm();
    // What the runner's report tells of its pages; the runner passes it on.
    void setProgress(ProgressStep progress) { progress_ = std::move(progress); }
    const ProgressStep& progress() const { return progress_; }
    // The last confirm() was cancelled while the report was drawn: nothing
    // reached the preview.
    bool cancelled() const { return cancelled_; }
    std::optional<std::string> takeFocus();
    bool running() const { return running_; }
    // The company data given to open().
    const PrintCompany& company() const { return company_; }

    // What confirm() hands to the runner (after the checks passed).
    PrintRequest request() const;
    int days() const;  // "Alla data" - "Dalla data" + 1

private:
    void applyVisibility();
    bool datesValid() const;
    void chooseMaterial();
    void updateSheetsText();
    void set(const std::string& f, const std::string& t) { texts_[f] = t; }
    int choice() const;

    const Folders& folders_;
    std::string title_;
    std::string extension_;
    Runner runner_;
    TitleOf titleOf_;
    int tag_ = 2;
    PrintDialogOptions options_;
    std::vector<PrintDialogField> fields_;
    std::vector<PrintDialogButton> buttons_;
    MaterialChooser chooseMaterial_;
    Prompt* prompt_ = nullptr;
    std::map<std::string, std::string> texts_;
    std::map<std::string, bool> visible_;
    std::optional<std::string> focus_;
    bool running_ = false;
    bool cancelled_ = false;
    ProgressStep progress_;
    PrintCompany company_;
};

// "<code> di <description>" of the customs office in code table TA03, or
// nothing when the code is empty or not in the table.
std::optional<std::string> CustomsOfficeProposal(const Folders& folders, const std::string& code);

// The financial year a register proposes: the current year, or the next in
// November and December.
int DefaultFinancialYear(double today);

}  // namespace veltrano
