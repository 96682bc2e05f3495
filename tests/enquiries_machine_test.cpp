// The searches of the machine data files and their windows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "enquiries/forms/machine_enquiry_form.h"
#include "enquiries/machine_enquiries.h"
#include "registers/machine_files.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Each UTF-8 character is half the font size wide and a line is 1.2 sizes high, so layout does not
// depend on real fonts. For example, "abc" at size 10 measures 15.
class FixedMetrics : public TextMetrics {
public:
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

using KeptViewer = testing::KeepingViewer;

// Output is converted from Windows-1252 to UTF-8 so that expectations can be written as ordinary
// literals.
std::string Text(const Bytes& b) {
    return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

class MachineEnquiryTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 1, 20) + 0.3};
    // Members are built in declaration order, so the work folders and the clock exist before the
    // session that takes them.
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    FixedMetrics metrics;
    KeptViewer viewer;

    // The folders must exist before any test appends a record.
    void SetUp() override { work.folders().create(); }

    // The record goes to the year file chosen by its own date, so a December 2025 record lands in
    // the 2025 file with the given extension.
    void append(const std::string& ext, MovementRecord r) {
        MovementPad(r);
        testing::AppendMovement(MachineYearFilePath(work.folders(), YearOf(r.DATMOV), ext), r);
    }
    // This gives a blank record with only the date set; every other field keeps its blank value.
    static MovementRecord at(double date) {
        MovementRecord r;
        MovementBlank(r);
        r.DATMOV = date;
        return r;
    }
    // The search runs with today fixed and the period and fermenter put into the fields the
    // windows use. The CSV comes back as UTF-8 text.
    std::string csv(MachineEnquiry which, const std::string& from, const std::string& to,
                    const std::string& fermenter = "") {
        EnquiryRequest request;
        request.today = Date(2026, 1, 20);
        request.fields = {{"MDADA", from}, {"MDAAL", to}, {"NUMDOC", fermenter}};
        return Text(EnquiryCsv(MachineDataSearch(work.folders(), which, request).csv));
    }
    // One record of each machine file, dated d, with values told apart by `tag`.
    void oneOfEach(double d, int tag) {
        const std::string t = std::to_string(tag);
        MovementRecord snd = at(d);
        snd.TIPMOV = "C";
        snd.NUMDOC = "ORD" + t;
        // The container count is 100 times the tag, so tag 2 gives 200.
        snd.NUMCTT = 100 * tag;
        snd.LITPRE = 0.33;
        snd.TBIRRA = "BIONDA";
        snd.ANNOTA = "LOTTO FINITO MOLTO LUNGO " + t;
        snd.LMOSTO = "L" + t;
        append("SND", snd);
        // The received record copies the sent one, so order, lots and beer type match. It adds
        // realised 90×tag (tag 2 gives 180), scrapped = tag, and a unit volume of 0.75.
        MovementRecord rcv = snd;
        rcv.FINALE = 90 * tag;
        rcv.NUMFLU = tag;
        rcv.LITPRE = 0.75;
        append("RCV", rcv);
        MovementRecord cts = at(d);
        cts.NUMDOC = "C" + t;
        cts.TBIRRA = "ROSSA";
        cts.LMOSTO = "L" + t;
        append("CTS", cts);
        // The brewhouse result copies the brew sent and adds the counters 1000×tag and
        // 1000×tag+900, so tag 2 gives 2000 and 2900.
        MovementRecord ctr = cts;
        ctr.NUMCTT = tag;
        ctr.INIZIO = 1000 * tag;
        ctr.FINALE = 1000 * tag + 900;
        ctr.LITRII = 800.5;
        ctr.LITPRE = 100;
        append("CTR", ctr);
        MovementRecord tch = at(d);
        // The labeller keeps the time in NUMDOC, the format in TBIRRA, labels in INIZIO (500×tag)
        // and labels per hour in FINALE.
        tch.NUMDOC = "10:1" + t + ":00";
        tch.TBIRRA = "33CL";
        tch.INIZIO = 500 * tag;
        tch.FINALE = 1200;
        tch.LMOSTO = "L" + t;
        append("TCH", tch);
        MovementRecord tfr = at(d);
        // Even tags go to fermenter F2 and odd tags to F1. The time is kept in TBIRRA and the
        // temperature is 4.5+tag, so tag 2 gives 6.5.
        tfr.NUMDOC = tag % 2 == 0 ? "F2" : "F1";
        tfr.TBIRRA = "08:00:0" + t;
        tfr.GRAREA = 4.5 + tag;
        append("TFR", tfr);
    }
};

