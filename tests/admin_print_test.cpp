// `veltrano-admin print` on the demo folder: the real binary writes the wort
// register book as PDF through its print dialog; the PDF is read back with
// pdftotext, the settings file with the prints' own reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "admin/check.h"
#include "admin/demo.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "prints/print_settings.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkFolder;

// status is the binary's exit code, or -1 when it did not exit normally; out and err hold its
// captured output.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// When the file cannot be opened, nothing is read and the result is empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Wraps s in single quotes for a POSIX shell and turns each ' into '\'' (close, escaped quote,
// reopen), so "it's" becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The standard output of a shell command.
std::string Capture(const std::string& cmd) {
    std::string text;
    // If popen fails the result is empty; otherwise it reads 4096-byte chunks until fread returns
    // 0. The command's exit status is ignored.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            text.append(buf, n);
        pclose(p);
    }
    return text;
}

// The demo folder (its registers are dated in the current year), built once with
// the tool's own demo builder and copied afresh for each test.
class AdminPrint : public ::testing::Test {
protected:
    // Builds the demo once for the whole suite. shared_ is on the heap so that it outlives every
    // test. XDG_STATE_HOME is set for the process and never restored, and the binary started
    // through std::system inherits it.
    static void SetUpTestSuite() {
        shared_ = new TempWorkFolder();
        setenv("XDG_STATE_HOME", shared_->path("state").c_str(), 1);
        testing::ScriptedPrompt prompt;
        std::ostringstream out, err;
        const Folders demo = Folders::At(shared_->path("demo"), shared_->path("temp"));
        // The system clock's date keeps the demo registers in the current year, so every test
        // dates its arguments with y_.
        const double today = SystemClock().today();
        // The result is kept instead of asserted, and SetUp checks it so that each test fails with
        // a clear message.
        demoBuilt_ = admin::BuildDemoFolder(demo, YearOf(today), today, prompt, out, err);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(demoBuilt_) << "the demo folder could not be built";
        // Each test works on its own copy, so the damage done by one test never reaches another.
        fs::copy(shared_->path("demo"), work_.path("demo"), fs::copy_options::recursive);
        folders_ = Folders::At(work_.path("demo"), work_.path("temp"));
        year_ = YearOf(SystemClock().today());
        y_ = std::to_string(year_);
    }

    // args go into the shell line as they are, so callers quote any value with blanks themselves.
    // The working folder is the last positional argument; stdout and stderr go to files that are
    // read back after the run.
    Outcome Print(const std::string& args) {
        const std::string out = work_.path("out.txt");
        const std::string err = work_.path("err.txt");
        const std::string cmd = std::string(VELTRANO_ADMIN_BINARY) + " print " + args + " " +
                                Quote(folders_.work) + " >" + Quote(out) + " 2>" + Quote(err);
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw)) << cmd;
        // A crash or signal yields -1, and the EXPECT above has already recorded a failure.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    }
    std::string Pdf(const std::string& name) const { return work_.path(name); }
    std::string Text(const std::string& pdf) const {
        // -layout keeps the page's columns, which HasLine relies on; "-" sends the text to stdout
        // for Capture.
        return Capture(std::string(VELTRANO_PDFTOTEXT) + " -layout " + Quote(pdf) + " -");
    }
    int Pages(const std::string& pdf) const {
        const std::string info = Capture(std::string(VELTRANO_PDFINFO) + " " + Quote(pdf));
        const auto at = info.find("Pages:");
        if (at == std::string::npos) return -1;
        // atoi skips the blanks after "Pages:", so "Pages:          3" gives 3; without that label
        // the result is -1.
        return std::atoi(info.c_str() + at + 6);
    }
    BookSettings Settings() const {
        const auto s = ReadBookSettings(folders_, "CTT");
        // A missing settings file is recorded as a failure, but default settings are still
        // returned so the test can go on.
        EXPECT_TRUE(s) << "PROT.CTT";
        return s.value_or(BookSettings{});
    }

    static TempWorkFolder* shared_;
    static bool demoBuilt_;
    TempWorkFolder work_;
    Folders folders_;
    int year_ = 0;
    std::string y_;
};

