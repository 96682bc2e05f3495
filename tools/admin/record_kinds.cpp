/*
 * Describes the fixed-size record files the admin tools read field by field. RecordKinds pairs
 * each kind with a label, a record size, its field list and a matcher on the file's uppercased
 * base name, and FindRecordKind returns the first kind whose matcher accepts a name. Year files
 * are named with four digits, a dot and a register or machine extension; ParseYearFileName
 * recognises them and two matchers build on it. IsSecretField marks password and PIN fields by
 * file and field name. Names are compared after ASCII uppercasing of the part after the last '/'.
 */
#include "admin/record_kinds.h"

#include <array>

#include "core/movement_record.h"
#include "core/table_record.h"
#include "shell/company_record.h"

namespace veltrano::admin {
namespace {

using L = MovementRecord::Layout;

// Stored uppercase and compared exactly, so callers must uppercase first, as ParseYearFileName
// does. GMP, GMS and GCN are also the stock extensions.
constexpr std::array<std::string_view, 8> kRegisterExtensions = {"CTT", "CND", "MPR", "PRV",
                                                                 "DER", "GMP", "GMS", "GCN"};
constexpr std::array<std::string_view, 6> kMachineExtensions = {"SND", "RCV", "CTS",
                                                                "CTR", "TCH", "TFR"};

// Linear, case-sensitive search of a small fixed list.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    for (const auto& e : list) {
        if (e == s) return true;
    }
    return false;
}

// False when the suffix is longer than s, which also keeps substr in range.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The movement layout; `amounts` for the conditioned-beer register, where
// DATFLU holds the transfer duty and DATPRE a guarantee or deposit amount.
std::vector<Field> movementFields(bool amounts) {
    // Only DATFLU and DATPRE change type; every other field and every offset is the same in both
    // layouts. Text fields carry their width, while numeric fields give none.
    const FieldType second = amounts ? FieldType::Double : FieldType::Date;
    return {
        {"NUMMOV", FieldType::Integer, L::NUMMOV},
        {"NUMRIF", FieldType::Integer, L::NUMRIF},
        {"NUMAUX", FieldType::Integer, L::NUMAUX},
        {"DATFLU", second, L::DATFLU},
        {"NUMFLU", FieldType::Integer, L::NUMFLU},
        {"TIPRET", FieldType::Text, L::TIPRET, L::wTIPRET},
        {"TIPOPE", FieldType::Text, L::TIPOPE, L::wTIPOPE},
        {"TIPREC", FieldType::Text, L::TIPREC, L::wTIPREC},
        {"CODPAE", FieldType::Text, L::CODPAE, L::wCODPAE},
        {"DATMOV", FieldType::Date, L::DATMOV},
        {"NUMCTT", FieldType::Integer, L::NUMCTT},
        {"TIPMOV", FieldType::Text, L::TIPMOV, L::wTIPMOV},
        {"NUMDOC", FieldType::Text, L::NUMDOC, L::wNUMDOC},
        {"TBIRRA", FieldType::Text, L::TBIRRA, L::wTBIRRA},
        {"DATPRE", second, L::DATPRE},
        {"LITPRE", FieldType::Double, L::LITPRE},
        {"GRAPRE", FieldType::Double, L::GRAPRE},
        {"RESPRE", FieldType::Double, L::RESPRE},
        {"INIZIO", FieldType::Integer, L::INIZIO},
        {"FINALE", FieldType::Integer, L::FINALE},
        {"LITRII", FieldType::Double, L::LITRII},
        {"GRAREA", FieldType::Double, L::GRAREA},
        {"LMOSTO", FieldType::Text, L::LMOSTO, L::wLMOSTO},
        {"ANNOTA", FieldType::Text, L::ANNOTA, L::wANNOTA},
        {"KIWATT", FieldType::Double, L::KIWATT},
        {"MECUBI", FieldType::Double, L::MECUBI},
        {"KILOGR", FieldType::Double, L::KILOGR},
        {"ELITRI", FieldType::Double, L::ELITRI},
    };
}

std::vector<Field> tableFields() {
    using T = TableRecord;
    // Fields are grouped by array, not by slot: ID, then every STR1 slot, every STR2 slot and so
    // on, 1 + 6 × kSlots fields in all. The "NAME[k]" form is what IsSecretField matches, as in
    // STR1[4].
    std::vector<Field> f;
    f.push_back({"ID", FieldType::Integer, T::OffsetID});
    const auto slot = [](const char* name, std::size_t k) {
        return std::string(name) + "[" + std::to_string(k) + "]";
    };
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("STR1", k), FieldType::Text, T::OffsetSTR1(k), T::kTextWidth});
    }
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("STR2", k), FieldType::Text, T::OffsetSTR2(k), T::kTextWidth});
    }
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("INTERI", k), FieldType::Integer, T::OffsetINTERI(k)});
    }
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("REALI1", k), FieldType::Double, T::OffsetREALI1(k)});
    }
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("REALI2", k), FieldType::Double, T::OffsetREALI2(k)});
    }
    for (std::size_t k = 0; k < T::kSlots; ++k) {
        f.push_back({slot("REALI3", k), FieldType::Double, T::OffsetREALI3(k)});
    }
    return f;
}