// The period from 15/12/2025 to 15/01/2026 takes only tags 2 and 3, read from the 2025 file and
// then the 2026 file.
TEST_F(MachineEnquiryTest, EachSearchListsThePeriodAcrossYearsInFileOrder) {
    oneOfEach(Date(2025, 12, 1), 1);   // before the period
    oneOfEach(Date(2025, 12, 20), 2);  // in it, last year's file
    oneOfEach(Date(2026, 1, 10), 3);   // in it, this year's file
    oneOfEach(Date(2026, 1, 16), 4);   // after it
    struct Case {
        MachineEnquiry which;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {MachineEnquiry::PackagingSent,
         "Data invio;n.ordine;lotto finito;lotto sfuso;Ricetta Birra;n.contenitore;volume "
         "unit.;\r\n"
         "20/12/2025;ORD2;LOTTO FINITO MOLTO LUNGO 2;L2;BIONDA;200;0,33;\r\n"
         "10/01/2026;ORD3;LOTTO FINITO MOLTO LUNGO 3;L3;BIONDA;300;0,33;\r\n"},
        {MachineEnquiry::PackagingResults,
         "Data invio;n.ordine;lotto finito;lotto sfuso;Ricetta "
         "Birra;n.ordinati;n.realizzati;n.scartati;volume unit.;\r\n"
         "20/12/2025;ORD2;LOTTO FINITO MOLTO LUNGO 2;L2;BIONDA;200;180;2;0,75;\r\n"
         "10/01/2026;ORD3;LOTTO FINITO MOLTO LUNGO 3;L3;BIONDA;300;270;3;0,75;\r\n"},
        {MachineEnquiry::BrewhouseSent,
         "Data cotta;n.cotta;Ricetta Birra;Lotto;\r\n"
         "20/12/2025;C2;ROSSA;L2;\r\n"
         "10/01/2026;C3;ROSSA;L3;\r\n"},
        {MachineEnquiry::BrewhouseResults,
         "Data cotta;n.cotta;Ricetta Birra;Iniziale;Finale;L. Mosto;L. acqua;Lotto;\r\n"
         "20/12/2025;C2;ROSSA;2000;2900;800,50;100,00;L2;\r\n"
         "10/01/2026;C3;ROSSA;3000;3900;800,50;100,00;L3;\r\n"},
        {MachineEnquiry::Labeller,
         "Data oper.;ora oper.;formato;n.etichette;etichette/h;Lotto;\r\n"
         "20/12/2025;10:12:00;33CL;1000;1200;L2;\r\n"
         "10/01/2026;10:13:00;33CL;1500;1200;L3;\r\n"},
        {MachineEnquiry::Temperatures,
         "Data;ora;temperatura;fermentatore;\r\n"
         "20/12/2025;08:00:02;6,50;F2;\r\n"
         "10/01/2026;08:00:03;7,50;F1;\r\n"},
    };
    for (const Case& c : cases) {
        // The window name shown on failure tells which search differed.
        EXPECT_EQ(csv(c.which, "15/12/2025", "15/01/2026"), c.expected)
            << MachineEnquiryInfoOf(c.which).window;
    }
}

TEST_F(MachineEnquiryTest, TemperaturesOfOneFermenter) {
    oneOfEach(Date(2026, 1, 10), 1);
    oneOfEach(Date(2026, 1, 11), 2);
    oneOfEach(Date(2026, 1, 12), 3);
    const std::string header = "Data;ora;temperatura;fermentatore;\r\n";
    // Tags 1 and 3 are odd and so in F1. The padded, lower-case " f1 " still picks both rows.
    EXPECT_EQ(csv(MachineEnquiry::Temperatures, "01/01/2026", "20/01/2026", " f1 "),
              header + "10/01/2026;08:00:01;5,50;F1;\r\n12/01/2026;08:00:03;7,50;F1;\r\n");
    // A fermenter with no records leaves only the header.
    EXPECT_EQ(csv(MachineEnquiry::Temperatures, "01/01/2026", "20/01/2026", "F9"), header);
}