TempWorkFolder* AdminPrint::shared_ = nullptr;
bool AdminPrint::demoBuilt_ = false;

// A line of the page: the label, then (after blanks) the value.
bool HasLine(const std::string& text, const std::string& label, const std::string& value) {
    // Tries every place the label occurs, because the same label can appear in other lines' text.
    for (std::size_t at = text.find(label); at != std::string::npos;
         at = text.find(label, at + 1)) {
        std::size_t k = at + label.size();
        // At least one blank must follow the label, so a longer label that only starts with this
        // one is skipped.
        if (k >= text.size() || text[k] != ' ') continue;
        while (k < text.size() && text[k] == ' ')
            ++k;
        // The value must end right at a newline, so "2.970" does not match "2.9700" or a line with
        // another column after it.
        if (text.compare(k, value.size(), value) == 0 && k + value.size() < text.size() &&
            text[k + value.size()] == '\n')
            return true;
    }
    return false;
}

TEST_F(AdminPrint, WortBookPerPeriodAndPerDay) {
    // The two-digit year, as it appears inside the printed lot codes.
    const std::string yy = y_.substr(2);
    Outcome r = Print("mosto --from 01/01/" + y_ + " --to 31/01/" + y_ +
                      " --choice 0 --protocol 'Prot. 77 del 02/01' --today 15/03/" + y_ +
                      " --pdf " + Quote(Pdf("periodo.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Registro del Mosto per PERIODO: 1 pagina in"), std::string::npos)
        << r.out;
    std::string text = Text(Pdf("periodo.pdf"));
    for (const std::string& s :
         {std::string("MICROBIRRIFICIO (art.35, comma 3 bis, del Testo Unico delle Accise)"),
          std::string("REGISTRO DEL MOSTO"), std::string("Birrificio Valle dell'Orso S.r.l."),
          std::string("Prot. 77 del 02/01"), "L" + yy + "002", "15/01/" + y_,
          std::string("RIPORTI")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // Totals are printed with a dot between thousands.
    EXPECT_TRUE(HasLine(text, "TOTALE LITRI DI MOSTO DA RIPORTARE", "2.970")) << text;
    EXPECT_EQ(Pages(Pdf("periodo.pdf")), 1);
    // The protocol typed with --protocol is saved in the wort book's settings file.
    EXPECT_EQ(Settings().protocol, "Prot. 77 del 02/01");

    // Per day: one page group per day with movements, each closed by its totals.
    r = Print("mosto --per-day --from 01/01/" + y_ + " --to 31/01/" + y_ + " --choice 0 --pdf " +
              Quote(Pdf("giorno.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Registro del Mosto per GIORNO: 3 pagine"), std::string::npos) << r.out;
    // Three pages: one for each of the three days checked below.
    EXPECT_EQ(Pages(Pdf("giorno.pdf")), 3);
    text = Text(Pdf("giorno.pdf"));
    for (const char* day : {"08/01/", "15/01/", "22/01/"})
        EXPECT_NE(text.find("DATA: " + std::string(day) + y_), std::string::npos) << day;
    EXPECT_TRUE(HasLine(text, "TOTALE LITRI DI MOSTO DEL GIORNO", "950")) << text;
    EXPECT_TRUE(HasLine(text, "TOTALE MOSTO AL GIORNO PRECEDENTE", "1.950")) << text;
    EXPECT_TRUE(HasLine(text, "TOTALE MOSTO AL 22/01/" + y_, "2.970")) << text;
    EXPECT_EQ(text.find("RIPORTI"), std::string::npos) << "no carries per day";
    // The protocol typed last time is what the dialog opened with.
    EXPECT_EQ(Settings().protocol, "Prot. 77 del 02/01");
}

// Every other book through its own dialog: the window's caption, the book's
// titles (the conditioned books after the demo company's suspended-duty
// regime), its sections and closing lines, and its own settings file.
TEST_F(AdminPrint, EveryBookOfTheDemoFolder) {
    const std::string yy = y_.substr(2);
    const std::string year = " --from 01/01/" + y_ + " --to 31/12/" + y_;
    const std::string january = " --from 01/01/" + y_ + " --to 31/01/" + y_;
    // texts must all be found in the PDF's text, absent must all be missing.
    struct Case {
        std::string args;
        std::string caption;
        std::vector<std::string> texts;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"condizionato --choice 0 --protocol 'Prot. CND 1'" + year,
         "Registro della birra condizionata in accisa sospesa per PERIODO",
         {"MICROBIRRIFICIO CON GIACENZA ISA",
          "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA",
          "Birrificio Valle dell'Orso S.r.l.", "L" + yy + "001", "CONF 1", "TOTALI DA RIPORTARE",
          "Prot. CND 1"},
         {"TRASFERIMENTO DI BIRRA IN REGIME SOSPENSIVO"}},
        {"condizionato-cauzioni --choice 0" + year,
         "Registro della birra condizionata in accisa sospesa per PERIODO",
         {"REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA",
          "TRASFERIMENTO DI BIRRA IN REGIME SOSPENSIVO / ESPORTAZIONE", "Movimento cauzionale",
          "L" + yy + "002", "Prot. CND 1"},
         {}},
        {"materie-prime --choice 0 --material 'MALTO PILS' --protocol 'Prot. MP 1'" + january,
         "Stampa Registro delle Materie Prime per periodo e prodotto",
         {"REGISTRO DELLE MATERIE PRIME", "Sezionale: MALTO PILS", "RIPORTI", "Totali", "Rimanenza",
          "Prot. MP 1"},
         {"LUPPOLO CASCADE"}},
        {"materie-prime --choice 0" + january,
         "Stampa Registro di TUTTE le Materie Prime per periodo",
         {"REGISTRO DELLE MATERIE PRIME", "MALTO PILS", "LUPPOLO CASCADE"},
         {"Sezionale", "Rimanenza"}},
        {"materie-prime --per-day --per-material --choice 0" + january,
         "Registro delle Materie Prime x giorno e per materia prima",
         {"Sezionale: MALTO PILS", "data dei movimenti: 03/01/" + y_,
          "Giacenza alla data 03/01/" + y_, "Totali complessivi da riportare"},
         {}},
        {"riepilogo-mosto --to 31/12/" + y_,
         "Stampa il riepilogo del registro del Mosto",
         {"REGISTRO DEL MOSTO", "Riepilogo del MOSTO al 31/12/" + y_, "Giacenza iniziale",
          "Birrificio Valle dell'Orso S.r.l."},
         {}},
        {"riepilogo-materie-prime --choice 1 --to 31/12/" + y_,
         "Stampa il riepilogo del registro materie prime",
         {"Riepilogo delle materie prime al 31/12/" + y_, "MALTO PILS", "Carichi " + y_},
         {"REGISTRO DELLE MATERIE PRIME", "Birrificio Valle dell'Orso S.r.l."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Removes any PDF from an earlier case, so a stale file cannot pass the checks.
        fs::remove(Pdf("libro.pdf"));
        const Outcome r = Print(c.args + " --pdf " + Quote(Pdf("libro.pdf")));
        ASSERT_EQ(r.status, 0) << r.err;
        // The caption and ": " must open the standard output.
        EXPECT_EQ(r.out.rfind(c.caption + ": ", 0), 0u) << r.out;
        const std::string text = Text(Pdf("libro.pdf"));
        for (const std::string& t : c.texts)
            EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
        for (const std::string& t : c.absent)
            EXPECT_EQ(text.find(t), std::string::npos) << t;
    }
    const auto cnd = ReadBookSettings(folders_, "CND");
    ASSERT_TRUE(cnd);
    EXPECT_EQ(cnd->protocol, "Prot. CND 1");
    const auto mpr = ReadBookSettings(folders_, "MPR");
    ASSERT_TRUE(mpr);
    EXPECT_EQ(mpr->protocol, "Prot. MP 1");
    // No case prints the wort book, and each test starts from a fresh copy of the demo, so no
    // settings file for CTT may exist.
    EXPECT_FALSE(FileExists(BookSettingsPath(folders_, "CTT"))) << "the wort book's untouched";
}

// The conditioned books are named after the company's regime as the window names
// them: duty paid ("A") for the standard layout; the layout with deposits always
// under the suspended-duty titles.
TEST_F(AdminPrint, ConditionedTitlesFollowTheCompanysRegime) {
    // The company record is changed and saved before printing, so both books are printed under the
    // changed regime field.
    const std::string path = JoinPath(folders_.datiGen, "UTENTE.001");
    auto company = ReadCompanyRecord(path);
    ASSERT_TRUE(company);
    company->TIPOIN = "A";
    SaveCompanyRecord(path, *company);
    const std::string year = " --choice 0 --from 01/01/" + y_ + " --to 31/12/" + y_;
    struct Case {
        std::string book, caption, title, notTitle;
    } cases[] = {
        {"condizionato", "Registro della birra condizionata in accisa assolta per PERIODO",
         "MICROBIRRIFICIO SENZA GIACENZA ISA", "CON GIACENZA ISA"},
        {"condizionato-cauzioni", "Registro della birra condizionata in accisa assolta per PERIODO",
         "MICROBIRRIFICIO CON GIACENZA ISA", "SENZA GIACENZA ISA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        // The same PDF name is reused; each run overwrites it.
        const Outcome r = Print(c.book + year + " --pdf " + Quote(Pdf("a.pdf")));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.caption + ": ", 0), 0u) << r.out;
        const std::string text = Text(Pdf("a.pdf"));
        EXPECT_NE(text.find(c.title), std::string::npos) << text;
        EXPECT_EQ(text.find(c.notTitle), std::string::npos);
    }
}

// Each option fills its control; the others keep what the dialog opens with
// (the settings file's values, or the dialog's own proposals).
TEST_F(AdminPrint, OptionsFillTheDialogAndTheSettingsFile) {
    // --choice 1 prints on validated sheets: the protocol goes at row 7 and the titles are left
    // out.
    Outcome r = Print("mosto --from 01/01/" + y_ + " --to 31/01/" + y_ +
                      " --choice 1 --protocol P.1 --row 7 --pdf " + Quote(Pdf("a.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    BookSettings s = Settings();
    EXPECT_EQ(s.protocol, "P.1");
    EXPECT_EQ(s.protocolLine, 7);
    std::string text = Text(Pdf("a.pdf"));
    EXPECT_NE(text.find("P.1"), std::string::npos) << "printed at its row on validated sheets";
    EXPECT_EQ(text.find("REGISTRO DEL MOSTO"), std::string::npos)
        << "no titles on validated sheets";

    // With --first-page 4 and --sheets 3 the sheets are numbered 4, 5 and 6 after a cover, which
    // gives four pages, and no "Pagina 7".
    r = Print("mosto --choice 2 --from 01/01/" + y_ + " --to 31/01/" + y_ +
              " --sheets 3 --first-page 4 --year 2031 --office 'Ufficio di prova' "
              "--authorisation 'Aut. 5' --manual --pdf " +
              Quote(Pdf("b.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Pages(Pdf("b.pdf")), 4) << "the cover and three numbered sheets";
    text = Text(Pdf("b.pdf"));
    for (const char* want :
         {"COPERTINA REGISTRO DEL MOSTO", "Pagina 4 di 3 Es. Fin. 2031",
          "Pagina 6 di 3 Es. Fin. 2031", "Valido per l'esercizio finanziario 2031.",
          "Ufficio di prova", "Aut. 5", "P.1"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("Pagina 7"), std::string::npos);
    // Options not given keep the values the settings file already holds.
    s = Settings();
    EXPECT_EQ(s.protocol, "P.1") << "kept from the file";
    EXPECT_EQ(s.protocolLine, 7);
    EXPECT_EQ(s.office, "Ufficio di prova");
    EXPECT_EQ(s.authorisation, "Aut. 5");
    EXPECT_EQ(s.financialYear, 2031);

    // Not given: the financial year the dialog proposes for that day, the office
    // proposed from the company's customs office.
    r = Print("mosto --choice 2 --from 01/01/" + y_ + " --to 31/01/" + y_ + " --today 20/11/" + y_ +
              " --pdf " + Quote(Pdf("c.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    s = Settings();
    EXPECT_EQ(s.financialYear, year_ + 1);
    EXPECT_EQ(s.office, "VI01 di Ufficio delle Dogane di Vicenza");
    EXPECT_EQ(s.authorisation, "Aut. 5") << "kept from the file";
}

// Refused with status 2: nothing is written, neither the PDF nor the settings.
TEST_F(AdminPrint, RefusalsWriteNothing) {
    // This first print creates the CTT settings with protocol "Prima". Its bytes become the
    // reference every refused run is compared with.
    ASSERT_EQ(Print("mosto --from 01/01/" + y_ + " --to 31/01/" + y_ + " --protocol Prima --pdf " +
                    Quote(Pdf("first.pdf")))
                  .status,
              0);
    const std::string settings = BookSettingsPath(folders_, "CTT");
    const Bytes before = testing::ReadBytes(settings);
    const std::string ctt = YearFilePath(folders_, year_, "CTT");
    // The intact year file, kept so the damage cases can derive a broken copy from it.
    const Bytes cttBytes = testing::ReadBytes(ctt);
    // Each refused run asks for protocol "Seconda", so any write of the settings would change the
    // bytes compared below.
    const std::string range = " --protocol Seconda --pdf " + Quote(Pdf("x.pdf"));

    struct Case {
        const char* what;
        std::string args;
        const char* err;
        std::function<void()> prepare;
    };
    // The prepare steps change the folder for good and in this order: the year file is cut, then
    // replaced by a directory, then the company record is removed. Each later case therefore runs
    // on the damage left by the earlier ones.
    const std::vector<Case> cases = {
        {"from after to",
         "mosto --from 31/01/" + y_ + " --to 01/01/" + y_ + range,
         "intervallo di date non valido",
         {}},
        {"two years",
         "mosto --from 01/12/" + std::to_string(year_ - 1) + " --to 31/01/" + y_ + range,
         "intervallo di date non valido",
         {}},
        {"not a date",
         "mosto --from 32/01/" + y_ + " --to 31/01/" + y_ + range,
         "intervallo di date non valido",
         {}},
        {"before 2000",
         "mosto --from 01/01/1999 --to 31/01/1999" + range,
         "intervallo di date non valido",
         {}},
        {"unknown book",
         "birra --from 01/01/" + y_ + " --to 31/01/" + y_ + range,
         "libro sconosciuto: birra",
         {}},
        {"unknown option",
         "mosto --colore rosso --from 01/01/" + y_ + " --to 31/01/" + y_ + range,
         "opzione sconosciuta: --colore",
         {}},
        {"damaged year file",
         "mosto --per-day --choice 0 --from 01/01/" + y_ + " --to 31/01/" + y_ + range,
         "danneggiato",
         [&] {
             // Cuts the last three bytes off the year file.
             const Bytes cut(cttBytes.begin(), cttBytes.end() - 3);
             testing::WriteBytes(ctt, cut);
         }},
        {"unreadable year file", "mosto --from 01/01/" + y_ + " --to 31/01/" + y_ + range,
         "Errore di accesso al file",
         [&] {
             RemoveFile(ctt);
             // A directory stands where the year file was, so it cannot be read as a file.
             fs::create_directory(ctt);
         }},
        {"not a working folder", "mosto --from 01/01/" + y_ + " --to 31/01/" + y_ + range,
         "mancano i dati aziendali", [&] { RemoveFile(JoinPath(folders_.datiGen, "UTENTE.001")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before the print, and its effect stays for the cases that follow.
        if (c.prepare) c.prepare();
        const Outcome r = Print(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Pdf("x.pdf")));
        EXPECT_TRUE(testing::ReadBytes(settings) == before) << "settings rewritten";
        // The protocol "Prima" must still be there after every refusal.
        EXPECT_EQ(Settings().protocol, "Prima");
    }
}

// The other books' refusals, also for a damaged file of an earlier year that
// only their opening balance reads.
TEST_F(AdminPrint, OtherBooksRefuseWithoutWriting) {
    const std::string january = " --from 01/01/" + y_ + " --to 31/01/" + y_;
    // Creates the materials settings with protocol "Prima", the reference for the comparisons
    // below.
    ASSERT_EQ(
        Print("materie-prime --protocol Prima --pdf " + Quote(Pdf("first.pdf")) + january).status,
        0);
    const std::string settings = BookSettingsPath(folders_, "MPR");
    const Bytes before = testing::ReadBytes(settings);
    // The 2019 year file, read by these books only for their opening balance.
    const std::string early = YearFilePath(folders_, 2019, "MPR");
    const std::string x = " --protocol Seconda --pdf " + Quote(Pdf("x.pdf"));
    struct Case {
        std::string args;
        const char* err;
        bool damage2019;
    } cases[] = {
        {"materie-prime --material 'MALTO INESISTENTE'" + january + x,
         "materia prima sconosciuta: MALTO INESISTENTE", false},
        {"materie-prime --per-day --material 'MALTO PILS'" + january + x,
         "non sceglie una materia prima", false},
        {"materie-prime --manual" + january + x, "--manual non vale", false},
        {"riepilogo-materie-prime --to 31/12/2018 --pdf " + Quote(Pdf("x.pdf")),
         "data non valida: 31/12/2018", false},
        {"riepilogo-mosto --to 31/12/" + y_ + " --choice 2 --pdf " + Quote(Pdf("x.pdf")),
         "--choice vuole 0 o 1", false},
        {"riepilogo-mosto" + january + " --pdf " + Quote(Pdf("x.pdf")), "non vale per i riepiloghi",
         false},
        {"materie-prime" + january + x, "danneggiato", true},
        {"riepilogo-materie-prime --to 31/12/" + y_ + " --pdf " + Quote(Pdf("x.pdf")),
         "danneggiato", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (c.damage2019) {
            Bytes longer = testing::ReadBytes(early);
            // Three blanks are appended each time a case asks for damage, so the second damaged
            // case sees six extra bytes.
            longer.resize(longer.size() + 3, 0x20);
            testing::WriteBytes(early, longer);
        }
        const Outcome r = Print(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Pdf("x.pdf")));
        // Only the materials settings file is compared here; the summaries' own settings are not
        // checked.
        EXPECT_TRUE(testing::ReadBytes(settings) == before) << "settings rewritten";
    }
}

// Year files that are not there print as empty and stay missing: the wort book
// of a year without movements (also the test register, which looks at the
// previous year too), the conditioned book whose opening reads every year from
// 2018, the summaries that read every year from 2019.
TEST_F(AdminPrint, MissingYearFilesAreNotCreated) {
    // Four years back, for example 2022 when the tests run in 2026; the assert below makes sure no
    // wort file exists for it.
    const int empty = year_ - 4;
    const std::string e = std::to_string(empty);
    const std::string whole = " --from 01/01/" + e + " --to 31/12/" + e;
    // The names are sorted so that the comparison does not depend on the order the directory lists
    // them in.
    auto present = [&] {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(folders_.registri))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = present();
    ASSERT_FALSE(FileExists(YearFilePath(folders_, empty, "CTT")));
    ASSERT_FALSE(FileExists(YearFilePath(folders_, 2019, "CTT")));
    // Each print must succeed and produce a PDF while leaving the list of register files
    // unchanged.
    for (const std::string& args :
         {"mosto --choice 0" + whole, "mosto --per-day --choice 1" + whole,
          "mosto --choice 2 --test --sheets 1" + whole, "condizionato --choice 0" + whole,
          "condizionato-cauzioni --per-day --choice 0" + whole, "riepilogo-mosto --to 31/12/" + y_,
          "riepilogo-materie-prime --to 31/12/" + y_}) {
        SCOPED_TRACE(args);
        fs::remove(Pdf("vuoto.pdf"));
        const Outcome r = Print(args + " --pdf " + Quote(Pdf("vuoto.pdf")));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(Pdf("vuoto.pdf")));
        EXPECT_EQ(present(), before);
    }
}

// A fingerprint line found in a PDF's text: "Impronta della storia AAAA.EXT:
// n. N HHHH-…". No std::regex: GCC 12 warns inside it in the sanitizer build.
struct FingerprintFound {
    // Offset in the text where "Impronta della storia " begins.
    std::size_t position = 0;
    std::string whole;  // the line as printed
    std::string file;   // AAAA.EXT
    std::string typed;  // "n. N HHHH-…", what a user types back
};

// Scans each occurrence of the head and keeps it only if it is followed by 4 digits, a dot and 3
// capitals, then ": n. ", digits, a blank and a run of digits, A–F or '-'. For "Impronta della
// storia 2026.CTT: n. 12 AB-C" this gives file "2026.CTT" and typed "n. 12 AB-C".
std::vector<FingerprintFound> FingerprintLines(const std::string& text) {
    const std::string head = "Impronta della storia ";
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isHash = [&](char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || c == '-'; };
    std::vector<FingerprintFound> out;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        std::size_t k = at + head.size();
        const std::size_t fileStart = k;
        // The 8 characters of the file name must fit inside the text before they are indexed.
        bool ok = k + 8 <= text.size();
        for (std::size_t i = 0; ok && i < 4; ++i)
            ok = isDigit(text[k + i]);
        ok = ok && text[k + 4] == '.';
        for (std::size_t i = 5; ok && i < 8; ++i)
            ok = isUpper(text[k + i]);
        if (!ok) continue;
        k += 8;
        if (text.compare(k, 5, ": n. ") != 0) continue;
        // Skips ": ", so typed begins at "n.".
        const std::size_t typedStart = k + 2;
        k += 5;
        const std::size_t digits = k;
        while (k < text.size() && isDigit(text[k]))
            ++k;
        // Requires at least one digit and a blank before the hash; otherwise this occurrence is
        // dropped.
        if (k == digits || k >= text.size() || text[k] != ' ') continue;
        ++k;
        const std::size_t hash = k;
        while (k < text.size() && isHash(text[k]))
            ++k;
        // A hash of no characters is not a line.
        if (k == hash) continue;
        out.push_back({at, text.substr(at, k - at), text.substr(fileStart, 8),
                       text.substr(typedStart, k - typedStart)});
    }
    return out;
}

// The last page of each book carries the fingerprint of the printed year file's
// history, the one `check --since-print` finds; a rewrite of the history before it
// is then reported. A year file without history prints no such line.
TEST_F(AdminPrint, TheLastPageCarriesTheFingerprintThatCheckSincePrintFinds) {
    struct FingerprintBook {
        std::string args;
        std::string extension;
    };
    const std::string year = " --from 01/01/" + y_ + " --to 31/12/" + y_;
    const FingerprintBook books[] = {
        {"mosto --choice 0" + year, "CTT"},
        {"mosto --per-day --choice 1" + year, "CTT"},
        {"condizionato --choice 0" + year, "CND"},
        {"materie-prime --choice 0" + year, "MPR"},
    };
    for (const FingerprintBook& b : books) {
        SCOPED_TRACE(b.args);
        const std::string file = YearFilePath(folders_, year_, b.extension);
        // The demo's current-year files come with a history; without one the book would print no
        // fingerprint line.
        ASSERT_TRUE(FileExists(HistoryPath(file))) << "the demo's year has a history";
        fs::remove(Pdf("libro.pdf"));
        const Outcome r = Print(b.args + " --pdf " + Quote(Pdf("libro.pdf")));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = Text(Pdf("libro.pdf"));
        const std::vector<FingerprintFound> found = FingerprintLines(text);
        // Exactly one fingerprint line in the whole book.
        ASSERT_EQ(found.size(), 1u) << text;
        // On the last page only (pdftotext ends each page with a form feed).
        const std::size_t cut = text.rfind('\f', text.size() - 2);
        const std::size_t lastPage = cut == std::string::npos ? 0 : cut;
        EXPECT_GE(found[0].position, lastPage) << text;
        EXPECT_EQ(found[0].file, y_ + "." + b.extension);
        const std::string typed = found[0].typed;
        // The printed line must be exactly the one built from the year file's history.
        EXPECT_EQ(HistoryFingerprintLine(file), found[0].whole);
        // Here the file is named as printed ("AAAA.EXT"); the later call passes the full path.
        const admin::SincePrint since = admin::CheckSincePrint(found[0].file, typed, folders_.work);
        EXPECT_EQ(since.problems, std::vector<std::string>{});
        // The demo folder is unchanged since printing, so no history entries follow the
        // fingerprint.
        EXPECT_EQ(since.entriesSince, 0u);
    }

    // The wort book's history rewritten from its first entry on, the chain made
    // good: today's chain no longer holds the printed fingerprint.
    const std::string ctt = YearFilePath(folders_, year_, "CTT");
    const Outcome r = Print("mosto --choice 0" + year + " --pdf " + Quote(Pdf("libro.pdf")));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = Text(Pdf("libro.pdf"));
    const std::vector<FingerprintFound> found = FingerprintLines(text);
    ASSERT_FALSE(found.empty()) << text;
    const std::string typed = found[0].typed;
    const auto bytes = ReadWholeFile(HistoryPath(ctt));
    ASSERT_TRUE(bytes);
    std::vector<HistoryEntry> entries = ParseHistory(*bytes).entries;
    ASSERT_GE(entries.size(), 2u);
    // Changes a field of the first entry, so every later link of the original chain differs.
    entries[0].workstation = "altrove";
    // Re-chains all entries so the new history holds together by itself, yet no longer contains
    // the fingerprint printed before.
    const Bytes forged = ChainHistoryEntries(entries, HistoryTail{});
    testing::WriteBytes(HistoryPath(ctt), forged);
    const admin::SincePrint since = admin::CheckSincePrint(ctt, typed, folders_.work);
    ASSERT_FALSE(since.problems.empty());
    // The problem reported is that the printed fingerprint does not match.
    EXPECT_NE(since.problems.front().find("non corrisponde"), std::string::npos)
        << since.problems.front();

    // A year file that has no history: no fingerprint line.
    fs::remove(HistoryPath(ctt));
    const Outcome plain = Print("mosto --choice 0" + year + " --pdf " + Quote(Pdf("libro.pdf")));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Text(Pdf("libro.pdf")).find("Impronta della storia"), std::string::npos);
}

}  // namespace
}  // namespace veltrano
