// The installation data and `init`: structure files, demo tables, nothing
// existing overwritten.
#include <gtest/gtest.h>

#include <sstream>

#include "admin/commands.h"
#include "admin/init.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/table_record.h"
#include "shell/company_data_form.h"
#include "shell/settings_check.h"
#include "shell/startup.h"
#include "tables/beer_types_form.h"
#include "tables/excise_rates.h"
#include "tables/installation.h"
#include "tables/list_file.h"
#include "tables_support.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Each of the five shipped structures must parse with one search field, a title and a positive
// first size. PRAZ also carries the column headings used by its list.
TEST(Installation, ShippedStructuresFitTheTablesTheyDescribe) {
    const auto structures = ParseStructureSource(ShippedStructureSource());
    std::map<std::string, TableStructure> byName;
    for (const auto& s : structures)
        byName[s.name] = s;
    for (const char* name : {"TA03", "TA05C", "MATPRIME", "PRAZ", "ACCISE"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        const TableStructure& s = byName[name];
        EXPECT_EQ(s.searchFields, 1) << name;
        EXPECT_FALSE(s.title.empty()) << name;
        EXPECT_GT(s.sizes[0], 0) << name;
    }
    EXPECT_EQ(byName["TA03"].sizes[0], 8);  // the company's UFFDO1 holds 8 characters
    EXPECT_EQ(byName["MATPRIME"].sizes[0], 40);
    EXPECT_EQ(byName["PRAZ"].sizes[0], 100);
    EXPECT_EQ(byName["PRAZ"].columns, "TIPO DI BIRRA;GRADO PLATO;RESA %");
}

TEST(Installation, MalformedSourcesNameTheLine) {
    // A key line before any [section] header throws.
    EXPECT_THROW(ParseStructureSource("title = x\n"), std::runtime_error);
    try {
        ParseStructureSource("[A]\ntitle = x\nfield 12 = 3;x\n");
        FAIL();
    } catch (const std::runtime_error& e) {
        // An invalid field line is reported with its 1-based line number, here 3.
        EXPECT_STREQ(e.what(), "riga 3: campo non valido");
    }
}

// A TA03.STR already present is kept and reported in kept, the other four are written, and the
// working subfolders are created. A second run writes nothing.
TEST(Installation, InstallsOnlyWhatIsMissing) {
    TempWorkFolder tmp;
    const Folders& f = tmp.folders();
    MakeFolders(f.datiGen);
    TableStructure mine;
    mine.name = "TA03";
    mine.title = "I MIEI UFFICI";
    RecordFile file = RecordFile::Empty(JoinPath(f.datiGen, "TA03.STR"), TableRecord::kSize);
    file.append(mine.toRecord().encode());
    file.commit(true);

    const InstallReport r = InstallStructures(f, ShippedStructureSource());
    EXPECT_EQ(r.kept, (std::vector<std::string>{"TA03.STR"}));
    EXPECT_EQ(r.written.size(), 4u);
    EXPECT_EQ(ReadTableStructure(f, "TA03")->title, "I MIEI UFFICI");
    EXPECT_EQ(ReadTableStructure(f, "ACCISE")->title, "ACCISA RIDOTTA PER ETTOGRADO PLATO");
    for (const std::string* folder : {&f.registri, &f.log, &f.xfirma, &f.preventive, &f.bilanci}) {
        EXPECT_TRUE(FileExists(*folder)) << *folder;
    }
    // Again: everything is there.
    EXPECT_TRUE(InstallStructures(f, ShippedStructureSource()).written.empty());
}

// A program started on a folder the administrators' tool never prepared: the
// structure files are installed at start-up, so the company window can check
// the customs office instead of answering "STRUTTURA DEL FILE MANCANTE".
TEST(Installation, FirstStartOnAnEmptyFolderInstallsTheStructures) {
    TempWorkFolder tmp;
    FixedClock clock{testing::Date(2026, 12, 11)};
    Session session(tmp.folders(), clock);
    ScriptedDialogs dialogs;
    StartupHooks hooks;
    // The start-up hook installs the missing structures, and the first message lists the five
    // files it wrote.
    hooks.installStructures = [&] { return InstallMissingStructures(session.folders); };
    StartUp(session, dialogs, hooks);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages()[0],
              StructuresInstalledMessage(
                  {"TA03.STR", "TA05C.STR", "MATPRIME.STR", "PRAZ.STR", "ACCISE.STR"}));
    for (const char* name : {"TA03", "TA05C", "MATPRIME", "PRAZ", "ACCISE"})
        EXPECT_TRUE(ReadTableStructure(session.folders, name)) << name;

    CompanyDataForm form(session, dialogs);
    form.open();
    ASSERT_FALSE(form.closed());
    form.keyPressed();
    dialogs.clear();
    // With the offices table empty, Escape on the list leaves VI01 unmatched. The description
    // shows CODICE NON VALIDO and leaving fails without any dialog, which proves the TA03
    // structure was found.
    dialogs.listChoices.push_back(-1);  // the offices' list, still empty
    form.type("UFFDO1", "VI01");
    EXPECT_FALSE(form.leave("UFFDO1"));
    EXPECT_EQ(form.text("DUFFDOG"), "CODICE NON VALIDO");
    EXPECT_TRUE(dialogs.messages().empty());

    // A structure the administrators changed meanwhile stays theirs; nothing is said.
    TableStructure mine = *ReadTableStructure(session.folders, "TA03");
    mine.title = "I MIEI UFFICI";
    RecordFile file =
        RecordFile::Empty(JoinPath(session.folders.datiGen, "TA03.STR"), TableRecord::kSize);
    file.append(mine.toRecord().encode());
    file.commit(true);
    // After TA03 is edited and PRAZ.STR removed, the next start reinstalls only PRAZ. A third
    // start installs nothing, so its first message is the missing company data.
    RemoveFile(JoinPath(session.folders.datiGen, "PRAZ.STR"));
    dialogs.clear();
    StartUp(session, dialogs, hooks);
    EXPECT_EQ(dialogs.messages()[0], StructuresInstalledMessage({"PRAZ.STR"}));
    EXPECT_EQ(ReadTableStructure(session.folders, "TA03")->title, "I MIEI UFFICI");
    dialogs.clear();
    StartUp(session, dialogs, hooks);
    EXPECT_EQ(dialogs.messages()[0], kMsgNoCompanyData);
}