TEST_F(MachineEnquiryTest, PrintedRowsTitleTotalsAndPage) {
    oneOfEach(Date(2026, 1, 10), 2);
    oneOfEach(Date(2026, 1, 11), 3);
    EnquiryRequest request;
    request.today = Date(2026, 1, 20);
    request.fields = {{"MDADA", "01/01/2026"}, {"MDAAL", "20/01/2026"}};

    const EnquiryReport sent =
        MachineDataSearch(work.folders(), MachineEnquiry::PackagingSent, request);
    EXPECT_EQ(sent.title,
              "Ricerca i dati inviati al PLC della condizionatrice dal 01/01/2026 al 20/01/2026");
    EXPECT_TRUE(sent.landscape);
    EXPECT_DOUBLE_EQ(sent.rowSize, 8);
    // There are two records and then a totals row.
    ASSERT_EQ(sent.rows.size(), 3u);
    // The print cuts the finished lot to 20 characters, while the CSV keeps it whole.
    EXPECT_EQ(sent.rows[0][2], "LOTTO FINITO MOLTO L") << "the finished lot printed to 20";
    EXPECT_EQ(sent.rows[0][6], "0,33");
    // 200 + 300 containers.
    EXPECT_EQ(sent.rows[2][5], "500") << "containers totalled";

    const EnquiryReport results =
        MachineDataSearch(work.folders(), MachineEnquiry::PackagingResults, request);
    ASSERT_EQ(results.rows.size(), 3u);
    EXPECT_EQ(results.headings,
              (std::vector<std::string>{"Data", "n° ordine", "Lotto finito", "Lotto sfuso",
                                        "Ricetta birra", "N. ordinati", "N. realizzati",
                                        "N. scartati", "volume unitario"}));
    // Realised 180 + 270 = 450; scrapped 2 + 3 = 5.
    EXPECT_EQ(results.rows[2][6], "450");
    EXPECT_EQ(results.rows[2][7], "5");

    const EnquiryReport brews =
        MachineDataSearch(work.folders(), MachineEnquiry::BrewhouseResults, request);
    // 800.5 + 800.5 = 1601 is printed with no decimals and a point grouping the thousands. The
    // water is 100 + 100.
    EXPECT_EQ(brews.rows.back()[5], "1.601") << "litres of wort totalled, Italian notation";
    EXPECT_EQ(brews.rows.back()[6], "200");

    const EnquiryReport sentToBrewhouse =
        MachineDataSearch(work.folders(), MachineEnquiry::BrewhouseSent, request);
    EXPECT_FALSE(sentToBrewhouse.landscape);
    EXPECT_DOUBLE_EQ(sentToBrewhouse.rowSize, 10);
    // Only the two records appear, with no totals row.
    ASSERT_EQ(sentToBrewhouse.rows.size(), 2u) << "no totals";
    // The print starts with the brew number, unlike the CSV, which starts with the date.
    EXPECT_EQ(sentToBrewhouse.rows[0],
              (std::vector<std::string>{"C2", "ROSSA", "10/01/2026", "L2"}));

    const EnquiryReport labels =
        MachineDataSearch(work.folders(), MachineEnquiry::Labeller, request);
    // 1000 + 1500 labels.
    EXPECT_EQ(labels.rows.back()[3], "2.500");

    const EnquiryReport temperatures =
        MachineDataSearch(work.folders(), MachineEnquiry::Temperatures, request);
    // Temperatures get no totals row.
    ASSERT_EQ(temperatures.rows.size(), 2u);
    EXPECT_EQ(temperatures.rows[0][2], "6,50") << "printed with 2 decimals";
}

TEST_F(MachineEnquiryTest, BadPeriodsAreRefused) {
    EnquiryRequest request;
    request.today = Date(2026, 1, 20);
    // The three periods are an impossible day, an end before the start, and an unreadable end.
    for (const auto& period : std::vector<std::pair<std::string, std::string>>{
             {"31/02/2026", "01/03/2026"}, {"02/01/2026", "01/01/2026"}, {"01/01/2026", "x"}}) {
        request.fields = {{"MDADA", period.first}, {"MDAAL", period.second}};
        EXPECT_THROW(MachineDataSearch(work.folders(), MachineEnquiry::Labeller, request),
                     std::invalid_argument)
            << period.first << " " << period.second;
    }
}

TEST_F(MachineEnquiryTest, CatalogRunsTheSameSearches) {
    oneOfEach(Date(2026, 1, 10), 1);
    for (const MachineEnquiry which : AllMachineEnquiries()) {
        const MachineEnquiryInfo info = MachineEnquiryInfoOf(which);
        const EnquiryEntry* entry = nullptr;
        for (const EnquiryEntry& e : EnquiryCatalog())
            if (e.name == info.window) entry = &e;
        ASSERT_NE(entry, nullptr) << info.window;
        EXPECT_EQ(entry->csvName, info.csvName);
        // Only the temperatures search takes the fermenter as a third field.
        EXPECT_EQ(entry->fields.size(), which == MachineEnquiry::Temperatures ? 3u : 2u);
        EnquiryRequest request;
        request.today = Date(2026, 1, 20);
        // The period reaches into 2025, where this test wrote no file.
        request.fields = {{"MDADA", "01/12/2025"}, {"MDAAL", "20/01/2026"}};
        EXPECT_EQ(Text(EnquiryCsv(entry->run(work.folders(), request))),
                  csv(which, "01/12/2025", "20/01/2026"))
            << info.window;
        EXPECT_FALSE(FileExists(MachineYearFilePath(work.folders(), 2025, info.extension)))
            << info.window << ": the command line's search creates nothing";
    }
}

