// The print dialog's behaviour and the print settings files, without widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/print_dialog.h"
#include "prints/print_settings.h"
#include "prints/wort_print.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("veltrano_dialog_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing the directory first removes anything left by an earlier run with the same
        // process id and test name, so each test starts from an empty tree.
        fs::remove_all(root_);
        folders_ = Folders::At((root_ / "work").string(), (root_ / "tmp").string());
        folders_.create();
        // UFFDO1 is the office code the dialog looks up in the TA03 table; once WriteOffices has
        // run, ST12501 is proposed as "ITMIC0 di MILANO 1".
        company_.UFFDO1 = "ITMIC0";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes a TA03.TAB table of two office records, each with its code in STR1[0] and its name in
    // STR1[1]; the table exists on disk only after commit.
    void WriteOffices() {
        RecordFile f =
            RecordFile::Empty(JoinPath(folders_.datiGen, "TA03.TAB"), TableRecord::kSize);
        for (auto [code, name] : {std::pair{"ITCOM1", "COMO"}, std::pair{"ITMIC0", "MILANO 1"}}) {
            TableRecord r;
            TableBlank(r);
            r.STR1[0] = code;
            r.STR1[1] = name;
            TablePad(r);
            f.append(r.encode());
        }
        f.commit(true);
    }
    // The print callback only records each PrintRequest in runs_, so tests can check what would be
    // printed without laying out any page.
    RegisterPrintDialog Dialog() {
        return RegisterPrintDialog(folders_, "Registro del Mosto", "CTT",
                                   [this](const PrintRequest& r) { runs_.push_back(r); });
    }

    fs::path root_;
    Folders folders_;
    PrintCompany company_;
    std::vector<PrintRequest> runs_;
};

// The cases show the financial year turning in November: 31/10/2025 gives 2025, while 03/11/2025
// and 31/12/2025 already give 2026, and 01/01/2026 keeps 2026; MDADA is always the first of
// today's month.
TEST_F(PrintDialogTest, DefaultsFollowTodayAndTheMenuTag) {
    struct Case {
        int tag;
        CivilDate today;
        const char* caption;
        const char* from;
        const char* year;
    } cases[] = {
        {1, {2025, 10, 31}, "Registro del Mosto per GIORNO", "01/10/2025", "2025"},
        {2, {2025, 11, 3}, "Registro del Mosto per PERIODO", "01/11/2025", "2026"},
        {2, {2025, 12, 31}, "Registro del Mosto per PERIODO", "01/12/2025", "2026"},
        {1, {2026, 1, 1}, "Registro del Mosto per GIORNO", "01/01/2026", "2026"},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, so nothing from the previous open carries over.
        RegisterPrintDialog d = Dialog();
        const double today = EncodeDate(c.today);
        d.open(c.tag, today, company_);
        EXPECT_EQ(d.caption(), c.caption);
        EXPECT_EQ(d.text("MDADA"), c.from);
        EXPECT_EQ(d.text("MDAAL"), FormatDate(today));
        EXPECT_EQ(d.text("INTERI0"), c.year) << FormatDate(today);
        EXPECT_EQ(d.text("RTIPO"), "1");
        EXPECT_EQ(d.text("IDAPAG"), "1");
        EXPECT_EQ(d.text("ST12501"), "");  // no TA03 table
        // After open, the dialog asks for the focus on the first date field.
        EXPECT_EQ(d.takeFocus(), "MDADA");
    }
}