TEST(Installation, DemoTablesWithRecipesAndExampleRates) {
    TempWorkFolder tmp;
    const Folders& f = tmp.folders();
    InstallStructures(f, ShippedStructureSource());
    ScriptedDialogs quiet;
    // Installing the demo tables after the structures keeps nothing, since no table existed yet.
    const InstallReport r = InstallDemoTables(f, DemoTableSource(), quiet);
    EXPECT_TRUE(r.kept.empty());

    const ListData offices = BuildTableList(f, "TA03");
    ASSERT_GE(offices.rows.size(), 3u);
    EXPECT_EQ(offices.rows[0].cells[0], "PD01");
    const ListData beers = BuildTableList(f, "PRAZ");
    ASSERT_EQ(beers.rows.size(), 3u);
    EXPECT_EQ(beers.rows[1].cells, (std::vector<std::string>{"BIONDA", "12", "85"}));
    // The second beer's recipe has one row per raw material, and MALTO PILS holds 180 in its first
    // REALI1 value.
    const auto recipe = ReadRecipe(f, beers.rows[1].id);
    EXPECT_EQ(recipe.size(), BuildTableList(f, "MATPRIME").rows.size());
    double pils = 0;
    for (const auto& m : recipe) {
        if (TrimText(m.STR1[0]) == "MALTO PILS") pils = m.REALI1[0];
    }
    EXPECT_DOUBLE_EQ(pils, 180);

    TableRecord rec;
    TableBlank(rec);
    // The lookup record carries its date, made by EncodeDate, in the first REALI1 slot.
    // FindExciseRate fills working with the rate in force then, 2.9 in the demo data.
    rec.REALI1[0] = EncodeDate(2023, 3, 1);
    TableRecord working;
    ASSERT_TRUE(FindExciseRate(f, rec, kRateInForce, working));
    EXPECT_DOUBLE_EQ(working.REALI1[1], 2.9);

    // A second run keeps every table.
    const InstallReport again = InstallDemoTables(f, DemoTableSource(), quiet);
    EXPECT_TRUE(again.written.empty());
    // On a second run all five demo tables are reported as kept.
    EXPECT_EQ(again.kept.size(), 5u);
}

