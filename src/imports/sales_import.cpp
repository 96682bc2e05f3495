/*
 * Turns the beer lines of the sales program's documents in a period into sale movements, stores
 * them as a scratch list, and later shows them to the user one sale at a time. CollectSales looks
 * up the year, type and file names in any letter case. It reads each register and line file under
 * a size cap and converts each beer line with SaleOfLine, gathering refusals as readable messages.
 * WriteSalesList stores the sales as fixed-size movement records. RunImportedSales runs through
 * AfterImportWindow once the import window is confirmed: it reads the records back and, before
 * each conditioning window, sets the shared current movement, blanking it at the end.
 */
#include "imports/sales_import.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/movement.h"
#include "shell/input_rules.h"

namespace veltrano {
namespace {

// Larger files are not the sales program's: reading them would only fill memory.
constexpr std::uintmax_t kLargestFile = 64u << 20;

// Only a to z change, so every other byte, including UTF-8 sequences, compares as it is; this
// makes names match in any case.
std::string AsciiUpper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Control characters inside a text read from another program's file become
// blanks: nothing typed in a window could hold them.
std::string Printable(std::string s) {
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    // Bytes from 0x80 upward are kept, so multibyte UTF-8 characters survive; trimming comes after
    // the blanking.
    return TrimText(s);
}

// The sales program's files come from a system where letter case does not
// matter in names: a name is looked up as written first, then in any case.
class FolderNames {
public:
    explicit FolderNames(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

    // An existing exact name wins without listing the folder.
    std::string path(const std::string& name) {
        const std::string exact = JoinPath(folder_, name);
        std::error_code ec;
        if (std::filesystem::exists(exact, ec)) return exact;
        // The folder is listed only on the first name not found as written, and the map is reused
        // for every later lookup of this instance.
        if (!names_) {
            names_.emplace();
            // A listing error ends the loop quietly, keeping whatever names were already read.
            for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
                 it.increment(ec)) {
                const std::string n = it->path().filename().string();
                // Keys are upper-cased names; when two entries differ only in case, emplace keeps
                // the first one listed.
                names_->emplace(AsciiUpper(n), n);
            }
        }
        const auto found = names_->find(AsciiUpper(name));
        // With no match the exact path is answered, which the caller then treats as a missing
        // file.
        return found == names_->end() ? exact : JoinPath(folder_, found->second);
    }

private:
    std::string folder_;
    std::optional<std::map<std::string, std::string>> names_;
};

// The file's bytes, or nothing when it cannot be read (missing, a folder, no
// permission, too large): the sales program's files are skipped then.
std::optional<Bytes> ReadForeignFile(const std::string& path, std::vector<std::string>& skipped) {
    std::error_code ec;
    // Missing paths and folders are refused silently; only an oversized file leaves a message in
    // skipped.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    if (size > kLargestFile) {
        skipped.push_back("file " + path + " troppo grande: non letto");
        return std::nullopt;
    }
    try {
        // A read that throws is also refused without a message.
        return ReadWholeFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string DocumentName(const SalesDocument& doc, const std::string& type) {
    // Receipts (number 0) are named SCONTRINO; other documents are named by number and type, for
    // example 12\DDT.
    return doc.number == 0 ? std::string("SCONTRINO") : std::to_string(doc.number) + "\\" + type;
}

}  // namespace

int ContainerTypeOf(std::string_view description) {
    const std::string upper = ToUpperText(std::string(description));
    int type = 0;
    // Each match overwrites type, so the last test that matches wins: "FUSTO IN LATTINA" gives 2.
    if (upper.find("BOTTIG") != std::string::npos) type = 0;
    if (upper.find("LATTIN") != std::string::npos) type = 1;
    if (upper.find("FUST") != std::string::npos) type = 2;
    return type;
}

std::optional<MovementRecord> SaleOfLine(const SalesDocument& doc, const std::string& type,
                                         const SalesLine& line, std::string& problem) {
    // Control characters are blanked and the lot is upper-cased, so "l24002" and "L24002" name the
    // same lot.
    const std::string lot = ToUpperText(Printable(line.lot));
    // Every refusal starts with this document, day and lot prefix.
    const std::string where = "documento " + DocumentName(doc, type) + " del " +
                              FormatDate(std::floor(doc.date)) + ", lotto " + lot + ": ";
    double containers = line.quantity;
    if (!std::isfinite(containers)) {
        problem = where + "quantità non valida";
        return std::nullopt;
    }
    // Only magnitudes below 4e9 are rounded; anything larger is already outside the int32 range
    // checked next.
    if (std::fabs(containers) < 4e9) RoundTo(containers, 0);
    // For example, 3e9 containers are refused here, which keeps the cast to int32 below defined.
    if (containers > std::numeric_limits<std::int32_t>::max() ||
        containers < std::numeric_limits<std::int32_t>::min()) {
        problem = where + "quantità fuori misura";
        return std::nullopt;
    }
    // The unit volume must be finite and at most 1e9 litres in magnitude.
    if (!std::isfinite(line.unitVolume) || std::fabs(line.unitVolume) > 1e9) {
        problem = where + "volume unitario non valido";
        return std::nullopt;
    }
    MovementRecord sale;
    MovementBlank(sale);
    sale.TIPMOV = "S";
    // The movement carries the document's day, with its time of day dropped.
    sale.DATMOV = std::floor(doc.date);
    sale.NUMDOC = DocumentName(doc, type);
    sale.FINALE = static_cast<std::int32_t>(containers);
    sale.LITPRE = line.unitVolume;
    // The lot is cut to the width of the LMOSTO field.
    sale.LMOSTO = Utf8Left(lot, MovementRecord::Layout::wLMOSTO);
    sale.INIZIO = ContainerTypeOf(line.description);
    return sale;
}

CollectedSales CollectSales(const std::string& dataFolder, double from, double to) {
    CollectedSales out;
    // Only the folder of the first day's year: the period lies within one year.
    FolderNames years(dataFolder);
    // The year folder is named by YearOf(from), and each level's name is looked up in any letter
    // case.
    FolderNames types(years.path(std::to_string(YearOf(from))));
    for (const char* type : kSalesDocumentTypes) {
        FolderNames folder(types.path(type));
        // A missing or unreadable register skips the whole document type.
        const auto registry = ReadForeignFile(folder.path("REGISTRO.DAT"), out.skipped);
        if (!registry) continue;
        for (const SalesDocument& doc : ReadSalesRegister(ByteSpan{*registry})) {
            // A document belongs to its day, whatever the time it was written.
            if (!std::isfinite(doc.date)) continue;
            const double day = std::floor(doc.date);
            // Both bounds are inclusive: a document written at 17:00 on the last day still counts,
            // because its floored day equals to.
            if (day < from || day > to) continue;
            const auto lines =
                ReadForeignFile(folder.path(std::to_string(doc.identifier) + ".DTT"), out.skipped);
            // A missing or unreadable line file drops that document without a message unless the
            // file was too large.
            if (!lines) continue;
            for (const SalesLine& line : ReadSalesLines(ByteSpan{*lines})) {
                // Deposits, transport and every kind other than beer are passed over with no
                // message.
                if (line.kind != kBeerLineKind) continue;
                std::string problem;
                if (auto sale = SaleOfLine(doc, type, line, problem)) {
                    out.sales.push_back(std::move(*sale));
                } else {
                    out.skipped.push_back(std::move(problem));
                }
            }
        }
    }
    return out;
}

std::string SalesListPath(const Folders& folders) {
    return JoinPath(folders.temp, "MOVIMENTI.DAT");
}

// Taken by value because MovementPad changes each record before it is encoded.
void WriteSalesList(const std::string& path, std::vector<MovementRecord> sales) {
    // One buffer of count times record size, with each record encoded into its own slice. An empty
    // list writes an empty file, replacing the previous list.
    Bytes all(sales.size() * MovementRecord::kSize);
    for (std::size_t k = 0; k < sales.size(); ++k) {
        MovementPad(sales[k]);
        sales[k].encodeInto(
            MutableByteSpan{all}.subspan(k * MovementRecord::kSize, MovementRecord::kSize));
    }
    ReplaceFileAtomically(path, ByteSpan{all});
}

int RunImportedSales(Session& session, UserDialogs& dialogs) {
    const RecordFile list =
        RecordFile::OpenIfPresent(SalesListPath(session.folders), MovementRecord::kSize);
    int saved = 0;
    for (std::size_t k = 0; k < list.count(); ++k) {
        MovementRecord sale = MovementRecord::decode(list.record(k));
        // Every sale is shown with NUMMOV -100 and GRAREA 8, overriding whatever the stored record
        // held.
        sale.NUMMOV = -100;
        sale.GRAREA = 8;
        // The window takes its pre-filled values from the shared current movement, so it must be
        // set before the window opens.
        CurrentMovement() = sale;
        const std::string kind = TrimText(sale.TIPMOV);
        // The mode comes from the movement kind: C gives 1, R gives 3, E gives 4 and anything else
        // 2. Sales made by SaleOfLine are S, so they open in mode 2.
        const std::string mode = kind == "C" ? "1" : kind == "R" ? "3" : kind == "E" ? "4" : "2";
        session.mode = mode;
        session.tag = 0;
        const WindowResult shown = dialogs.open("TFCONDIZIONAMENTO", mode);
        // If the window cannot be opened, the walk stops without asking.
        if (!shown.opened) break;
        // A confirmation or a positive id counts as saved. Otherwise the user is asked: yes stops
        // the import, no moves on to the next sale.
        if (shown.confirmed || shown.id > 0) {
            ++saved;
            continue;
        }
        if (dialogs.askYesNo(kAskStopImport)) break;
    }
    // What comes next opens its windows with no movement pre-filled.
    MovementBlank(CurrentMovement());
    return saved;
}

void AfterImportWindow(Session& session, UserDialogs& dialogs, const std::string& window,
                       const WindowResult& result) {
    // Only a confirmed import window goes on; a cancelled one leaves the scratch list unshown.
    if (window == kSalesImportWindow && result.confirmed) RunImportedSales(session, dialogs);
}

}  // namespace veltrano