TEST_F(PrintDialogTest, VisibilityFollowsTheChoice) {
    RegisterPrintDialog d = Dialog();
    d.open(2, EncodeDate(2025, 5, 10), company_);
    const std::vector<std::string> datesGroup = {"MDADA", "MDAAL", "ST12502"};
    const std::vector<std::string> panel = {"IDAPAG",  "MFOGLI",  "DIFOGLI", "INTERI0",
                                            "ST12501", "ST12500", "CTEST",   "CMANUALE"};
    // Choices 0 and 1 show the date fields and hide the headings panel, choice 2 does the
    // opposite, and INTERI2 shows only for choice 1.
    for (int choice : {0, 1, 2}) {
        d.type("RTIPO", std::to_string(choice));
        for (const auto& f : datesGroup)
            EXPECT_EQ(d.visible(f), choice != 2) << f << choice;
        for (const auto& f : panel)
            EXPECT_EQ(d.visible(f), choice == 2) << f << choice;
        EXPECT_EQ(d.visible("INTERI2"), choice == 1) << choice;
    }
}

TEST_F(PrintDialogTest, OfficeProposalAndSettingsRoundTrip) {
    WriteOffices();
    {
        RegisterPrintDialog d = Dialog();
        d.open(2, EncodeDate(2025, 5, 10), company_);
        EXPECT_EQ(d.text("ST12501"), "ITMIC0 di MILANO 1");
        EXPECT_EQ(d.text("ST12502"), "");  // no settings file yet
        d.type("ST12500", "Aut. 55/2024");
        d.type("ST12502", "Prot. 9 del 07/01/2025");
        // INTERI2 keeps only the digits of "4x", so it reads "4" and later becomes protocolLine 4.
        d.type("INTERI2", "4x");
        // This office text is longer than 50 characters; the field cuts it to 50, and that length
        // reaches the settings file unchanged.
        d.type("ST12501", "ITMIC0 di MILANO 1 - SEZIONE OPERATIVA TERRITORIALE DI LEGNANO EXTRA");
        EXPECT_EQ(d.text("ST12501").size(), 50u);
        EXPECT_EQ(d.text("INTERI2"), "4");
        ASSERT_TRUE(d.confirm());
        ASSERT_EQ(runs_.size(), 1u);
        EXPECT_EQ(runs_[0].protocolLine, 4);
        // The default RTIPO of 1 maps to ValidatedSheets with a single sheet, and with tag 2 the
        // request is not per day; the period runs from the first of the month to today.
        EXPECT_EQ(runs_[0].choice, PrintChoice::ValidatedSheets);
        EXPECT_EQ(runs_[0].sheets, 1);
        EXPECT_EQ(runs_[0].firstPage, 1);
        EXPECT_FALSE(runs_[0].perDay);
        EXPECT_EQ(runs_[0].from, EncodeDate(2025, 5, 1));
        EXPECT_EQ(runs_[0].to, EncodeDate(2025, 5, 10));
    }
    // One record of 5304 bytes, texts padded with blanks to 250.
    const auto bytes = ReadWholeFile(BookSettingsPath(folders_, "CTT"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), TableRecord::kSize);
    const TableRecord raw = TableRecord::decode(*bytes);
    EXPECT_EQ(raw.STR1[2].size(), 250u);
    EXPECT_EQ(raw.STR1[2].substr(0, 22), "Prot. 9 del 07/01/2025");
    EXPECT_EQ(raw.STR1[2].back(), ' ');
    // INTERI[0] holds the financial year, 2025 because the dialog was opened on 10/05/2025, before
    // November; INTERI[2] holds the protocol line typed as "4x", and INTERI[1] stays 0.
    EXPECT_EQ(raw.INTERI[0], 2025);
    EXPECT_EQ(raw.INTERI[2], 4);
    EXPECT_EQ(raw.INTERI[1], 0);
    const auto s = ReadBookSettings(folders_, "CTT");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->authorisation, "Aut. 55/2024");
    // The settings file keeps the office as typed, cut to 50 characters, even though a reopened
    // dialog does not read it back.
    EXPECT_EQ(s->office.size(), 50u);

    // Reopened: ST12500, ST12502 and INTERI2 come back; the office is proposed
    // again from the company data.
    RegisterPrintDialog again = Dialog();
    again.open(1, EncodeDate(2025, 6, 2), company_);
    EXPECT_EQ(again.text("ST12500"), "Aut. 55/2024");
    EXPECT_EQ(again.text("ST12502"), "Prot. 9 del 07/01/2025");
    EXPECT_EQ(again.text("INTERI2"), "4");
    EXPECT_EQ(again.text("ST12501"), "ITMIC0 di MILANO 1");
    // Another register's file is another file.
    EXPECT_FALSE(ReadBookSettings(folders_, "CND"));
}