TEST(Installation, InitCommandReportsWhatItDid) {
    TempWorkFolder tmp;
    std::ostringstream out, err;
    // Run with demo on, init prints an installato line for each file and mentions ESEMPI. Run
    // again without demo, it reports each existing file as già presente and installs nothing.
    EXPECT_EQ(admin::CommandInit(tmp.folders().work, true, out, err), admin::kExitOk);
    EXPECT_NE(out.str().find("installato   DATI_GEN/TA03.STR"), std::string::npos);
    EXPECT_NE(out.str().find("ESEMPI"), std::string::npos);
    std::ostringstream again;
    EXPECT_EQ(admin::CommandInit(tmp.folders().work, false, again, err), admin::kExitOk);
    EXPECT_NE(again.str().find("già presente DATI_GEN/PRAZ.STR (non modificato)"),
              std::string::npos);
    EXPECT_EQ(again.str().find("installato"), std::string::npos);
    // A working folder that cannot be made.
    std::ostringstream none, why;
    // A working folder that cannot be created gives kExitProblems and some text on the error
    // stream.
    EXPECT_EQ(admin::CommandInit("/proc/no-such/folder", false, none, why), admin::kExitProblems);
    EXPECT_FALSE(why.str().empty());
}

// The example excise rates of --demo never land in a folder with real data: the
// company data or any register year file refuses it, with nothing written.
TEST(Installation, InitDemoRefusedWhereDataExist) {
    struct Case {
        const char* existing;  // relative to the working folder; empty: a new folder
        bool refused;
    };
    // Company data (UTENTE.001) or a register year file (.CTT, .GMP) blocks the demo, while
    // another file in REGISTRI does not.
    const Case cases[] = {
        {"", false},
        {"DATI_GEN/UTENTE.001", true},
        {"REGISTRI/2025.CTT", true},
        {"REGISTRI/2024.GMP", true},
        {"REGISTRI/LEGGIMI.TXT", false},
    };
    for (const Case& c : cases) {
        TempWorkFolder tmp;
        // Creating the folder tree first lets the marker file be written inside it.
        tmp.folders().create();
        const std::string existing = c.existing;
        if (!existing.empty()) {
            // The marker holds a single zero byte, since only its presence matters.
            const Bytes one(1, 0);
            ReplaceFileAtomically(JoinPath(tmp.folders().work, existing), ByteSpan{one});
        }
        std::ostringstream out, err;
        const int status = admin::CommandInit(tmp.folders().work, true, out, err);
        const bool rates = FileExists(JoinPath(tmp.folders().datiGen, "ACCISE.TAB"));
        // A refused demo exits with failure, names the blocking file and writes no ACCISE.TAB. A
        // plain init on the same folder still succeeds and still writes no rates.
        if (c.refused) {
            EXPECT_NE(status, admin::kExitOk) << existing;
            EXPECT_NE(err.str().find("init --demo rifiutato"), std::string::npos) << existing;
            EXPECT_NE(err.str().find(existing), std::string::npos) << existing;
            EXPECT_FALSE(rates) << existing;
            // Without --demo the structures still go in.
            std::ostringstream plainOut, plainErr;
            EXPECT_EQ(admin::CommandInit(tmp.folders().work, false, plainOut, plainErr),
                      admin::kExitOk)
                << existing;
            EXPECT_FALSE(FileExists(JoinPath(tmp.folders().datiGen, "ACCISE.TAB"))) << existing;
        } else {
            EXPECT_EQ(status, admin::kExitOk) << existing << err.str();
            EXPECT_TRUE(rates) << existing;
        }
    }
}

}  // namespace
}  // namespace veltrano
