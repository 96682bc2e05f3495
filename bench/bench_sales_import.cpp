// The sales import of a month of 2,000 documents of the sales program up to its
// first conditioning window (the import window's confirmation: settings, the
// documents read, the scratch list written; then the first sale shown in the
// conditioning window's model), beside a baseline that only reads the same files.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/table_record.h"
#include "imports/sales_import.h"
#include "imports/sales_import_form.h"
#include "imports/sales_month.h"
#include "registers/excise.h"
#include "registers/forms/conditioning_form.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "tables/excise_rates.h"

using namespace veltrano;

namespace {

constexpr int kDocuments = 2000;

// Shows the conditioning window's model for the first sale, abandons it and
// stops the import there.
class FirstWindowOnly : public UserDialogs {
public:
    // Keeps a reference to the session, so the session must outlive this object; the form built
    // later shares the same session.
    explicit FirstWindowOnly(Session& session) : session_(session) {}
    // Counts the conditioning windows opened; the benchmark reports an error after its loop if
    // this is still zero.
    int windows = 0;
    void inform(const std::string&) override {}
    void warn(const std::string&) override {}
    // Every yes/no and ok/no question is answered yes, so the import never stops to wait for an
    // answer.
    bool askYesNo(const std::string&) override { return true; }
    bool askOkNo(const std::string&) override { return true; }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    // No file is ever picked, so any step that asks for a file gets an empty optional.
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
    // Only the conditioning window is handled; any other window gets a default-constructed result.
    WindowResult open(const std::string& window, const std::string& mode) override {
        if (window != "TFCONDIZIONAMENTO") return {};
        // The mode is stored in the session before the form opens, so the form sees the mode the
        // caller asked for.
        session_.mode = mode;
        // The form is built on the first call only and reused, so later iterations pay only for
        // opening it.
        if (!form_) form_ = std::make_unique<ConditioningForm>(session_, *this);
        form_->open();
        ++windows;
        // The form is abandoned right after it opens, which ends the import at its first
        // conditioning window.
        form_->abandon();
        // The result says the window was opened and shown; confirmed keeps its default value.
        WindowResult shown;
        shown.opened = true;
        shown.shown = true;
        return shown;
    }

private:
    Session& session_;
    std::unique_ptr<ConditioningForm> form_;
};

class SalesMonthFolder {
public:
    SalesMonthFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer.
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-sales-bench-XXXXXX").string();
        // A failed folder creation throws, and no benchmark runs on a missing tree.
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = templ;
        folders_ = Folders::At(root_ + "/work", root_ + "/local");
        folders_.create();
        data_ = JoinPath(root_, "TORVELLA");
        // The first and third articles share lot L26001 in different containers, so one lot is
        // sold in two container types.
        const std::vector<SoldArticle> articles = {
            {"L26001", "BOTTIGLIA 33 CL BIONDA", 0.33, 24},
            {"L26002", "BOTTIGLIA 50 CL ROSSA", 0.5, 24},
            {"L26001", "FUSTO 20 LT BIONDA", 20, 2},
        };
        // The list of written files is kept so that the baseline reads exactly the files the
        // import reads.
        files_ = WriteSalesMonth(data_, 2026, SalesMonth(2026, 3, kDocuments, articles));

        TableRecord rate;
        TableBlank(rate);
        rate.ID = 1;
        // The rate is dated 1 January 2019, well before the imported month of March 2026.
        rate.REALI1[0] = EncodeDate(2019, 1, 1);
        rate.REALI1[1] = 2.99;
        // Padding follows the field assignments so the encoded record is complete.
        TablePad(rate);
        ReplaceFileAtomically(ExciseTablePath(folders_), rate.encode());
        struct NoPrompt : Prompt {
            void message(const std::string&) override {}
            bool askYesNo(const std::string&) override { return false; }
        } prompt;
        // The 2026 opening stock is computed and then written; the prompt answers no to every
        // question.
        WriteOpeningStock(folders_, ComputeOpeningStock(folders_, 2026, "S"), prompt);
        // One conditioned movement per article, dated 1 February 2026, is registered before the
        // March sales are imported.
        for (const SoldArticle& a : articles) {
            MovementRecord c;
            MovementBlank(c);
            c.TIPMOV = "C";
            c.DATMOV = EncodeDate(2026, 2, 1);
            c.NUMDOC = "1";
            c.LMOSTO = a.lot;
            c.INIZIO = ContainerTypeOf(a.description);
            c.LITPRE = a.unitVolume;
            c.FINALE = 100000;
            c.GRAREA = 12.5;
            // For the 0.33 bottle: 100000 × 0.33 = 33000 litres, and 33000 × 12.5 / 100 = 4125 on
            // the next line. For the 20 litre keg the values are 2000000 and 250000.
            c.RESPRE = c.FINALE * c.LITPRE;
            c.LITRII = c.RESPRE * c.GRAREA / 100;
            // The movement goes through the ordered insert into the 2026 conditioned file, so the
            // file stays in the order the import expects.
            MovementInsertOrdered(YearFilePath(folders_, 2026, "CND"), c, prompt);
        }
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~SalesMonthFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const Folders& folders() const { return folders_; }
    const std::string& data() const { return data_; }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string root_;
    Folders folders_;
    std::string data_;
    std::vector<std::string> files_;
};

// The function-local static builds the folder on the first call, outside any timed loop. Both
// benchmarks then share it.
SalesMonthFolder& Month() {
    static SalesMonthFolder month;
    return month;
}

void BM_SalesImportToFirstWindow(benchmark::State& state) {
    SalesMonthFolder& month = Month();
    // The clock is fixed at 1 April 2026, after the imported month.
    FixedClock clock(EncodeDate(2026, 4, 1));
    Session session(month.folders(), clock);
    session.company.TIPOIN = "S";
    FirstWindowOnly dialogs(session);
    // The form is built once and reopened on every iteration.
    SalesImportForm form(session, dialogs);
    for (auto _ : state) {
        // Each iteration walks the import window in order: open it, press a key, fill in the
        // source folder and the date range of March, and confirm.
        form.open();
        form.keyPressed();
        form.type("ECARICA", month.data());
        form.type("MDADA", "01/03/2026");
        form.type("MDAAL", "31/03/2026");
        form.confirm();
        // This builds the result the import window gives when it closes, with the form's own
        // confirmation, and hands it to the step that follows the import. That step opens the
        // conditioning window through the dialogs above.
        WindowResult closed;
        closed.opened = closed.shown = true;
        closed.confirmed = form.confirmed();
        AfterImportWindow(session, dialogs, kSalesImportWindow, closed);
    }
    // The check runs after all iterations: fewer than 2000 collected documents, or no conditioning
    // window, marks the run as failed.
    if (form.collected() < static_cast<std::size_t>(kDocuments) || dialogs.windows == 0) {
        state.SkipWithError("the month was not imported");
    }
    // The counter reports how many documents the last import collected.
    state.counters["sales"] = static_cast<double>(form.collected());
}
BENCHMARK(BM_SalesImportToFirstWindow)->Unit(benchmark::kMillisecond);

// Baseline: the same files read, nothing made of them.
void BM_ReadSalesFiles(benchmark::State& state) {
    SalesMonthFolder& month = Month();
    for (auto _ : state) {
        std::size_t bytes = 0;
        // The byte count is summed only so the reads cannot be optimised away.
        for (const std::string& f : month.files())
            bytes += ReadWholeFile(f)->size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadSalesFiles)->Unit(benchmark::kMillisecond);

}  // namespace