TEST_F(PrintDialogTest, InvalidDatesSendTheFocusBackAndPrintNothing) {
    struct Case {
        const char* from;
        const char* to;
        bool valid;
    } cases[] = {
        {"01/03/2025", "31/03/2025", true},  {"01/03/2025", "01/03/2025", true},
        {"31/12/2100", "31/12/2100", true},  {"01/03/2025", "28/02/2025", false},
        {"01/12/2025", "05/01/2026", false}, {"01/01/1999", "31/01/1999", false},
        {"01/01/2101", "02/01/2101", false}, {"31/02/2025", "28/03/2025", false},
        {"", "31/03/2025", false},
    };
    for (const Case& c : cases) {
        runs_.clear();
        // Removing the settings file in each round lets the check after confirm show that accepted
        // dates save the settings and rejected ones save nothing.
        fs::remove(BookSettingsPath(folders_, "CTT"));
        RegisterPrintDialog d = Dialog();
        d.open(1, EncodeDate(2025, 3, 15), company_);
        // Taking the focus request left by open means the final takeFocus sees only a request made
        // by the rejected dates.
        d.takeFocus();
        d.type("RTIPO", "0");
        d.type("MDADA", c.from);
        d.type("MDAAL", c.to);
        // The cases reject an end before the start, a period that crosses into another year, the
        // years 1999 and 2101, the date 31/02 and an empty start, while 31/12/2100 is accepted;
        // leave and confirm give the same verdict.
        EXPECT_EQ(d.leave("MDAAL"), c.valid) << c.from << " " << c.to;
        EXPECT_EQ(d.confirm(), c.valid) << c.from << " " << c.to;
        EXPECT_EQ(runs_.size(), c.valid ? 1u : 0u);
        EXPECT_EQ(FileExists(BookSettingsPath(folders_, "CTT")), c.valid);
        if (!c.valid) {
            EXPECT_EQ(d.takeFocus(), "MDADA");
        }
    }
    RegisterPrintDialog d = Dialog();
    d.open(1, EncodeDate(2025, 3, 15), company_);
    d.type("MDADA", "01/03/2025");
    d.type("MDAAL", "31/03/2025");
    // Both ends count: 01/03 to 31/03 is 31 days, not 30.
    EXPECT_EQ(d.days(), 31);
}

TEST_F(PrintDialogTest, HeadingBookAndTestRequests) {
    RegisterPrintDialog d = Dialog();
    d.open(2, EncodeDate(2025, 11, 20), company_);
    d.type("RTIPO", "2");
    d.type("IDAPAG", "7");
    d.type("MFOGLI", "100");
    ASSERT_TRUE(d.leave("MFOGLI"));
    // Leaving MFOGLI builds the numbering text from the sheet count and INTERI0, which defaults to
    // 2026 because today is 20/11/2025.
    EXPECT_EQ(d.text("DIFOGLI"), " di 100 Es. Fin. 2026");
    // Changing the year afterwards keeps the numbering text in step.
    d.type("INTERI0", "2025");
    d.leave("INTERI0");
    EXPECT_EQ(d.text("DIFOGLI"), " di 100 Es. Fin. 2025");
    d.type("MDADA", "not a date");  // hidden and unused for headings only
    ASSERT_TRUE(d.confirm());
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].choice, PrintChoice::HeadingsOnly);
    // For headings, sheets comes from MFOGLI, firstPage from IDAPAG and financialYear from
    // INTERI0.
    EXPECT_EQ(runs_[0].sheets, 100);
    EXPECT_EQ(runs_[0].firstPage, 7);
    EXPECT_EQ(runs_[0].sheetsText, " di 100 Es. Fin. 2025");
    EXPECT_EQ(runs_[0].financialYear, 2025);

    // CTEST turns the headings request into a Test print and CMANUALE sets manual; unlike headings
    // alone, the test register checks the dates, so the bad MDADA blocks confirm until it is
    // replaced.
    d.type("CTEST", "1");
    d.type("CMANUALE", "1");
    EXPECT_FALSE(d.confirm());  // the test register needs valid dates
    d.type("MDADA", "01/11/2025");
    ASSERT_TRUE(d.confirm());
    EXPECT_EQ(runs_.back().choice, PrintChoice::Test);
    EXPECT_TRUE(runs_.back().manual);

    // A choice of 0 or 1 prints one sheet whatever MFOGLI says, and CTEST is
    // hidden there so it does not count.
    d.type("RTIPO", "0");
    ASSERT_TRUE(d.confirm());
    // This confirm passes because MDADA was corrected to 01/11/2025 and MDAAL still holds today,
    // 20/11/2025.
    EXPECT_EQ(runs_.back().choice, PrintChoice::PlainSheets);
    EXPECT_EQ(runs_.back().sheets, 1);
}

