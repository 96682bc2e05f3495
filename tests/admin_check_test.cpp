/*
 * Exercises the folder check and the demo builder of the admin commands. Each entry of the case
 * table writes raw files below a fresh work folder and can run extra setup. It then calls
 * CheckFolder and matches each reported Problem by file, record and a fragment of its message, in
 * the order reported. The same folder then goes through CommandCheck, whose output must be exactly
 * those formatted lines. Other tests fake an interrupted journal and lock markers left behind, run
 * the repairing check, build demo folders that must pass the check and survive a rerun, and point
 * XDG_STATE_HOME at a temporary folder so cached past years can be compared with the files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "admin/check.h"
#include "admin/commands.h"
#include "admin/demo.h"
#include "core/dates.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"
#include "core/table_record.h"
#include "core/values.h"
#include "enquiries/conditioned_enquiries.h"
#include "registers/demo_data.h"
#include "registers/excise.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "shell/company_record.h"
#include "shell/demo_data.h"
#include "shell/session.h"
#include "support/test_support.h"

namespace veltrano::admin {
namespace {

using L = MovementRecord::Layout;
using veltrano::testing::ReadBytes;
using veltrano::testing::ReadMovements;
using veltrano::testing::ScriptedPrompt;
using veltrano::testing::TempWorkFolder;
using veltrano::testing::WriteBytes;

// A padded movement as the program stores it.
MovementRecord mov(const std::string& tipmov, int number, int day, int month, int year) {
    // Blank first, so every field not set here holds its empty value before the four set below.
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = number;
    r.TIPMOV = tipmov;
    r.DATMOV = EncodeDate(year, month, day);
    // Padding comes after the fields are set, so the record is in the stored form described above
    // and encodes exactly as the program would write it.
    MovementPad(r);
    return r;
}

// Takes the record by value, so the caller's record is left as it was; no repadding is done, as
// only NUMRIF, set from an int, changes.
MovementRecord linked(MovementRecord r, int numrif) {
    r.NUMRIF = numrif;
    return r;
}

// Encodes the records back to back in the order given, so record i starts at i times the record
// size; the offsets built from rec1 below rely on this.
Bytes file(std::initializer_list<MovementRecord> recs) {
    Bytes out;
    for (const MovementRecord& r : recs) {
        const Bytes b = r.encode();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// at() throws on an offset past the end instead of writing outside the buffer, so a wrong offset
// fails the case loudly.
Bytes withByte(Bytes b, std::size_t at, std::uint8_t value) {
    b.at(at) = value;
    return b;
}

// Plants a raw double at a byte offset, which lets a case store values the record helpers would
// not produce, such as NaN, infinity or a date before 1900.
Bytes withDouble(Bytes b, std::size_t at, double value) {
    PutDouble(b, at, value);
    return b;
}

// Sets both access and modification time to the given number of seconds ago. The check judges
// markers, journals and temporary files by age, so this decides whether a file counts as left
// behind or as a write still in progress.
void makeOld(const std::string& path, int seconds) {
    const std::time_t t = std::time(nullptr) - seconds;
    const utimbuf times{t, t};
    // A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// One problem the check must report; an empty record means the problem concerns the file as a
// whole.
struct Expected {
    std::string file;
    std::optional<std::size_t> record;
    std::string fragment;  // part of the message
};

// The files are written before extra runs, so extra can age them or add things that cannot be
// given as bytes, such as a pipe; nullptr means no extra setup.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;  // below the working folder
    std::function<void(const std::string& work)> extra;
    std::vector<Expected> expected;
};

std::vector<Case> cases() {
    // Files built by file() put record 1 at this offset, so rec1 + a layout offset addresses a
    // field of the second record.
    const std::size_t rec1 = MovementRecord::kSize;  // start of record 1
    Bytes table;
    {
        // One table record with ID 1, used as a valid table file and as the base for the
        // length-byte and repeated-ID cases.
        TableRecord t;
        TableBlank(t);
        t.ID = 1;
        t.STR1[0] = "BIONDA";
        TablePad(t);
        table = t.encode();
    }
    Bytes company;
    {
        CompanyRecord c;
        CompanyBlank(c);
        c.DENOM1 = "BIRRIFICIO";
        CompanyPad(c);
        company = c.encode();
    }
    // The lambdas below capture table and company by reference and are called at once while the
    // list is built, so the locals are still alive. The expected problems of each case are listed
    // in the order the check reports them, by path, as the note in the size case says.
    return {
        {"company record holds one record",
         {{"DATI_GEN/UTENTE.001",
           [&company] {
               // Two copies of an otherwise valid company record: the check wants exactly one, and
               // reports the count.
               Bytes b = company;
               b.insert(b.end(), company.begin(), company.end());
               return b;
           }()}},
         nullptr,
         {{"DATI_GEN/UTENTE.001", std::nullopt, "contiene 2 record"}}},
        {"clean year files and table",
         {
             {"REGISTRI/2024.CTT", file({mov("C", 1, 8, 1, 2024), mov("S", 2, 9, 1, 2024)})},
             {"REGISTRI/2024.MPR",
              file({mov("C", 1, 8, 1, 2024), linked(mov("S", 2, 8, 1, 2024), 1)})},
             {"DATI_GEN/PRAZ.TAB", table},
             {"DATI_GEN/UTENTE.001", company},
         },
         nullptr,
         {}},
        {"size not a multiple of the record",
         {
             {"REGISTRI/2024.CTT", Bytes(552 + 17, 0)},
             {"DATI_GEN/ACCISE.TAB", Bytes(5304 * 2 - 1, 0)},
             {"DATI_GEN/UTENTE.001", Bytes(5304, 0)},
         },
         nullptr,
         {
             {"DATI_GEN/ACCISE.TAB", std::nullopt, "10607 byte"},  // files in path order
             {"DATI_GEN/UTENTE.001", std::nullopt,
              "5304 byte, non un multiplo del record di "
              "dati della ditta (608 byte)"},
             {"REGISTRI/2024.CTT", std::nullopt, "569 byte, non un multiplo"},
         }},
        {"length byte beyond the width",
         {
             {"REGISTRI/2024.CND",
              withByte(file({mov("C", 1, 8, 1, 2024), mov("C", 2, 8, 1, 2024)}), rec1 + L::TBIRRA,
                       101)},
             {"DATI_GEN/PRAZ.TAB", withByte(table, TableRecord::OffsetSTR2(4), 251)},
             {"DATI_GEN/UTENTE.001", withByte(company, CompanyRecord::Layout::CODUTE, 5)},
             {"LOG/ACCOUNT.DAT", withByte(table, TableRecord::OffsetSTR1(0), 250)},  // fine
         },
         nullptr,
         {
             {"DATI_GEN/PRAZ.TAB", 0, "lunghezza di STR2[4] pari a 251"},
             {"DATI_GEN/UTENTE.001", 0, "lunghezza di CODUTE pari a 5"},
             {"REGISTRI/2024.CND", 1, "lunghezza di TBIRRA pari a 101"},
         }},
        {"implausible dates",
         {
             {"REGISTRI/2024.CTT",
              withDouble(withDouble(file({mov("C", 1, 8, 1, 2024), mov("C", 2, 9, 1, 2024)}),
                                    L::DATPRE, std::numeric_limits<double>::quiet_NaN()),
                         rec1 + L::DATPRE, EncodeDate(2101, 1, 1))},
             // In the conditioned register DATPRE and DATFLU are amounts.
             {"REGISTRI/2024.CND",
              withDouble(withDouble(file({mov("E", 1, 8, 1, 2024)}), L::DATPRE, -1e9), L::DATFLU,
                         std::numeric_limits<double>::infinity())},
             {"REGISTRI/2024.MPR",
              withDouble(file({mov("C", 1, 8, 1, 2024)}), L::DATPRE, EncodeDate(1899, 12, 31))},
         },
         nullptr,
         {
             {"REGISTRI/2024.CTT", 0, "DATPRE non è una data plausibile"},
             {"REGISTRI/2024.CTT", 1, "DATPRE non è una data plausibile"},
             {"REGISTRI/2024.MPR", 0, "DATPRE non è una data plausibile"},
         }},
        {"DATMOV outside the file's year",
         {
             {"REGISTRI/2024.CTT", file({mov("C", 1, 31, 12, 2023), mov("C", 2, 2, 1, 2024)})},
             {"REGISTRI/2024.PRV", file({mov("", 1, 1, 1, 2025)})},
             {"REGISTRI/2024.CND", withDouble(file({mov("C", 1, 3, 1, 2024)}), L::DATMOV, 0)},
             {"LOG/2024.TFR", file({mov("", 0, 5, 5, 2023), mov("", 0, 5, 5, 2024)})},
             // Tax records name the year they refer to, not the day they were made.
             {"REGISTRI/2024.DER", file({mov("", 1, 16, 1, 2025)})},
         },
         nullptr,
         {
             {"LOG/2024.TFR", 0, "05/05/2023 non è dell'anno 2024"},
             {"REGISTRI/2024.CND", 0, "DATMOV vuota"},
             {"REGISTRI/2024.CTT", 0, "31/12/2023 non è dell'anno 2024"},
             {"REGISTRI/2024.PRV", 0, "01/01/2025 non è dell'anno 2024"},
         }},
        {"DATMOV not a whole day",
         {
             {"REGISTRI/2024.CTT", withDouble(file({mov("C", 1, 8, 1, 2024)}), L::DATMOV,
                                              EncodeDate(2024, 1, 8) + 0.25)},
         },
         nullptr,
         {
             {"REGISTRI/2024.CTT", 0, "non è un giorno intero"},
         }},
        {"stock files",
         {
             {"REGISTRI/2024.GMP", file({mov("C", -100, 1, 1, 2024), mov("C", -100, 1, 1, 2024),
                                         mov("C", -100, 2, 1, 2024), mov("C", 3, 1, 1, 2024)})},
             {"REGISTRI/2024.GCN", withDouble(file({mov("C", -100, 1, 1, 2024)}), L::DATMOV, 0)},
         },
         nullptr,
         {
             {"REGISTRI/2024.GMP", 2, "atteso il 01/01/2024"},
             {"REGISTRI/2024.GMP", 3, "NUMMOV 3 in un file di giacenza iniziale"},
         }},
        {"repeated NUMMOV",
         {
             {"REGISTRI/2024.CND",
              file({mov("C", 4, 8, 1, 2024), mov("S", 5, 8, 1, 2024), mov("S", 4, 9, 1, 2024)})},
             {"REGISTRI/2024.DER", file({mov("", 1, 8, 1, 2024), mov("", 1, 8, 2, 2024)})},
             {"DATI_GEN/PRAZ.TAB",
              [&table] {
                  // The same table record twice, so the second one repeats ID 1 and is reported at
                  // record 1, naming record 0.
                  Bytes b = table;
                  b.insert(b.end(), table.begin(), table.end());
                  return b;
              }()},
             // Machine files are appended with no numbers.
             {"LOG/2024.SND", file({mov("", 0, 8, 1, 2024), mov("", 0, 9, 1, 2024)})},
         },
         nullptr,
         {
             {"DATI_GEN/PRAZ.TAB", 1, "ID 1 ripetuto (già nel record 0)"},
             {"REGISTRI/2024.CND", 2, "NUMMOV 4 ripetuto (già nel record 0)"},
             {"REGISTRI/2024.DER", 1, "NUMMOV 1 ripetuto"},
         }},
        {"records out of order",
         {
             {"REGISTRI/2024.MPR", file({mov("C", 1, 8, 1, 2024), mov("S", 2, 9, 1, 2024),
                                         mov("C", 3, 9, 1, 2024), mov("C", 4, 7, 1, 2024)})},
             {"REGISTRI/2024.CND", file({mov("S", 1, 8, 1, 2024), mov("R", 2, 8, 1, 2024),
                                         mov("C", 3, 9, 1, 2024), mov("E", 4, 9, 1, 2024)})},
             // Preventive communications follow their annual number, not the date.
             {"REGISTRI/2024.PRV",
              [] {
                  // a and b go back in date, from the 9th to the 8th, yet only c is expected: the
                  // NUMCTT sequence 1, 2, 1 breaks at record 2, which the check reports as NUMCTT
                  // 1 after 2.
                  MovementRecord a = mov("", 1, 9, 1, 2024), b = mov("", 2, 8, 1, 2024),
                                 c = mov("", 3, 10, 1, 2024);
                  // NUMCTT is set after mov() has padded the record; only numbers change here.
                  a.NUMCTT = 1;
                  b.NUMCTT = 2;
                  c.NUMCTT = 1;
                  return file({a, b, c});
              }()},
             // Same-day wort movements follow the meter, so no date rule beyond the day.
             {"REGISTRI/2024.CTT", file({mov("S", 2, 8, 1, 2024), mov("C", 1, 8, 1, 2024)})},
         },
         nullptr,
         {
             {"REGISTRI/2024.CND", 1, "un carico (R) dopo un movimento S"},
             {"REGISTRI/2024.MPR", 2, "un carico (C) dopo uno scarico (S)"},
             {"REGISTRI/2024.MPR", 3, "DATMOV 07/01/2024 dopo il 09/01/2024 del record 2"},
             {"REGISTRI/2024.PRV", 2, "NUMCTT 1 dopo 2"},
         }},
        {"raw-material unloads and their batches",
         {
             {"REGISTRI/2024.CTT", file({mov("C", 1, 8, 1, 2024), mov("S", 2, 8, 1, 2024)})},
             {"REGISTRI/2024.MPR",
              file({linked(mov("S", 1, 8, 1, 2024), 1), linked(mov("S", 2, 8, 1, 2024), 2),
                    linked(mov("S", 3, 8, 1, 2024), 9), mov("S", 4, 8, 1, 2024)})},
             // No wort file for 2023: every batch unload is dangling.
             {"REGISTRI/2023.MPR", file({linked(mov("S", 1, 8, 1, 2023), 1)})},
         },
         nullptr,
         {
             {"REGISTRI/2023.MPR", 0, "NUMRIF 1 che non esiste in 2023.CTT"},
             {"REGISTRI/2024.MPR", 1, "che non è una cotta (tipo S)"},
             {"REGISTRI/2024.MPR", 2, "NUMRIF 9 che non esiste in 2024.CTT"},
         }},
        {"transfers and tax-record links",
         {
             {"REGISTRI/2024.CND",
              file({mov("C", 2, 8, 1, 2024), mov("I", 1, 8, 1, 2024),
                    linked(mov("K", 3, 8, 1, 2024), 1), linked(mov("Z", 4, 8, 1, 2024), 2),
                    linked(mov("K", 5, 8, 1, 2024), 7), mov("Z", 6, 8, 1, 2024)})},
             {"REGISTRI/2024.DER", file({mov("", 1, 8, 1, 2024), linked(mov("", 2, 8, 2, 2024), 1),
                                         linked(mov("", 3, 8, 3, 2024), 5)})},
         },
         nullptr,
         {
             {"REGISTRI/2024.CND", 3, "movimento Z collegato con NUMRIF 2"},
             {"REGISTRI/2024.CND", 4, "movimento K collegato con NUMRIF 7"},
             {"REGISTRI/2024.DER", 2, "NUMRIF 5 a un record che non esiste"},
         }},
        {"stale lock markers and temporary files",
         {
             {"REGISTRI/2024.CTT", {}},
         },
         [](const std::string& work) {
             // Creates an empty file and backdates it by the given number of seconds.
             const auto touch = [&](const std::string& rel, int age) {
                 WriteBytes(work + "/" + rel, {});
                 makeOld(work + "/" + rel, age);
             };
             // Each pair differs only in age, and only the older one of each pair is expected: the
             // 61-second marker and the hour-old temporary file are reported, while the 5-second
             // marker and the 1-second temporary file are not.
             touch("REGISTRI/2024.CTT$", 61);
             touch("DATI_GEN/PRAZ.TAB$", 5);  // a write in progress
             touch("REGISTRI/.~2024.MPR.host.1.2.3", 3600);
             touch("LOG/.~ACCOUNT.DAT.host.1.2.4", 1);
         },
         {
             {"REGISTRI/.~2024.MPR.host.1.2.3", std::nullopt, "file temporaneo rimasto"},
             {"REGISTRI/2024.CTT$", std::nullopt, "marker di blocco abbandonato"},
         }},
        {"a pipe is not read",
         {},
         [](const std::string& work) {
             // A FIFO at a register's name. Opening it for reading would wait for a writer, so the
             // case finishing with no problems shows that the check skips files that are not
             // regular.
             ASSERT_EQ(::mkfifo((work + "/REGISTRI/2024.CND").c_str(), 0644), 0);
         },
         {}},
        {"files that are not record files are left alone",
         {
             {"DATI_GEN/PROT.CTT", Bytes(7, 1)},
             {"DATI_GEN/STAMPANTE.TXT", Bytes(3, 1)},
             {"DATI_GEN/VERS_VELTRANO.DAT", Bytes(8, 1)},
             {"LOG/2024/FERM.CSV", Bytes(5, 1)},
             {"LOG/2024/2024.TCH", Bytes(5, 1)},  // below LOG too
             {"XFIRMA/2024.CTT", Bytes(5, 1)},    // outside the three folders
         },
         nullptr,
         {
             {"LOG/2024/2024.TCH", std::nullopt, "non un multiplo"},
         }},
    };
}

// Each case runs in its own temporary work folder, so no case sees the files of another.
TEST(AdminCheck, EachProblemIsFoundWhereItIs) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempWorkFolder w;
        const std::string work = w.folders().work;
        for (const auto& [rel, bytes] : c.files) {
            // Cases name files in subfolders, which must exist before WriteBytes can create the
            // file.
            std::filesystem::create_directories(
                std::filesystem::path(work + "/" + rel).parent_path());
            WriteBytes(work + "/" + rel, bytes);
        }
        if (c.extra) c.extra(work);
        // all collects the formatted lines, so every failure message shows the full report.
        const auto problems = CheckFolder(work);
        std::string all;
        for (const Problem& p : problems)
            all += FormatProblem(p) + "\n";
        // ASSERT rather than EXPECT, so the indexed loop below never reads past the expected list
        // when the counts differ.
        ASSERT_EQ(problems.size(), c.expected.size()) << all;
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].file, c.expected[i].file) << all;
            EXPECT_EQ(problems[i].record, c.expected[i].record) << all;
            // Only a fragment of the message is matched, so the rest of the wording can change
            // without breaking the case.
            EXPECT_NE(problems[i].what.find(c.expected[i].fragment), std::string::npos)
                << "wanted \"" << c.expected[i].fragment << "\" in " << all;
        }
        std::ostringstream out, err;
        // This overload takes no repair flag. The exit code must be kExitProblems exactly when
        // problems were found, and stdout must carry the same lines CheckFolder gave, in the same
        // order.
        EXPECT_EQ(CommandCheck(work, out, err), problems.empty() ? kExitOk : kExitProblems);
        EXPECT_EQ(out.str(), all);
    }
}

// Recreates the state a writer leaves when it is killed after its journals are complete, then
// checks that the repairing check finishes the change.
TEST(AdminCheck, RepairFinishesAChangeAWriterLeftInItsJournal) {
    TempWorkFolder w;
    const std::string work = w.folders().work;
    const std::string ctt = work + "/REGISTRI/2024.CTT", mpr = work + "/REGISTRI/2024.MPR";
    // The wort file holds batch 1, and the raw-material file holds an unload that points at it
    // through NUMRIF 1.
    const Bytes batchAndUnloads = file({mov("C", 1, 8, 1, 2024)});
    const Bytes unloads = file({linked(mov("S", 1, 8, 1, 2024), 1)});
    WriteBytes(ctt, batchAndUnloads);
    WriteBytes(mpr, unloads);
    // A batch deletion killed after its journal was complete and the wort file
    // written: its entries, as the writer leaves them, and its two markers.
    {
        // The scratch targets are created as directories, so ReplaceFilesTogether throws IoError
        // when it tries to replace them. The journal files it wrote first, the ones ending in #,
        // are left holding entries in the writer's own format.
        const std::string other = work + "/scratch";
        std::filesystem::create_directories(other + "/2024.CTT");
        std::filesystem::create_directories(other + "/2024.MPR");
        EXPECT_THROW(ReplaceFilesTogether({{other + "/2024.CTT", {}}, {other + "/2024.MPR", {}}}),
                     IoError);
        // The journals are copied beside the real register files under the same naming, then the
        // scratch folder is removed.
        WriteBytes(ctt + "#", ReadBytes(other + "/2024.CTT#"));
        WriteBytes(mpr + "#", ReadBytes(other + "/2024.MPR#"));
        std::filesystem::remove_all(other);
    }
    // The wort file is emptied, as it would be after the interrupted change had already written
    // it; the raw-material file still holds its old unload.
    WriteBytes(ctt, {});
    // Any journal or lock marker that does not exist yet is created empty. All four are then aged
    // two minutes, so the check treats them as left behind rather than as a write in progress.
    for (const std::string& f : {ctt + "#", mpr + "#", ctt + "$", mpr + "$"}) {
        if (!FileExists(f)) WriteBytes(f, {});
        makeOld(f, 120);
    }
    std::string before;
    for (const Problem& p : CheckFolder(work))
        before += FormatProblem(p) + "\n";
    // Before repair, the check must name the wort journal as belonging to an interrupted change.
    EXPECT_NE(before.find("REGISTRI/2024.CTT#: giornale di una modifica interrotta"),
              std::string::npos)
        << before;

    std::ostringstream out, err;
    // With the repair flag the command succeeds and prints one resolved line. The unload must then
    // be gone too, which shows that the raw-material journal was applied as well and that both
    // journals and both markers were removed.
    EXPECT_EQ(CommandCheck(work, true, out, err), kExitOk) << out.str() << err.str();
    EXPECT_EQ(out.str(), "REGISTRI/2024.CTT#: risolto\n");
    EXPECT_TRUE(ReadBytes(ctt).empty());
    EXPECT_TRUE(ReadBytes(mpr).empty()) << "the unloads went with their batch";
    for (const std::string& f : {ctt + "#", mpr + "#", ctt + "$", mpr + "$"})
        EXPECT_FALSE(FileExists(f)) << f;
}

// A marker taken by a process of this machine that then ended without
// releasing it.
void leaveMarkerOfAnEndedProcess(const std::string& path) {
    // The child takes the lock and leaves through _exit, which skips destructors and exit
    // handlers, so nothing releases the marker. The parent waits until the child has ended, and
    // exit status 0 confirms that the lock was taken.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(TryLockFile(path) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Three kinds of marker must survive repair: one of a process still running here, one of another
// host, and one with no owner recorded. Markers of processes of this host that have ended must be
// removed.
TEST(AdminCheck, RepairRemovesMarkersOfEndedProcessesHereAndListsTheOthers) {
    TempWorkFolder w;
    const std::string work = w.folders().work;
    std::filesystem::create_directories(work + "/LOG/2026");
    std::filesystem::create_directories(work + "/REGISTRI");
    // One path lies in a subfolder of LOG, so marker handling is exercised below the top of the
    // three folders too.
    const std::string ended[] = {work + "/LOG/2026.SND", work + "/LOG/2026/FERM.CSV",
                                 work + "/REGISTRI/2026.CTT"};
    for (const std::string& f : ended)
        leaveMarkerOfAnEndedProcess(f);
    // Held by this process, still running.
    const std::string running = work + "/LOG/2026.RCV";
    // This test process holds the lock itself and is still running, so repair must keep the
    // marker.
    ASSERT_TRUE(TryLockFile(running));
    // Held by another workstation.
    const std::string elsewhere = work + "/LOG/2026.TCH";
    // The marker is built by hand as a directory with an OWNER file. Going by the expected output,
    // the check reads a host name altropc and a process 42 from it.
    std::filesystem::create_directories(LockMarkerPath(elsewhere));
    WriteBytes(LockMarkerPath(elsewhere) + "/OWNER",
               Bytes{'a', 'l', 't', 'r', 'o', 'p', 'c', ' ', '4', '2', ' ', 't', '\n'});
    // Its creator stopped before writing who it is.
    const std::string unknown = work + "/LOG/2026.CTR";
    // A marker directory with no OWNER file, as if its creator stopped before writing it.
    std::filesystem::create_directories(LockMarkerPath(unknown));
    // Aged five minutes, so the report shows 300 seconds, or 301 if a second passes before the
    // check runs.
    for (const std::string& f : {running, elsewhere, unknown})
        makeOld(LockMarkerPath(f), 300);

    std::ostringstream out, err;
    // The exit code is not checked, as kept markers may still be reported; only the lines and the
    // files on disk are checked.
    CommandCheck(work, true, out, err);
    const std::string lines = out.str();
    const std::string pid = std::to_string(::getpid());
    // The age may have grown by a second meanwhile.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"LOG/2026.CTR$: marker di blocco lasciato (creato ",
         " secondi fa, proprietario sconosciuto)"},
        {"LOG/2026.RCV$: marker di blocco lasciato (creato ",
         " secondi fa, del processo " + pid + " di " + ThisHost() + ", ancora in esecuzione)"},
        {"LOG/2026.TCH$: marker di blocco lasciato (creato ",
         " secondi fa, del processo 42 di altropc)"},
    };
    for (const auto& [before, after] : kept) {
        const std::size_t at = lines.find(before);
        ASSERT_NE(at, std::string::npos) << before << "\nin:\n" << lines;
        // The age is read as the three characters after the fixed prefix, then the fixed suffix is
        // checked right after it.
        const std::string age = lines.substr(at + before.size(), 3);
        EXPECT_TRUE(age == "300" || age == "301") << lines;
        EXPECT_EQ(lines.substr(at + before.size() + 3, after.size()), after) << lines;
    }
    // Each ended marker must be gone and reported as removed, under its path relative to the work
    // folder with a $ after it.
    for (const std::string& f : ended) {
        EXPECT_FALSE(FileExists(LockMarkerPath(f))) << f;
        const std::string rel = f.substr(work.size() + 1) + "$: marker di blocco rimosso";
        EXPECT_NE(lines.find(rel), std::string::npos) << rel << "\nin:\n" << lines;
    }
    for (const std::string& f : {running, elsewhere, unknown})
        EXPECT_TRUE(FileExists(LockMarkerPath(f))) << f;
    // Unlocking removes the marker the check kept, so that marker still belonged to the lock held
    // here.
    UnlockFile(running);
    EXPECT_FALSE(FileExists(LockMarkerPath(running)));
}

// A problem with a record number reads as file, record N: text; without one it reads as file:
// text.
TEST(AdminCheck, ProblemLines) {
    EXPECT_EQ(FormatProblem({"REGISTRI/2024.CTT", 3, "guasto"}),
              "REGISTRI/2024.CTT, record 3: guasto");
    EXPECT_EQ(FormatProblem({"REGISTRI/2024.CTT$", std::nullopt, "vecchio"}),
              "REGISTRI/2024.CTT$: vecchio");
}

// A path that does not exist, a plain file, and an empty folder lacking the work folder layout are
// each refused as a usage error, with nothing on stdout and the reason on stderr.
TEST(AdminCheck, FolderThatCannotBeCheckedIsAUsageError) {
    TempWorkFolder w;
    // The plain file sits under work, so it is a register file, but it is not a folder.
    const std::string plainFile = w.path("work/REGISTRI/2024.CTT");
    WriteBytes(plainFile, {});
    std::filesystem::create_directories(w.path("empty"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {w.path("missing"), "non esiste"},
        {plainFile, "non è una cartella"},
        {w.path("empty"), "non è una cartella di lavoro"},
    };
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder);
        std::ostringstream out, err;
        EXPECT_EQ(CommandCheck(folder, out, err), kExitUsage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
    }
}

TEST(AdminCheck, UnreadableFileIsAProblemNotACrash) {
    // Permission bits do not stop root from reading, so the unreadable case cannot be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempWorkFolder w;
    const std::string path = w.path("work/REGISTRI/2024.CTT");
    WriteBytes(path, file({mov("C", 1, 8, 1, 2024)}));
    ::chmod(path.c_str(), 0);
    // Permissions go back before any assertion runs, so a failing check cannot leave a file the
    // temporary folder cannot read or clean up.
    const auto problems = CheckFolder(w.folders().work);
    ::chmod(path.c_str(), 0644);
    // The read failure comes back as one problem in the list, not as an exception out of
    // CheckFolder.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].what.find("impossibile leggere"), std::string::npos);
}

TEST(AdminDemo, BuildsACleanLinkedFolderOnceOnly) {
    TempWorkFolder w;
    ScriptedPrompt prompt;
    // The demo is built under its own root, while the temporary folder is shared with the test's
    // work folder.
    const Folders folders = Folders::At(w.path("demo"), w.folders().temp);
    // The first call writes and returns true, creates every folder of the set, and sends nothing
    // to the prompt.
    ASSERT_TRUE(WriteDemoMovements(folders, 2024, prompt));
    for (const std::string* f : {&folders.datiGen, &folders.registri, &folders.log, &folders.xfirma,
                                 &folders.preventive, &folders.bilanci}) {
        EXPECT_TRUE(std::filesystem::is_directory(*f)) << *f;
    }
    EXPECT_TRUE(prompt.messages.empty());

    const auto wort = ReadMovements(folders.registri + "/2024.CTT");
    const auto raw = ReadMovements(folders.registri + "/2024.MPR");
    const auto cond = ReadMovements(folders.registri + "/2024.CND");
    int batches = 0, sanitisations = 0;
    // Every batch (C) in the wort register must have a lot, a positive GRAREA and FINALE above
    // INIZIO. Every raw-material record whose NUMRIF names the batch must be an unload of the same
    // day, with LMOSTO VIA and an ANNOTA built from the batch's NUMDOC and TBIRRA.
    for (const auto& r : wort) {
        if (r.TIPMOV == "C") {
            ++batches;
            EXPECT_FALSE(r.LMOSTO.empty());
            EXPECT_GT(r.GRAREA, 0);
            EXPECT_GT(r.FINALE, r.INIZIO);
            int unloads = 0;
            for (const auto& m : raw) {
                if (m.NUMRIF != r.NUMMOV) continue;
                ++unloads;
                EXPECT_EQ(m.TIPMOV, "S");
                EXPECT_EQ(m.LMOSTO, "VIA");
                EXPECT_EQ(m.DATMOV, r.DATMOV);
                EXPECT_EQ(m.ANNOTA, "COTTA N. " + r.NUMDOC + " " + r.TBIRRA);
            }
            EXPECT_GT(unloads, 0) << "batch " << r.NUMDOC;
        }
        if (r.TIPMOV == "S") ++sanitisations;
    }
    EXPECT_GE(batches, 2);
    EXPECT_GE(sanitisations, 1);
    // Hand loads are raw-material loads not linked to any batch, NUMRIF 0.
    int handLoads = 0;
    for (const auto& m : raw)
        handLoads += m.TIPMOV == "C" && m.NUMRIF == 0 ? 1 : 0;
    EXPECT_GE(handLoads, 2);
    bool conditioning = false, sale = false;
    for (const auto& m : cond) {
        conditioning |= m.TIPMOV == "C";
        sale |= m.TIPMOV == "S";
    }
    EXPECT_TRUE(conditioning && sale);

    // What the program writes passes the check.
    const auto problems = CheckFolder(folders.work);
    for (const Problem& p : problems)
        ADD_FAILURE() << FormatProblem(p);

    // A second run leaves every byte alone.
    const Bytes before = ReadBytes(folders.registri + "/2024.MPR");
    EXPECT_FALSE(WriteDemoMovements(folders, 2024, prompt));
    EXPECT_EQ(ReadBytes(folders.registri + "/2024.MPR"), before);
}

// Every file below a folder with its content, by path relative to the folder.
std::map<std::string, Bytes> Snapshot(const std::string& root) {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            files[std::filesystem::relative(e.path(), root).string()] =
                ReadBytes(e.path().string());
        }
    }
    return files;
}

// One command builds the whole demo folder: the tables, the company data and
// settings with the cover, this year's movements, last year's wort register and
// this year's opening stock computed from it; the folder passes the check, and
// a second run writes nothing.
TEST(AdminDemo, OneCommandBuildsTheWholeFolder) {
    TempWorkFolder w;
    ScriptedPrompt prompt;
    const Folders folders = Folders::At(w.path("demo"), w.folders().temp);
    std::ostringstream out, err;
    // Builds the demo for 2026 with 11 December 2026 as the day it runs; the prompt must receive
    // nothing.
    ASSERT_TRUE(BuildDemoFolder(folders, 2026, EncodeDate(2026, 12, 11), prompt, out, err))
        << err.str();
    EXPECT_TRUE(prompt.messages.empty());
    for (const char* f :
         {"DATI_GEN/TA03.STR", "DATI_GEN/ACCISE.TAB", "DATI_GEN/PRAZ.TAB", "REGISTRI/2026.CTT",
          "REGISTRI/2026.MPR", "REGISTRI/2026.CND", "REGISTRI/2025.CTT", "REGISTRI/2026.GMP",
          "REGISTRI/2026.GMS", "REGISTRI/2026.GCN", "REGISTRI/2025.PRV", "REGISTRI/2025.MPR",
          "REGISTRI/2025.CND", "DATI_GEN/ACCOUNT_PEC.DAT"}) {
        EXPECT_TRUE(std::filesystem::exists(JoinPath(folders.work, f))) << f;
        // Each file in this list must exist and be announced on stdout as written, with the path
        // after a fixed run of spaces. The three files in the next list are only required to
        // exist.
        EXPECT_NE(out.str().find(std::string("scritto      ") + f), std::string::npos) << f;
    }
    for (const char* f : {"DATI_GEN/UTENTE.001", "DATI_GEN/APPL.CFG", "DATI_GEN/WEB.CFG"}) {
        EXPECT_TRUE(std::filesystem::exists(JoinPath(folders.work, f))) << f;
    }
    const Bytes cover = ReadBytes(JoinPath(folders.work, "COPERTINA.jpg"));
    ASSERT_GT(cover.size(), 1000u);
    // The cover must start with 0xFF 0xD8, the start marker of a JPEG.
    EXPECT_EQ(cover[0], 0xFF);
    EXPECT_EQ(cover[1], 0xD8);  // a JPEG
    EXPECT_EQ(TrimText(ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"))->CACCI1),
              kDemoExciseCode);
    // The stock of 2026 comes from last year's registers: the lots of December are
    // still in the tanks (the others were packaged and their rest thrown away), and
    // packaged beer is left of the earlier ones.
    const auto lastYear = ReadMovements(folders.registri + "/2025.CTT");
    const auto wortStock = ReadMovements(folders.registri + "/2026.GMS");
    ASSERT_GT(lastYear.size(), 50u);
    ASSERT_FALSE(wortStock.empty());
    // The last lot of the opening wort stock is the lot of the last 2025 wort record, or of the
    // one before it when the last record has no lot.
    EXPECT_EQ(wortStock.back().LMOSTO, lastYear.back().LMOSTO.empty()
                                           ? lastYear[lastYear.size() - 2].LMOSTO
                                           : lastYear.back().LMOSTO);
    // Every lot in the 2026 opening stock must appear in the 2025 wort register, so the stock is
    // derived from last year and not invented.
    for (const auto& lot : wortStock) {
        EXPECT_TRUE(std::any_of(lastYear.begin(), lastYear.end(), [&](const auto& b) {
            return b.LMOSTO == lot.LMOSTO;
        })) << lot.LMOSTO;
    }
    EXPECT_FALSE(ReadMovements(folders.registri + "/2026.GCN").empty());
    // Last year went through the windows: every batch recalls its communication
    // (its number is the communication's) and has the recipe's unloads.
    const auto communications = ReadMovements(folders.registri + "/2025.PRV");
    const auto rawMaterials = ReadMovements(folders.registri + "/2025.MPR");
    int batches = 0;
    // Batches are counted in register order, and the n-th batch must share its date with the n-th
    // preventive communication. Each batch needs at least three unloads that match it by NUMRIF,
    // type S and the built ANNOTA.
    for (const auto& b : lastYear) {
        if (TrimText(b.TIPMOV) != "C") continue;
        ++batches;
        const auto unloads =
            std::count_if(rawMaterials.begin(), rawMaterials.end(), [&](const auto& u) {
                return u.NUMRIF == b.NUMMOV && TrimText(u.TIPMOV) == "S" &&
                       TrimText(u.ANNOTA) ==
                           "COTTA N. " + TrimText(b.NUMDOC) + " " + TrimText(b.TBIRRA);
            });
        EXPECT_GE(unloads, 3) << TrimText(b.NUMDOC);
        EXPECT_EQ(communications.at(static_cast<std::size_t>(batches - 1)).DATMOV, b.DATMOV);
    }
    // Exactly one communication per batch, none left over.
    EXPECT_EQ(static_cast<std::size_t>(batches), communications.size());
    EXPECT_NE(out.str().find("ESEMPI"), std::string::npos);
    EXPECT_TRUE(CheckFolder(folders.work).empty());

    // Nothing already there is written again; only what is missing comes back.
    const auto before = Snapshot(folders.work);
    // The cover is removed, then the build runs again a day later. The snapshot must equal the one
    // taken before the removal, so the cover comes back identical and nothing else is rewritten.
    std::filesystem::remove(JoinPath(folders.work, "COPERTINA.jpg"));
    std::ostringstream again;
    ASSERT_TRUE(BuildDemoFolder(folders, 2026, EncodeDate(2026, 12, 12), prompt, again, err));
    EXPECT_EQ(Snapshot(folders.work), before);
    // With nothing missing, a third run reports that there was nothing to change.
    std::ostringstream third;
    ASSERT_TRUE(BuildDemoFolder(folders, 2026, EncodeDate(2026, 12, 12), prompt, third, err));
    EXPECT_NE(third.str().find("nessuna modifica"), std::string::npos) << third.str();
}

// The demo works as it is: this year's packaged beer at the rate the table has in
// force on its day, each of this year's batches with its preventive communication.
TEST(AdminDemo, MovementsAgreeWithTheRateTableAndBatchesHaveTheirCommunications) {
    TempWorkFolder w;
    ScriptedPrompt prompt;
    const Folders folders = Folders::At(w.path("demo"), w.folders().temp);
    std::ostringstream out, err;
    ASSERT_TRUE(BuildDemoFolder(folders, 2026, EncodeDate(2026, 12, 11), prompt, out, err))
        << err.str();
    const auto packaged = ReadMovements(folders.registri + "/2026.CND");
    ASSERT_FALSE(packaged.empty());
    for (const MovementRecord& r : packaged) {
        SCOPED_TRACE(FormatDate(r.DATMOV) + " " + TrimText(r.NUMDOC));
        // The rate in force on each movement's day must be found, and GRAPRE must equal it to
        // within 0.00005.
        const auto rate = ExciseRateInForce(folders, r.DATMOV);
        ASSERT_TRUE(rate);
        EXPECT_NEAR(r.GRAPRE, *rate, 0.00005);
        // The duty of a movement under the paid regime is its degrees at that rate.
        if (r.KIWATT != 0) {
            // The duty is LITRII times the rate, rounded to cents, within half a cent; for example
            // 12.5 at 3.0 gives 37.50. Records with KIWATT 0 are skipped.
            EXPECT_NEAR(r.KIWATT, Rounded(r.LITRII * *rate, 2), 0.005);
        }
    }
    const auto communications = ReadMovements(folders.registri + "/2026.PRV");
    int batches = 0;
    for (const MovementRecord& b : ReadMovements(folders.registri + "/2026.CTT")) {
        // The batch number is read from NUMDOC, and records with a non-positive number are skipped
        // along with non-batches.
        const std::int32_t number = ParseInteger(TrimText(b.NUMDOC));
        if (TrimText(b.TIPMOV) != "C" || number <= 0) continue;
        ++batches;
        // The communication for a batch is found by NUMCTT equal to the batch number, and must
        // match the batch's date and beer type.
        const auto it = std::find_if(communications.begin(), communications.end(),
                                     [&](const MovementRecord& p) { return p.NUMCTT == number; });
        ASSERT_NE(it, communications.end()) << "batch " << number;
        EXPECT_EQ(it->DATMOV, b.DATMOV) << "batch " << number;
        EXPECT_EQ(TrimText(it->TBIRRA), TrimText(b.TBIRRA)) << "batch " << number;
    }
    EXPECT_GT(batches, 0);
    EXPECT_EQ(static_cast<int>(communications.size()), batches);
    EXPECT_NE(out.str().find("scritto      REGISTRI/2026.PRV"), std::string::npos) << out.str();
}

// A real folder gets no demo: company data of another company, or register files
// without company data.
TEST(AdminDemo, RefusesARealFolder) {
    // Two kinds of folder must be refused: one with a company record that has an excise code set,
    // and one with a register file but no company record.
    struct RealFolder {
        bool company;
        const char* registerFile;
    };
    for (const RealFolder c : {RealFolder{true, ""}, RealFolder{false, "2024.CTT"}}) {
        TempWorkFolder w;
        ScriptedPrompt prompt;
        const Folders folders = Folders::At(w.path("real"), w.folders().temp);
        // The folders are created first, so the snapshot below includes the empty layout.
        folders.create();
        if (c.company) {
            CompanyRecord real;
            CompanyBlank(real);
            real.CACCI1 = "IT00XYZ009999";
            SaveCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"), real);
        }
        // An empty registerFile means no register file is written for that case.
        if (*c.registerFile != 0) {
            WriteBytes(JoinPath(folders.registri, c.registerFile), Bytes(552, 0x20));
        }
        const auto before = Snapshot(folders.work);
        std::ostringstream out, err;
        // The build refuses, says on stderr that the data is real, and the snapshot shows not a
        // byte was changed.
        EXPECT_FALSE(BuildDemoFolder(folders, 2026, EncodeDate(2026, 12, 11), prompt, out, err));
        EXPECT_NE(err.str().find("dati reali"), std::string::npos) << err.str();
        EXPECT_EQ(Snapshot(folders.work), before) << c.registerFile;
    }
}

// check compares what this workstation keeps of past years with the files; a
// cache cleared is simply rebuilt.
TEST(AdminCheck, PastYearsKeptByTheWorkstationAreComparedWithTheFiles) {
    TempWorkFolder w;
    const std::string state = w.path("state");
    std::string saved;
    // Any previous XDG_STATE_HOME is saved, then it is pointed at a folder inside the temporary
    // folder, so the past-year caches are written there. Restore puts the old value back, or
    // unsets it, when the test ends, even after a failed ASSERT.
    const bool had = std::getenv("XDG_STATE_HOME") != nullptr;
    if (had) saved = std::getenv("XDG_STATE_HOME");
    ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    struct Restore {
        bool had;
        std::string saved;
        ~Restore() {
            if (had) {
                ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
            } else {
                ::unsetenv("XDG_STATE_HOME");
            }
        }
    } restore{had, saved};

    const std::string work = w.folders().work;
    // The folder set built here is what the lot summaries and the packaged stock read, and they
    // fill the caches.
    const Folders folders = Folders::At(work, DefaultTempFolder());
    const std::string cnd = work + "/REGISTRI/2023.CND";
    // One 2023 conditioning record with 10 litres and 30 containers. Read on a day in 2024, 2023
    // is a past year, so its results are cached.
    MovementRecord packaged = mov("C", 1, 2, 3, 2023);
    packaged.LMOSTO = "L1";
    packaged.LITRII = 10;
    packaged.FINALE = 30;
    MovementPad(packaged);
    WriteBytes(cnd, file({packaged}));
    // Older than the moments in which a file's time is not trusted.
    makeOld(cnd, 3600);
    const double day = EncodeDate(2024, 5, 1);
    const auto balances = [&] {
        return BuildConditionedLotSummaries(folders, day, LotGrouping::Packages).lots.at(0).MECUBI;
    };
    // The first lot's MECUBI comes from LITRII, 10, and column 7 of the first packaged-stock row
    // from FINALE, 30.
    EXPECT_EQ(balances(), 10);
    const auto containers = [&] {
        PackagedStockRequest r;
        r.date = day;
        return PackagedStock(folders, r).rows.all().at(0).at(7);
    };
    EXPECT_EQ(containers(), "30");

    std::ostringstream out, err;
    // The check passes, and the cache listing shows both caches holding 2023 and 2022.
    EXPECT_EQ(CommandCheck(work, out, err), kExitOk) << out.str() << err.str();
    std::ostringstream listed;
    EXPECT_EQ(CommandCache(work, false, listed, err), kExitOk);
    EXPECT_NE(listed.str().find("conditioned-lots: 2023 2022\n"), std::string::npos)
        << listed.str();
    EXPECT_NE(listed.str().find("packaged-stock: 2023 2022\n"), std::string::npos) << listed.str();

    // Changed by hand with its size and time put back: only check can tell.
    struct stat st {};
    // The size and times are saved, so they can be put back after the edit.
    ASSERT_EQ(::stat(cnd.c_str(), &st), 0);
    {
        // The file is opened for writing without truncation, so the edit keeps the same inode and
        // size. Going by the test's expectations, the cache cannot tell from those that the file
        // changed.
        const int fd = ::open(cnd.c_str(), O_WRONLY | O_CLOEXEC);  // in place: the same inode
        const double litres = 12;
        // Writes the raw double 12 into LITRII and the raw 32-bit 31 into FINALE, each at its
        // layout offset in record 0.
        ASSERT_EQ(::pwrite(fd, &litres, sizeof litres, L::LITRII), 8);
        const std::int32_t finale = 31;
        ASSERT_EQ(::pwrite(fd, &finale, sizeof finale, L::FINALE), 4);
        ::close(fd);
    }
    // Puts back the saved modification time, given as both access and modification time, so the
    // file looks as it did when the caches were filled.
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, cnd.c_str(), times, 0), 0);
    // Both readers still return 10 and 30, which shows they are served from the cache and do not
    // notice the edit.
    EXPECT_EQ(balances(), 10);
    EXPECT_EQ(containers(), "30");
    std::ostringstream out2, err2;
    // Only the check re-reads the files and compares them with the cache. It reports each stale
    // cache for the end of 2023 and exits with kExitProblems.
    EXPECT_EQ(CommandCheck(work, out2, err2), kExitProblems);
    EXPECT_NE(out2.str().find("ANNI_PRECEDENTI: Lotti di prodotto condizionato, fine 2023"),
              std::string::npos)
        << out2.str();
    EXPECT_NE(out2.str().find("ANNI_PRECEDENTI: Giacenze dei condizionamenti, fine 2023"),
              std::string::npos)
        << out2.str();

    std::ostringstream cleared;
    // Clearing the caches reports a count of 2. Afterwards both readers rebuild from the file,
    // giving 12 and 31, and the check passes again.
    EXPECT_EQ(CommandCache(work, true, cleared, err), kExitOk);
    EXPECT_NE(cleared.str().find(": 2"), std::string::npos) << cleared.str();
    EXPECT_EQ(balances(), 12);
    EXPECT_EQ(containers(), "31");
    std::ostringstream out3, err3;
    EXPECT_EQ(CommandCheck(work, out3, err3), kExitOk) << out3.str();
}

}  // namespace
}  // namespace veltrano::admin