std::vector<Field> companyFields() {
    using C = CompanyRecord::Layout;
    // Every field except the leading integer is text, with its width taken from the layout.
    const auto text = [](const char* name, std::size_t off, std::size_t width) {
        return Field{name, FieldType::Text, off, width};
    };
    return {
        {"leading", FieldType::Integer, C::leading},
        text("CACCI1", C::CACCI1, C::wCACCI1),
        text("reserved23", C::reserved23, C::wreserved23),
        text("DENOM1", C::DENOM1, C::wDENOM1),
        text("DENOM2", C::DENOM2, C::wDENOM2),
        text("PARIVA", C::PARIVA, C::wPARIVA),
        text("CODFIS", C::CODFIS, C::wCODFIS),
        text("INDIR1", C::INDIR1, C::wINDIR1),
        text("INDIR2", C::INDIR2, C::wINDIR2),
        text("addressComplement", C::addressComplement, C::waddressComplement),
        text("reserved417", C::reserved417, C::wreserved417),
        text("C_A_P1", C::C_A_P1, C::wC_A_P1),
        text("C_A_P2", C::C_A_P2, C::wC_A_P2),
        text("CITTA1", C::CITTA1, C::wCITTA1),
        text("CITTA2", C::CITTA2, C::wCITTA2),
        text("CODUTE", C::CODUTE, C::wCODUTE),
        text("UFFDO1", C::UFFDO1, C::wUFFDO1),
        text("reserved567", C::reserved567, C::wreserved567),
        text("officeTail", C::officeTail, C::wofficeTail),
        text("DENOM2tail", C::DENOM2tail, C::wDENOM2tail),
        text("CAUESO", C::CAUESO, C::wCAUESO),
        text("TIPOIN", C::TIPOIN, C::wTIPOIN),
    };
}

bool isCompanyFile(std::string_view name) {
    return name == "UTENTE.001";
}

bool isConditionedYearFile(std::string_view name) {
    // "2023.cnd" matches after uppercasing, while "2023.CTT" is left to the next matcher.
    const auto y = ParseYearFileName(name);
    return y && y->extension == "CND";
}

bool isOtherMovementYearFile(std::string_view name) {
    // Covers every other year file, register or machine, all read with the date layout.
    const auto y = ParseYearFileName(name);
    return y && y->extension != "CND" &&
           (IsRegisterExtension(y->extension) || IsMachineExtension(y->extension));
}

bool isTableFile(std::string_view name) {
    // A bare ".TAB" has four characters and is refused, while "A.TAB" matches.
    if (name.size() <= 4) return false;  // an extension alone is no name
    if (endsWith(name, ".TAB") || endsWith(name, ".STR") || endsWith(name, ".CFG") ||
        endsWith(name, ".RCT")) {
        return true;
    }
    // Account files such as ACCOUNT.DAT and ACCOUNT_PEC.DAT; other .DAT names match no kind.
    return name.starts_with("ACCOUNT") && endsWith(name, ".DAT");
}

}  // namespace

const std::vector<RecordKind>& RecordKinds() {
    // Built once on the first call. The four matchers accept disjoint sets of names, so their
    // order decides nothing, and a name none accepts has no kind.
    static const std::vector<RecordKind> kinds = {
        {"registro dei movimenti", MovementRecord::kSize, movementFields(true),
         isConditionedYearFile},
        {"registro dei movimenti", MovementRecord::kSize, movementFields(false),
         isOtherMovementYearFile},
        {"tabella", TableRecord::kSize, tableFields(), isTableFile},
        {"dati della ditta", CompanyRecord::kSize, companyFields(), isCompanyFile},
    };
    return kinds;
}

bool IsSecretField(std::string_view fileName, std::string_view fieldName) {
    struct Secret {
        std::string_view file;
        std::string_view field;
    };
    static constexpr Secret kSecrets[] = {
        {"UTENTE.001", "CITTA2"},        // the customs service's password
        {"APPL.CFG", "STR1[4]"},         // the signing card's PIN
        {"ACCOUNT_PEC.DAT", "STR1[2]"},  // the PEC mailbox's password
        {"ACCOUNT.DAT", "STR1[3]"},      // the labeller mailbox's password
    };
    // The file is matched by its uppercased base name and the field name exactly. So
    // "dati/utente.001" with "CITTA2" is secret, but with "citta2" it is not.
    const std::string upper = ToUpperAscii(BaseName(fileName));
    for (const Secret& s : kSecrets) {
        if (upper == s.file && fieldName == s.field) return true;
    }
    return false;
}

const RecordKind* FindRecordKind(std::string_view fileName) {
    // nullptr when no kind accepts the name.
    const std::string upper = ToUpperAscii(BaseName(fileName));
    for (const auto& k : RecordKinds()) {
        if (k.matches(upper)) return &k;
    }
    return nullptr;
}

std::optional<YearFileName> ParseYearFileName(std::string_view fileName) {
    const std::string name = ToUpperAscii(BaseName(fileName));
    // Needs exactly eight characters with the dot fifth: "2024.cnd" gives year 2024 and extension
    // "CND", while "24.CND" and "2024.TAB" give nullopt.
    if (name.size() != 8 || name[4] != '.') return std::nullopt;
    int year = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (name[k] < '0' || name[k] > '9') return std::nullopt;
        // Digits accumulate left to right, so "0007" gives year 7.
        year = year * 10 + (name[k] - '0');
    }
    std::string ext = name.substr(5);
    if (!IsRegisterExtension(ext) && !IsMachineExtension(ext)) return std::nullopt;
    return YearFileName{year, ext};
}

bool IsRegisterExtension(std::string_view ext) {
    return contains(kRegisterExtensions, ext);
}
bool IsMachineExtension(std::string_view ext) {
    return contains(kMachineExtensions, ext);
}
bool IsStockExtension(std::string_view ext) {
    // Case-sensitive like the two lists above.
    return ext == "GMP" || ext == "GMS" || ext == "GCN";
}

std::string BaseName(std::string_view path) {
    // Only '/' separates folders; a path ending in '/' gives an empty name.
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only a to z change; every other byte, including parts of multibyte characters, is kept
        // as it is.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace veltrano::admin
