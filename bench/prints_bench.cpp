// Each register book of a year of 10,000 movements, per period and per day, to
// a PDF file, beside a baseline that draws the same texts on the same number of
// pages on the same surface without the register logic.
#include <QtWidgets/QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints/conditioned_register.h"
#include "prints/print_job.h"
#include "prints/raw_materials_register.h"
#include "prints/wort_register.h"
#include "registers/demo_wort.h"
#include "registers/year_files.h"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
    double layout = 0, pdf = 0;
    std::size_t texts = 0, pages = 0;
    std::vector<std::vector<std::string>> pageTexts;  // what the register printed, by page
    double total() const { return layout + pdf; }
};

// A year of packaging, sales, returns, e-ADs with their receipt notes,
// deposits, transfers in the warehouse and final waste, spread over the days.
void WriteConditionedYear(const Folders& folders, int year, int count) {
    static const char* const kinds[] = {"C", "S", "S", "R", "E", "e", "G", "I", "K", "Z"};
    Bytes all;
    for (int k = 0; k < count; ++k) {
        MovementRecord r;
        r.NUMMOV = k + 1;
        r.DATMOV = EncodeDate(year, 1, 1) + (k * 365) / count;
        r.TIPMOV = kinds[k % 10];
        r.NUMDOC = r.TIPMOV == "E" || r.TIPMOV == "e" ? "25ITABC" + std::to_string(100000 + k / 10)
                                                      : std::to_string(k);
        r.LMOSTO = "L" + std::to_string(k / 50);
        r.TBIRRA = r.TIPMOV == "G" ? "cauzione di € 500" : "BIONDA DEL GRAPPA";
        r.GRAREA = 12.5;
        r.INIZIO = k % 6;
        r.LITPRE = 0.33;
        r.FINALE = 600;
        r.RESPRE = 198;
        r.LITRII = 24.75;
        r.GRAPRE = 2.99;
        r.KIWATT = r.TIPMOV == "S" ? 74 : r.TIPMOV == "R" ? -74 : 0;
        if (r.TIPMOV == "E") r.DATFLU = 74, r.DATPRE = 7.4, r.ANNOTA = "DE00123456789";
        if (r.TIPMOV == "e") r.DATPRE = -7.4, r.ANNOTA = "DE00123456789";
        if (r.TIPMOV == "G") r.DATPRE = 500;
        if (r.TIPMOV == "Z") r.ELITRI = 12, r.RESPRE = 0, r.LITRII = 1.5;
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(YearFilePath(folders, year, "CND"), all);
}

const char* const kMaterials[] = {"CARAMELLO",       "FRUMENTO",     "LIEVITO US-05",
                                  "LUPPOLO CASCADE", "LUPPOLO SAAZ", "MALTO MONACO",
                                  "MALTO PILS",      "ZUCCHERO"};

// A year of raw-material loads and unloads, about 27 a day, over the materials
// above, with last year's loads for the carried stock.
void WriteRawMaterialYears(const Folders& folders, int count) {
    for (int year : {2024, 2025}) {
        RecordFile file =
            RecordFile::Empty(YearFilePath(folders, year, "MPR"), MovementRecord::kSize);
        const int n = year == 2025 ? count : 8;
        for (int k = 0; k < n; ++k) {
            MovementRecord r;
            MovementBlank(r);
            r.NUMMOV = k + 1;
            r.DATMOV = EncodeDate(year, 1, 1) + (k * 365) / n;
            r.TIPMOV = (year == 2024 || k % 4 == 0) ? "C" : "S";
            r.TBIRRA = kMaterials[k % 8];
            r.LITRII = year == 2024 ? 100000 : 1.5 + k % 40;
            r.LMOSTO = "DDT";
            r.DATPRE = r.DATMOV;
            r.NUMDOC = "FT/" + std::to_string(year) + "/" + std::to_string(k);
            r.ANNOTA = "scarico per la cotta del giorno, lotto " + std::to_string(k);
            MovementPad(r);
            file.append(r.encode());
        }
        file.commit(true);
    }
}

Figures Register(const Folders& folders, const TextMetrics& m, RegisterBook& book, bool perDay,
                 const std::string& pdf) {
    PrintRequest r;
    r.choice = PrintChoice::PlainSheets;
    r.perDay = perDay;
    r.from = EncodeDate(2025, 1, 1);
    r.to = EncodeDate(2025, 12, 31);
    r.firstPage = 1;
    r.office = "ITMIC0 di MILANO";
    CompanyBlock c{"BIRRIFICIO DEL LAGO SRL",
                   "Via Roma 1",
                   "",
                   "22100",
                   "COMO",
                   "01234567890",
                   "IT00COA00001X"};
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    PrintJob job = RunRegisterPrint(folders, book, r, c, m);
    f.layout = Seconds(t0);
    f.texts = job.document.textCount();
    f.pages = job.document.pages.size();
    for (std::size_t p = 0; p < f.pages; ++p) {
        auto& texts = f.pageTexts.emplace_back();
        for (const DrawnItem* t : job.document.texts(p))
            texts.push_back(t->text);
    }
    t0 = std::chrono::steady_clock::now();
    std::string error;
    if (!WriteReportPdf(job.document, pdf, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    f.pdf = Seconds(t0);
    return f;
}

// The same number of texts on the same number of pages, in the row font, with
// no register logic: plain left-aligned cells, a rule per line.
// The same texts on the same number of pages, in the row font, with no
// register logic: plain left-aligned cells fifteen to a line, a rule per line.
Figures Baseline(const TextMetrics& m, const std::vector<std::vector<std::string>>& pageTexts,
                 const std::string& pdf) {
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    RecordingSurface s(m);
    s.setOrientation(Orientation::Landscape);
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(8);
    for (std::size_t p = 0; p < pageTexts.size(); ++p) {
        if (p > 0) s.newPage();
        for (std::size_t k = 0; k < pageTexts[p].size(); ++k) {
            const double y = 40 + static_cast<double>(k / 15) * 9.2;
            s.printAt(30 + static_cast<double>(k % 15) * 52, y, pageTexts[p][k]);
            if (k % 15 == 0) s.line(30, y + 2.3, 812, y + 2.3);
        }
    }
    ReportDocument d = s.takeDocument();
    f.layout = Seconds(t0);
    f.texts = d.textCount();
    f.pages = d.pages.size();
    t0 = std::chrono::steady_clock::now();
    std::string error;
    if (!WriteReportPdf(d, pdf, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    f.pdf = Seconds(t0);
    return f;
}

void Report(const char* name, const Figures& reg, const Figures& base) {
    std::printf(
        "%-36s register %6.3f s (layout %.3f, pdf %.3f)  baseline %6.3f s (layout %.3f, pdf %.3f)"
        "  ratio %.2f  texts %zu/%zu  pages %zu/%zu\n",
        name, reg.total(), reg.layout, reg.pdf, base.total(), base.layout, base.pdf,
        reg.total() / base.total(), reg.texts, base.texts, reg.pages, base.pages);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_prints_bench_" + std::to_string(getpid()));
    const Folders folders = Folders::At((root / "work").string(), (root / "tmp").string());
    folders.create();
    constexpr int kMovements = 10000;
    WriteSyntheticWortYear(YearFilePath(folders, 2025, "CTT"), 2025, kMovements);
    QtTextMetrics metrics;
    // Warm the font caches so neither side pays for the first load.
    Baseline(metrics, {std::vector<std::string>(100, "0123456789")}, (root / "warm.pdf").string());

    // Each book by the way it is printed: the raw-materials register per day
    // has a section a material, per period all materials together.
    struct Book {
        const char* name;
        std::function<std::unique_ptr<RegisterBook>(bool perDay)> make;
    };
    WriteConditionedYear(folders, 2025, kMovements);
    WriteRawMaterialYears(folders, kMovements);
    const std::vector<Book> books = {
        {"wort", [](bool) { return std::make_unique<WortRegisterBook>(); }},
        {"conditioned",
         [](bool) {
             return std::make_unique<ConditionedRegisterBook>(ConditionedLayout::Standard, "S");
         }},
        {"conditioned with deposits",
         [](bool) {
             return std::make_unique<ConditionedRegisterBook>(ConditionedLayout::WithDeposits, "S");
         }},
        {"raw materials",
         [](bool perDay) {
             return std::make_unique<RawMaterialsRegisterBook>(
                 perDay, std::vector<std::string>(std::begin(kMaterials), std::end(kMaterials)));
         }},
    };
    for (const Book& b : books) {
        for (bool perDay : {false, true}) {
            const auto book = b.make(perDay);
            const Figures reg = Register(folders, metrics, *book, perDay,
                                         (root / (perDay ? "day.pdf" : "period.pdf")).string());
            const Figures base = Baseline(metrics, reg.pageTexts, (root / "base.pdf").string());
            Report((std::string(b.name) + (perDay ? " per day" : " per period")).c_str(), reg,
                   base);
        }
    }
    fs::remove_all(root);
    return 0;
}
