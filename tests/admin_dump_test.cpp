/*
 * Checks the dump formatter in process: records are built by the Blank, set, Pad, encode sequence,
 * written into a temporary work folder, and DumpFile renders them into a string as CSV with a
 * header line or as one JSON object per record. The file's name and folder choose the layout and
 * column names, whether some numeric fields print as dates, and which table slots hold secrets to
 * be masked. Damaged, missing or non-regular inputs must make DumpFile throw AdminError, while
 * CommandDump turns the same failures into kExitProblems with the message on stderr. CsvQuote's
 * rule is tested on its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "admin/commands.h"
#include "admin/dump.h"
#include "core/dates.h"
#include "core/table_record.h"
#include "registers/movement.h"
#include "shell/company_record.h"
#include "support/test_support.h"

namespace veltrano::admin {
namespace {

using veltrano::testing::TempWorkFolder;
using veltrano::testing::WriteBytes;

// Joins encoded records end to end, giving a file of several records in order.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A wort movement whose values stress the output: a description with both double quotes and a
// comma, a non-ASCII note, fractional and negative numbers.
MovementRecord batch() {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = 1;
    r.TIPMOV = "C";
    r.DATMOV = EncodeDate(2024, 1, 8);
    r.DATPRE = EncodeDate(2024, 1, 7);
    r.NUMDOC = "1";
    r.TBIRRA = "BIONDA \"DEL PORTO\", CHIARA";
    r.LITPRE = 1000;
    r.GRAPRE = 12;
    r.RESPRE = 85.125;
    r.INIZIO = 1200;
    r.FINALE = 2200;
    r.LITRII = 1000;
    r.GRAREA = 12.5;
    r.LMOSTO = "L24001";
    r.ANNOTA = "PIÙ LUPPOLO";
    r.KIWATT = -0.75;
    MovementPad(r);
    return r;
}

// A second movement, dated on a leap day, whose note holds a newline that CSV must quote and JSON
// must escape.
MovementRecord sanitisation() {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = 2;
    r.TIPMOV = "S";
    r.DATMOV = EncodeDate(2024, 2, 29);
    r.INIZIO = 2200;
    r.FINALE = 2500;
    r.LITRII = 300;
    r.ANNOTA = "RIGA 1\nRIGA 2";
    MovementPad(r);
    return r;
}

// Twenty-eight columns, the count the conditioned-register test expects in each row.
const char* const kMovementHeader =
    "NUMMOV,NUMRIF,NUMAUX,DATFLU,NUMFLU,TIPRET,TIPOPE,TIPREC,CODPAE,DATMOV,NUMCTT,TIPMOV,NUMDOC,"
    "TBIRRA,DATPRE,LITPRE,GRAPRE,RESPRE,INIZIO,FINALE,LITRII,GRAREA,LMOSTO,ANNOTA,KIWATT,MECUBI,"
    "KILOGR,ELITRI\n";

// Renders a whole file into a string; an AdminError thrown by DumpFile passes through to the
// caller.
std::string dump(const std::string& path, DumpFormat format) {
    std::ostringstream out;
    DumpFile(path, format, out);
    return out.str();
}

TEST(AdminDump, WortFileAsCsv) {
    TempWorkFolder w;
    const std::string path = w.path("work/REGISTRI/2024.CTT");
    WriteBytes(path, concat({batch().encode(), sanitisation().encode()}));
    // Dates show as dd/mm/yyyy; zero date fields, DATFLU and the second record's DATPRE, show
    // empty while zero numbers show 0. TBIRRA is wrapped in quotes with its inner quotes doubled.
    const std::string expected =
        std::string(kMovementHeader) +
        "1,0,0,,0,,,,,08/01/2024,0,C,1,\"BIONDA \"\"DEL PORTO\"\", CHIARA\",07/01/2024,1000,12,"
        "85.125,1200,2200,1000,12.5,L24001,PIÙ LUPPOLO,-0.75,0,0,0\n"
        "2,0,0,,0,,,,,29/02/2024,0,S,,,,0,0,0,2200,2500,300,0,,\"RIGA 1\nRIGA 2\",0,0,0,0\n";
    EXPECT_EQ(dump(path, DumpFormat::Csv), expected);
}

// The same record gives different text by file: in the .CND register DATPRE and DATFLU print as
// plain numbers, while the .MPR register prints the same doubles as a date and time.
TEST(AdminDump, ConditionedFileShowsAmountsWhereOtherFilesHaveDates) {
    TempWorkFolder w;
    MovementRecord r = batch();
    r.TIPMOV = "E";
    r.DATPRE = 12.5;   // guarantee
    r.DATFLU = 125.4;  // transfer duty
    WriteBytes(w.path("work/REGISTRI/2024.CND"), r.encode());
    WriteBytes(w.path("work/REGISTRI/2024.MPR"), r.encode());
    // Splits the first data row on commas outside double quotes; the quote characters stay in the
    // fields, which is enough for comparing unquoted values.
    const auto fields = [](const std::string& csv) {
        std::vector<std::string> out;
        std::string line = csv.substr(csv.find('\n') + 1);
        std::string cur;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        out.push_back(cur);
        return out;
    };
    const auto cnd = fields(dump(w.path("work/REGISTRI/2024.CND"), DumpFormat::Csv));
    const auto mpr = fields(dump(w.path("work/REGISTRI/2024.MPR"), DumpFormat::Csv));
    ASSERT_EQ(cnd.size(), 28u);
    ASSERT_EQ(mpr.size(), 28u);
    // Indices follow kMovementHeader: 3 is DATFLU and 14 is DATPRE.
    EXPECT_EQ(cnd[3], "125.4");  // DATFLU
    EXPECT_EQ(cnd[14], "12.5");  // DATPRE
    // The same numbers read as dates in the raw-materials register.
    EXPECT_EQ(mpr[3], "04/05/1900 09:36:00");
    EXPECT_EQ(mpr[14], "11/01/1900 12:00:00");
}

TEST(AdminDump, JsonLines) {
    TempWorkFolder w;
    const std::string path = w.path("work/REGISTRI/2024.CTT");
    MovementRecord r = sanitisation();
    // NaN and infinity cannot be JSON numbers, so the expected line shows them as the strings
    // "nan" and "inf"; an empty date is "" and the newline is escaped.
    r.DATPRE = std::numeric_limits<double>::quiet_NaN();
    r.KIWATT = std::numeric_limits<double>::infinity();
    WriteBytes(path, r.encode());
    EXPECT_EQ(
        dump(path, DumpFormat::JsonLines),
        "{\"NUMMOV\":2,\"NUMRIF\":0,\"NUMAUX\":0,\"DATFLU\":\"\",\"NUMFLU\":0,\"TIPRET\":\"\","
        "\"TIPOPE\":\"\",\"TIPREC\":\"\",\"CODPAE\":\"\",\"DATMOV\":\"29/02/2024\","
        "\"NUMCTT\":0,\"TIPMOV\":\"S\",\"NUMDOC\":\"\",\"TBIRRA\":\"\",\"DATPRE\":\"nan\","
        "\"LITPRE\":0,\"GRAPRE\":0,\"RESPRE\":0,\"INIZIO\":2200,\"FINALE\":2500,"
        "\"LITRII\":300,\"GRAREA\":0,\"LMOSTO\":\"\",\"ANNOTA\":\"RIGA 1\\nRIGA 2\","
        "\"KIWATT\":\"inf\",\"MECUBI\":0,\"KILOGR\":0,\"ELITRI\":0}\n");
}

// Table files get one column per slot: ID, then six groups of ten named GROUP[k], 61 columns in
// all; blank text slots show empty and numeric slots 0.
TEST(AdminDump, TableFileWithSlotNames) {
    TempWorkFolder w;
    TableRecord t;
    TableBlank(t);
    t.ID = 7;
    t.STR1[0] = "MALTO PILS";
    t.STR2[9] = "ultimo";
    t.INTERI[3] = -4;
    t.REALI1[0] = 2.99;
    t.REALI3[9] = 0.001;
    TablePad(t);
    const std::string path = w.path("work/DATI_GEN/MATPRIME.TAB");
    WriteBytes(path, t.encode());
    const std::string out = dump(path, DumpFormat::Csv);
    std::string header = "ID";
    std::string row = "7";
    for (const char* group : {"STR1", "STR2", "INTERI", "REALI1", "REALI2", "REALI3"}) {
        for (int k = 0; k < 10; ++k)
            header += std::string(",") + group + "[" + std::to_string(k) + "]";
    }
    // One loop per group, in the header's order; only STR1[0], STR2[9], INTERI[3], REALI1[0] and
    // REALI3[9] were set.
    for (int k = 0; k < 10; ++k)
        row += k == 0 ? ",MALTO PILS" : ",";
    for (int k = 0; k < 10; ++k)
        row += k == 9 ? ",ultimo" : ",";
    for (int k = 0; k < 10; ++k)
        row += k == 3 ? ",-4" : ",0";
    for (int k = 0; k < 10; ++k)
        row += k == 0 ? ",2.99" : ",0";
    for (int k = 0; k < 10; ++k)
        row += ",0";
    for (int k = 0; k < 10; ++k)
        row += k == 9 ? ",0.001" : ",0";
    EXPECT_EQ(out, header + "\n" + row + "\n");
}

// The company record dumps under its own column names, reserved and tail fields included, all
// empty here except the three set and the leading 0.
TEST(AdminDump, CompanyRecord) {
    TempWorkFolder w;
    CompanyRecord c;
    CompanyBlank(c);
    c.CACCI1 = "IT00ABA00001X";
    c.DENOM1 = "BIRRIFICIO ESEMPIO S.R.L.";
    c.TIPOIN = "S";
    CompanyPad(c);
    const std::string path = w.path("work/DATI_GEN/UTENTE.001");
    WriteBytes(path, c.encode());
    EXPECT_EQ(dump(path, DumpFormat::Csv),
              "leading,CACCI1,reserved23,DENOM1,DENOM2,PARIVA,CODFIS,INDIR1,INDIR2,"
              "addressComplement,reserved417,C_A_P1,C_A_P2,CITTA1,CITTA2,CODUTE,UFFDO1,"
              "reserved567,officeTail,DENOM2tail,CAUESO,TIPOIN\n"
              "0,IT00ABA00001X,,BIRRIFICIO ESEMPIO S.R.L.,,,,,,,,,,,,,,,,,,S\n");
}

// Masking depends on the field, not the value: CITTA2 is replaced by kSecretSet while INDIR2 shows
// as is, in both formats.
TEST(AdminDump, PasswordsAndPinsShowOnlyThatTheyAreSet) {
    TempWorkFolder w;
    CompanyRecord c;
    CompanyBlank(c);
    c.INDIR2 = "UTENTE-00";
    c.CITTA2 = "Segreto9";
    CompanyPad(c);
    const std::string company = w.path("work/DATI_GEN/UTENTE.001");
    WriteBytes(company, c.encode());
    for (const DumpFormat format : {DumpFormat::Csv, DumpFormat::JsonLines}) {
        const std::string out = dump(company, format);
        EXPECT_EQ(out.find("Segreto9"), std::string::npos) << out;
        EXPECT_NE(out.find(kSecretSet), std::string::npos) << out;
        EXPECT_NE(out.find("UTENTE-00"), std::string::npos) << out;
    }
    // The table files holding a secret, by name, and a blank secret.
    struct Case {
        const char* file;
        std::size_t slot;
    };
    // The secret slot depends on the file name, and the lowercase appl.cfg in REGISTRI is masked
    // like APPL.CFG in DATI_GEN.
    const Case cases[] = {{"work/DATI_GEN/APPL.CFG", 4},
                          {"work/REGISTRI/appl.cfg", 4},
                          {"work/DATI_GEN/ACCOUNT_PEC.DAT", 2},
                          {"work/REGISTRI/ACCOUNT.DAT", 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        TableRecord set;
        TableBlank(set);
        // Slots 0 to 5 get distinct visible values before the secret slot is overwritten, so a
        // masked slot and its neighbours can be told apart.
        for (std::size_t i = 0; i < 6; ++i)
            set.STR1[i] = "valore" + std::to_string(i);
        set.STR1[k.slot] = "0417";
        TablePad(set);
        TableRecord blank;
        TableBlank(blank);
        TablePad(blank);
        const std::string path = w.path(k.file);
        // One record with the secret set and one blank, to see both forms of masking.
        WriteBytes(path, concat({set.encode(), blank.encode()}));
        const std::string csv = dump(path, DumpFormat::Csv);
        EXPECT_EQ(csv.find("0417"), std::string::npos) << csv;
        const std::string json = dump(path, DumpFormat::JsonLines);
        EXPECT_EQ(json.find("0417"), std::string::npos) << json;
        const std::string slot = "\"STR1[" + std::to_string(k.slot) + "]\":";
        // Offset just past the first record's line, so the next search looks only in the blank
        // record.
        const std::size_t second = json.find('\n') + 1;
        // A set secret shows as "(impostato)"; a blank one stays an empty string.
        EXPECT_NE(json.find(slot + "\"(impostato)\"", 0), std::string::npos) << json;
        EXPECT_NE(json.find(slot + "\"\"", second), std::string::npos) << json;
        // The other slots are shown as they are.
        const std::string other = k.slot == 2 ? "valore3" : "valore2";
        EXPECT_NE(csv.find(other), std::string::npos) << csv;
    }
    // The same slot of a file without secrets is shown.
    TableRecord t;
    TableBlank(t);
    // Slot 4 of MATPRIME.TAB holds the same value yet is printed, since this file name carries no
    // secret.
    t.STR1[4] = "0417";
    TablePad(t);
    const std::string materials = w.path("work/DATI_GEN/MATPRIME.TAB");
    WriteBytes(materials, t.encode());
    EXPECT_NE(dump(materials, DumpFormat::Csv).find("0417"), std::string::npos);
}

// An empty register still gets its CSV header, while JSON lines, having no header, give nothing at
// all.
TEST(AdminDump, EmptyFileGivesTheHeaderOnly) {
    TempWorkFolder w;
    const std::string path = w.path("work/REGISTRI/2025.DER");
    WriteBytes(path, {});
    EXPECT_EQ(dump(path, DumpFormat::Csv), kMovementHeader);
    EXPECT_EQ(dump(path, DumpFormat::JsonLines), "");
}

TEST(AdminDump, DamagedLengthByteIsClampedToTheField) {
    TempWorkFolder w;
    Bytes b = sanitisation().encode();
    // Puts 200 at the TIPMOV offset, far beyond the field's single character; the output must
    // still read just S after NUMCTT 0.
    b[MovementRecord::Layout::TIPMOV] = 200;  // past the string[1]
    const std::string path = w.path("work/REGISTRI/2024.CTT");
    WriteBytes(path, b);
    const std::string out = dump(path, DumpFormat::Csv);
    EXPECT_NE(out.find(",0,S,"), std::string::npos) << out;
}

// One bad-input case; size also carries the two sentinels defined in the test.
struct BadInput {
    const char* name;
    std::string relative;  // below the temporary root; empty: the root itself
    std::size_t size;      // bytes to write; SIZE_MAX: do not create
    const char* message;
};

TEST(AdminDump, BadInputGivesAClearMessageAndNonZeroExit) {
    // SIZE_MAX means create nothing and SIZE_MAX - 1 means make a named pipe; no case writes a
    // file that large.
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    const std::size_t fifo = none - 1;
    // 652 (552 + 100) and 5304 are not multiples of 552 (552 * 9 = 4968, 552 * 10 = 5520), so
    // those registers count as truncated; names without a record layout, or a year name with an
    // unknown extension, are refused.
    const std::vector<BadInput> cases = {
        {"truncated year file", "work/REGISTRI/2024.CTT", 552 + 100, "troncato o danneggiato"},
        {"truncated table", "work/DATI_GEN/TA03.TAB", 5303, "troncato o danneggiato"},
        {"movement file with table size", "work/REGISTRI/2024.CND", 5304, "troncato"},
        {"missing file", "work/REGISTRI/2030.CTT", none, "non esiste"},
        {"a folder", "work/REGISTRI", none, "è una cartella"},
        {"a pipe, which would never end", "work/REGISTRI/2024.MPR", fifo, "non è un file regolare"},
        {"print settings, not records", "work/DATI_GEN/PROT.CTT", 100, "non è un file di record"},
        {"text file", "work/DATI_GEN/STAMPANTE.TXT", 10, "non è un file di record"},
        {"year-like name, unknown extension", "work/REGISTRI/2024.XYZ", 552,
         "non è un file di record"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so a file left by one case cannot affect the next.
        TempWorkFolder w;
        const std::string path = w.path(c.relative);
        if (c.size == fifo) {
            // Nothing ever writes to this pipe, so the dump must refuse it without waiting on it,
            // or the test would hang.
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        } else if (c.size != none) {
            WriteBytes(path, Bytes(c.size, 0x41));
        }
        EXPECT_THROW(
            {
                try {
                    dump(path, DumpFormat::Csv);
                } catch (const AdminError& e) {
                    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                    throw;
                }
            },
            AdminError);
        std::ostringstream out, err;
        // The command wrapper reports the same failure through its return value and stderr, and
        // writes nothing to stdout.
        EXPECT_EQ(CommandDump(path, DumpFormat::JsonLines, out, err), kExitProblems);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

// A field is quoted only when it holds a comma, double quote, newline or carriage return; inner
// quotes are doubled and an empty string stays empty.
TEST(AdminDump, CsvQuoting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(CsvQuote(in), want) << in;
}

}  // namespace
}  // namespace veltrano::admin