TEST_F(MachineEnquiryTest, WindowReadsTheMachinesThenWritesItsCsvAndPreview) {
    std::vector<std::string> calls;
    MachineEnquiryHooks hooks;
    // The hooks stand in for reading the machines. The packaging hook also writes the tag 1
    // records, so they exist only after it runs.
    hooks.readPackaging = [&](Session&) {
        calls.push_back("packaging");
        oneOfEach(Date(2026, 1, 10), 1);
    };
    hooks.readBrewhouse = [&](Session&) { calls.push_back("brewhouse"); };
    MachineEnquiryForm form(session, dialogs, metrics, viewer, MachineEnquiry::PackagingResults,
                            hooks);
    form.open();
    form.keyPressed();
    // A packaging window calls only the packaging reader, on the first key press.
    EXPECT_EQ(calls, std::vector<std::string>{"packaging"});
    // The period starts filled in, from 1 January of today's year to today.
    EXPECT_EQ(form.text("MDADA"), "01/01/2026");
    EXPECT_EQ(form.text("MDAAL"), "20/01/2026");
    // The open-file button stays hidden until a CSV has been written.
    EXPECT_FALSE(form.visible("BAPRI"));

    form.type("MDADA", "31/02/2025");
    // The impossible date is refused when the field is left.
    EXPECT_FALSE(form.leave("MDADA"));
    form.type("MDADA", "01/12/2025");
    form.type("MDAAL", "30/11/2025");
    EXPECT_FALSE(form.reachConfirm()) << "the end before the start";
    form.type("MDAAL", "20/01/2026");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();

    const std::string path = JoinPath(session.folders.temp, "RICERCA_DATI_RICEVUTI_DAL PLC.CSV");
    EXPECT_EQ(form.csvPath(), path);
    const auto written = ReadWholeFile(path);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(Text(*written), csv(MachineEnquiry::PackagingResults, "01/12/2025", "20/01/2026"));
    EXPECT_NE(Text(*written).find("ORD1"), std::string::npos);
    // Unlike the catalog search, the window's search leaves the period's 2025 year file behind.
    EXPECT_TRUE(FileExists(MachineYearFilePath(session.folders, 2025, "RCV")))
        << "the period's missing year file is created empty";
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.documents[0].orientation, Orientation::Landscape);
    // The preview carries the title once, built from the search and the period.
    EXPECT_EQ(viewer.documents[0]
                  .find("Ricerca i dati ricevuti dal PLC della condizionatrice dal 01/12/2025 "
                        "al 20/01/2026")
                  .size(),
              1u);
    EXPECT_TRUE(form.visible("BAPRI"));
    form.press("BAPRI");
    ASSERT_FALSE(dialogs.shown.empty());
    // The button shows the CSV path in a dialog.
    EXPECT_EQ(dialogs.shown.back().text, path);
    EXPECT_FALSE(form.closed()) << "open for another search";
}

TEST_F(MachineEnquiryTest, EveryWindowIsRegisteredAndTheTemperaturesTakeAFermenter) {
    WindowRegistry registry;
    // The registry takes pointers to the fixture's metrics and viewer.
    RegisterMachineEnquiryWindows(registry, &metrics, &viewer);
    for (const MachineEnquiry which : AllMachineEnquiries()) {
        const char* name = MachineEnquiryInfoOf(which).window;
        const FormFactory* factory = registry.find(name);
        ASSERT_NE(factory, nullptr) << name;
        // Each factory builds a form carrying the registered name.
        auto form = (*factory)(session, dialogs);
        EXPECT_EQ(form->name(), name);
        EXPECT_EQ(form->field("NUMDOC") != nullptr, which == MachineEnquiry::Temperatures) << name;
    }
    MachineEnquiryForm temperatures(session, dialogs, metrics, viewer,
                                    MachineEnquiry::Temperatures);
    temperatures.open();
    temperatures.keyPressed();
    temperatures.type("NUMDOC", "ferm12345678");
    // Typed text is upper-cased and cut to 10 characters.
    EXPECT_EQ(temperatures.text("NUMDOC"), "FERM123456");
    // These records are written after the form opened, so they are read when the search runs.
    oneOfEach(Date(2026, 1, 10), 1);
    oneOfEach(Date(2026, 1, 11), 2);
    // Of tags 1 and 2, only tag 2 is in F2, so the result is one row at 6,50.
    temperatures.type("NUMDOC", "f2");
    ASSERT_TRUE(temperatures.reachConfirm());
    temperatures.confirm();
    const auto written = ReadWholeFile(temperatures.csvPath());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(Text(*written),
              "Data;ora;temperatura;fermentatore;\r\n11/01/2026;08:00:02;6,50;F2;\r\n");
    // After a search the fermenter filter is emptied while the period stays.
    EXPECT_EQ(temperatures.text("NUMDOC"), "") << "the filter cleared for the next search";
    EXPECT_EQ(temperatures.text("MDAAL"), "20/01/2026");
}

}  // namespace
}  // namespace veltrano