TEST_F(PrintDialogTest, SecondConfirmationWhileRunningIsIgnored) {
    int nested = 0;
    // The pointer is set only after the dialog is built, because the lambda that uses it is an
    // argument of the dialog's constructor.
    RegisterPrintDialog* self = nullptr;
    RegisterPrintDialog d(folders_, "Registro del Mosto", "CTT", [&](const PrintRequest&) {
        ++nested;
        EXPECT_TRUE(self->running());
        // A confirm made from inside the print callback returns false and does not call the
        // callback again.
        EXPECT_FALSE(self->confirm());
    });
    self = &d;
    d.open(2, EncodeDate(2025, 5, 10), company_);
    EXPECT_TRUE(d.confirm());
    // nested is 1, so the inner confirm never reached the callback; running drops back to false
    // once the outer one returns.
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(d.running());
    EXPECT_TRUE(d.confirm());
    EXPECT_EQ(nested, 2);
}

TEST_F(PrintDialogTest, PrinterFile) {
    // With no printer file, ReadPrinterName returns an empty optional.
    EXPECT_FALSE(ReadPrinterName(folders_));
    WritePrinterName(folders_, "HP LaserJet Ufficio");
    EXPECT_EQ(ReadPrinterName(folders_), "HP LaserJet Ufficio");
    const auto raw = ReadWholeFile(PrinterFilePath(folders_));
    ASSERT_TRUE(raw);
    // WritePrinterName stores the name followed by a CR LF line ending.
    EXPECT_EQ(std::string(raw->begin(), raw->end()), "HP LaserJet Ufficio\r\n");
    // Only the first line counts; an empty first line means the default printer.
    const std::string two = "Kyocera Magazzino\nseconda riga\n";
    ReplaceFileAtomically(PrinterFilePath(folders_),
                          ByteSpan(reinterpret_cast<const std::uint8_t*>(two.data()), two.size()));
    // A bare LF ending is accepted and the second line is ignored.
    EXPECT_EQ(ReadPrinterName(folders_), "Kyocera Magazzino");
    const std::string empty = "\r\nKyocera\r\n";
    ReplaceFileAtomically(
        PrinterFilePath(folders_),
        ByteSpan(reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()));
    EXPECT_FALSE(ReadPrinterName(folders_));
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Keeps each document with its caption instead of displaying it, so tests can search the laid-out
// pages.
class KeepingViewer : public ReportViewer {
public:
    void show(ReportDocument d, const std::string& caption) override {
        shown.push_back({std::move(d), caption});
    }
    std::vector<std::pair<ReportDocument, std::string>> shown;
};

// Reports a single printer, "Ufficio", with 612 by 792 paper; paperOf fills p for any name but
// returns true only for that one.
class OnePrinter : public PrinterCatalog {
public:
    std::vector<std::string> printerNames() const override { return {"Ufficio"}; }
    bool paperOf(const std::string& n, PaperSize& p) const override {
        p = {612, 792};
        return n == "Ufficio";
    }
};

TEST_F(PrintDialogTest, WortFormRunsTheRegisterIntoThePreview) {
    // One movement dated 06/05/2025 in the 2025 CTT year file; opening on 20/05/2025 with RTIPO 0
    // prints 01/05 to 20/05, which includes it.
    RecordFile f = RecordFile::Empty(YearFilePath(folders_, 2025, "CTT"), MovementRecord::kSize);
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = 1;
    r.DATMOV = EncodeDate(2025, 5, 6);
    r.TIPMOV = "C";
    r.NUMDOC = "12";
    r.TBIRRA = "BIONDA";
    // The 1010.5 litres come back as "1.010,5", with a dot grouping the thousands and a comma
    // before the decimals.
    r.LITRII = 1010.5;
    r.LMOSTO = "M25-012";
    MovementPad(r);
    f.append(r.encode());
    f.commit(true);
    // The document's printer is expected to be the one named in the printer file, since the
    // catalog knows it.
    WritePrinterName(folders_, "Ufficio");

    QtTextMetrics metrics;
    KeepingViewer viewer;
    OnePrinter printers;
    auto dialog = MakeWortPrintDialog(folders_, metrics, &printers, viewer);
    company_.block.DENOM1 = "BIRRIFICIO DEL LAGO SRL";
    dialog->open(2, EncodeDate(2025, 5, 20), company_);
    dialog->type("RTIPO", "0");
    ASSERT_TRUE(dialog->confirm());
    ASSERT_EQ(viewer.shown.size(), 1u);
    const ReportDocument& d = viewer.shown[0].first;
    EXPECT_EQ(viewer.shown[0].second, "Registro del Mosto per PERIODO");
    EXPECT_EQ(d.printerName, "Ufficio");
    EXPECT_EQ(d.orientation, Orientation::Landscape);
    EXPECT_EQ(d.pageWidth, 792);  // the printer's Letter paper, turned
    EXPECT_EQ(d.find("BIRRIFICIO DEL LAGO SRL").size(), 1u);
    EXPECT_EQ(d.find("M25-012").size(), 1u);
    EXPECT_EQ(d.find("1.010,5").size(), 2u);  // the row and the closing total
    EXPECT_EQ(d.find("Pagina 1").size(), 1u);
}

TEST_F(PrintDialogTest, DamagedYearFileEndsThePrintButKeepsTheSettings) {
    const std::string path = YearFilePath(folders_, 2025, "CTT");
    // The junk is not a whole number of records long and holds no valid data, so reading the year
    // file fails.
    const std::string junk(MovementRecord::kSize + 7, 'x');
    ReplaceFileAtomically(
        path, ByteSpan(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
    QtTextMetrics metrics;
    KeepingViewer viewer;
    auto dialog = MakeWortPrintDialog(folders_, metrics, nullptr, viewer);
    dialog->open(2, EncodeDate(2025, 5, 20), company_);
    dialog->type("ST12502", "Prot. 3");
    // confirm lets DamagedFile through; the protocol typed before it is still saved, so the
    // settings are written before the year file is read.
    EXPECT_THROW(dialog->confirm(), DamagedFile);
    // running is reset even though confirm ended with an exception.
    EXPECT_FALSE(dialog->running());
    EXPECT_TRUE(viewer.shown.empty());
    const auto s = ReadBookSettings(folders_, "CTT");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->protocol, "Prot. 3");
    // The file itself is left as it was.
    EXPECT_EQ(fs::file_size(path), junk.size());
}

// A year file that is there but cannot be read is not a register without
// movements: the print stops with the error instead of showing an empty book.
TEST_F(PrintDialogTest, UnreadableYearFileEndsThePrint) {
    // A directory at the year file's path makes reading fail with IoError, so the print stops
    // instead of treating the file as absent.
    fs::create_directory(YearFilePath(folders_, 2025, "CTT"));
    QtTextMetrics metrics;
    KeepingViewer viewer;
    auto dialog = MakeWortPrintDialog(folders_, metrics, nullptr, viewer);
    dialog->open(2, EncodeDate(2025, 5, 20), company_);
    dialog->type("RTIPO", "0");
    EXPECT_THROW(dialog->confirm(), IoError);
    EXPECT_TRUE(viewer.shown.empty());
    EXPECT_FALSE(dialog->running());
}

// Printers of a system: each with its paper, and maybe a default one.
class PaperCatalog : public PrinterCatalog {
public:
    // Printer name to its paper; printerNames lists the names in the map's key order.
    std::map<std::string, PaperSize> papers;
    std::string defaultName;
    std::vector<std::string> printerNames() const override {
        std::vector<std::string> out;
        for (const auto& [n, p] : papers)
            out.push_back(n);
        return out;
    }
    bool paperOf(const std::string& n, PaperSize& p) const override {
        const auto it = papers.find(n);
        if (it == papers.end()) return false;
        p = it->second;
        return true;
    }
    bool defaultPaper(PaperSize& p) const override {
        // false when no default is named or when the named default has no entry in papers.
        return !defaultName.empty() && paperOf(defaultName, p);
    }
};

// The page is laid out on the paper of the printer that will print it: the one
// of STAMPANTE.TXT, else the system's default printer, else A4.
TEST_F(PrintDialogTest, PaperComesFromTheChosenOrTheDefaultPrinter) {
    const PaperSize a3{841.89, 1190.55}, letter{612, 792}, a4{};
    struct Case {
        const char* what;
        std::optional<std::string> printerFile;  // STAMPANTE.TXT's line; none: no file
        std::string systemDefault;               // empty: no default printer
        bool catalog;
        std::string printer;  // the document's printer ("" the default one)
        PaperSize paper;
    } cases[] = {
        {"named printer", "Ufficio", "Magazzino", true, "Ufficio", a3},
        {"no file: default printer", std::nullopt, "Magazzino", true, "", letter},
        {"empty file: default printer", "", "Magazzino", true, "", letter},
        {"printer gone: default printer", "Vecchia", "Magazzino", true, "", letter},
        {"no default printer", std::nullopt, "", true, "", a4},
        {"printer gone, no default", "Vecchia", "", true, "", a4},
        {"no catalog", "Ufficio", "Magazzino", false, "", a4},
    };
    QtTextMetrics metrics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no printer file and writes one only when the case gives a line; an
        // empty line still creates a file, holding just CR LF.
        RemoveFile(PrinterFilePath(folders_));
        if (c.printerFile) {
            const std::string line = *c.printerFile + "\r\n";
            ReplaceFileAtomically(
                PrinterFilePath(folders_),
                ByteSpan(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        }
        PaperCatalog printers;
        printers.papers = {{"Ufficio", a3}, {"Magazzino", letter}};
        printers.defaultName = c.systemDefault;
        KeepingViewer viewer;
        auto dialog =
            MakeWortPrintDialog(folders_, metrics, c.catalog ? &printers : nullptr, viewer);
        dialog->open(2, EncodeDate(2025, 5, 20), company_);
        // Headings with one sheet give a document to measure, although this test writes no year
        // file.
        dialog->type("RTIPO", "2");
        dialog->type("MFOGLI", "1");
        ASSERT_TRUE(dialog->confirm());
        ASSERT_EQ(viewer.shown.size(), 1u);
        const ReportDocument& d = viewer.shown[0].first;
        // A printer is named in the document only when the file names one the catalog knows; every
        // fallback leaves the name empty, meaning the default printer.
        EXPECT_EQ(d.printerName, c.printer);
        // Landscape: the long side across.
        EXPECT_NEAR(d.pageWidth, c.paper.height, 0.01);
        EXPECT_NEAR(d.pageHeight, c.paper.width, 0.01);
    }
}

}  // namespace
}  // namespace veltrano
