/*
 * Runs four enquiries over the conditioned-products register files ("CND") and, for lot balances,
 * the wort files ("CTT"): a movement search, per-lot balances at a date, packaged stock counts at
 * a date, and a search of guarantee movements. Each builds an EnquiryTable whose rows are
 * deferred: what a record yields is kept in a store held by a shared_ptr, and a maker lambda turns
 * it into cells only when a row is shown or written. Lot balances, packaged stock and the
 * guarantee search reuse per-workstation states of past years (PastYearStates) saved as bytes,
 * accepted only when their latest day does not pass the requested date. The Check*Caches functions
 * rebuild those states from the files for comparison. AddConditionedEnquiries registers the four
 * windows, turning typed fields into requests and drawing the same tables as previews.
 */
#include "enquiries/conditioned_enquiries.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/past_years_check.h"
#include "core/values.h"
#include "enquiries/enquiry_print.h"
#include "enquiries/kept_records.h"
#include "enquiries/lot_lines.h"
#include "registers/year_files.h"

namespace veltrano {

namespace {

// Conditioned records dated up to a day are counted with this margin, as the
// registers do: DATMOV is a whole day stored as a Double.
constexpr double kDayMargin = 0.1;
// No register year before this one is ever scanned; the past-year states of lot balances and
// packaged stock start here too.
constexpr int kFirstRegisterYear = 2019;
// Guarantee movements are read from one year earlier than the other register enquiries.
constexpr int kFirstGuaranteeYear = 2018;

using L = MovementRecord::Layout;

// The conditioned records of a year, read in place.
template <class Fn>
void EachConditioned(const Folders& folders, int year, Fn&& fn) {
    // Every record of the year's "CND" file is passed to fn as a MovementView.
    ScanYearRecordsForPrint(folders, year, "CND", fn);
}

// A filter typed in a window (already trimmed) against a text field: an empty
// filter takes every record.
bool Matches(const std::string& filter, const MovementView& m, std::size_t offset,
             std::size_t width) {
    // A non-empty filter must agree, by textIs, with the stored field of `width` bytes at
    // `offset`.
    return filter.empty() || m.textIs(offset, width, filter);
}

// 'G' and 'e' are guarantee-only movements that the register enquiries and lot sums skip. 'E' is
// not among them: it counts as an unload in the register and also as a guarantee movement.
bool IsDeposit(char kind) {
    return kind == 'G' || kind == 'e';
}

std::string ContainerName(int type) {
    // Types 0 to 5 index kEnquiryContainerTypes; any other value, such as a wrong stored INIZIO,
    // gives an empty cell rather than reading past the array.
    if (type >= 0 && type <= 5) return kEnquiryContainerTypes[type];
    return std::string();
}

bool KindWanted(char kind, int kinds) {
    switch (kinds) {
        case 1:
            return kind == 'C';
        case 2:
            return kind == 'Z';
        case 3:
            return kind == 'I' || kind == 'K';
        case 4:
            return kind == 'E' || kind == 'R' || kind == 'S';
        default:
            return true;
    }
}

std::string Num(double v) {
    // CsvNumber with its default decimals; the places given elsewhere (duty with 2) are explicit.
    return CsvNumber(v);
}

}  // namespace

// Reads every year from the year of `from` to that of `to`, so a period across a year end opens
// both files. Each record passes the date, lot, beer, container, Plato, unit-volume and kind
// filters in turn. Totals are summed as records are read, while the row cells are made later from
// the kept figures.
EnquiryTable SearchConditionedRegister(const Folders& folders, const ConditionedSearchRequest& r) {
    EnquiryTable t;
    t.title = "Ricerche nel registro di carico e scarico condizionamenti dal " +
              FormatDate(r.from) + " al " + FormatDate(r.to);
    t.columns = {"Data mov.", "n.mov.",  "Tipo",    "Lotto",     "Ricetta Birra",
                 "Gr,Pl.",    "T.Cont.", "N.Cont.", "Vol.Unit.", "Lt arr.",
                 "Ettogradi", "Scarto",  "Accisa",  "Note"};
    // What a found movement shows: its figures as stored, signed when shown.
    struct Found {
        // amount is RESPRE for a load or unload and ELITRI for a waste ('Z'); the maker and the
        // totals both rely on that choice.
        double date, plato, unitVolume, amount, hlg, duty;  // amount: ELITRI for a waste
        // containers holds FINALE and type holds INIZIO as stored, also for a waste, whose cells
        // show neither.
        std::int32_t containers, type;
        char kind;
        KeptRows<Found>::Text document, lot, beer, note;
    };
    // Shared with the maker lambda so the kept figures outlive this call for as long as the
    // table's rows do.
    const auto kept = std::make_shared<KeptRows<Found>>();
    const auto rows = t.rows.addMaker([kept](std::size_t index, EnquiryRows::Row& cells) {
        const KeptRows<Found>& k = *kept;
        const Found& f = k[index];
        const bool waste = f.kind == 'Z';
        const bool unload = f.kind == 'E' || f.kind == 'I' || f.kind == 'S';
        const double sign = unload ? -1 : 1;
        std::string note;
        // The kind prefixes the stored note; a waste row reads "SCARTO " plus the note.
        if (f.kind == 'I' || f.kind == 'K') note = "travaso ";
        if (f.kind == 'R') note = "RESO ";
        if (waste) note = "SCARTO ";
        note += k.text(f.note);
        // Fourteen cells, in the order of t.columns. A waste row shows "Sfuso", zero containers,
        // volume, litres and degrees, and its ELITRI only in the Scarto cell.
        cells = MakeRow(FormatDate(f.date), k.text(f.document), unload ? "S" : "C", k.text(f.lot),
                        k.text(f.beer), Num(f.plato),
                        waste ? std::string("Sfuso") : ContainerName(f.type),
                        std::to_string(waste ? 0 : (unload ? -1LL : 1LL) * f.containers),
                        Num(waste ? 0 : f.unitVolume), Num(waste ? 0 : sign * f.amount),
                        Num(waste ? 0 : sign * f.hlg), Num(waste ? f.amount : 0),
                        CsvNumber(f.duty, 2), std::move(note));
    });
    // Running totals for the footer, signed as the rows are: unloads subtract, waste is kept apart
    // from the litres.
    double litres = 0, hlg = 0, waste = 0, duty = 0;
    long long containers = 0;
    // The filters are trimmed once here, not for every record.
    const std::string lotFilter = TrimText(r.lot), beerFilter = TrimText(r.beerType);
    for (int year = YearOf(r.from); year <= YearOf(r.to); ++year) {
        EachConditioned(folders, year, [&](const MovementView& m) {
            const char kind = m.kind();
            if (IsDeposit(kind)) return;
            const double date = m.date();
            // The day margin admits a record stored slightly after the day's whole number: with to
            // = d, a record at d + 0.05 is counted and one at d + 0.2 is not.
            if (date < r.from - kDayMargin || date > r.to + kDayMargin) return;
            if (!Matches(lotFilter, m, L::LMOSTO, L::wLMOSTO) ||
                !Matches(beerFilter, m, L::TBIRRA, L::wTBIRRA))
                return;
            // The trailing underscore keeps this flag apart from the `waste` total summed above.
            const bool waste_ = kind == 'Z';
            const std::int32_t inizio = m.integer(L::INIZIO);
            // A waste is matched by the container filter only as kLooseContainer (the "Sfuso"
            // choice), whatever its INIZIO holds.
            const int type = waste_ ? kLooseContainer : inizio;
            if (r.containerType != kAnyContainer && r.containerType != type) return;
            const double plato = m.number(L::GRAREA), unitVolume = m.number(L::LITPRE);
            // 0 means any Plato; otherwise the record must lie within 0.001, so a filter of 12.5
            // takes 12.5004 but not 12.501.
            if (r.plato != 0 && std::fabs(plato - r.plato) >= 0.001) return;
            if (r.unitVolume != 0 && std::fabs(unitVolume - r.unitVolume) >= 0.001) return;
            // The kind test comes after the others, which are all cheap reads of the same record.
            if (!KindWanted(kind, r.kinds)) return;

            const bool unload = kind == 'E' || kind == 'I' || kind == 'S';
            const double sign = unload ? -1 : 1;
            // Which field is read depends on the kind, as the Found comment records.
            const double amount = m.number(waste_ ? L::ELITRI : L::RESPRE);
            const double rowHlg = m.number(L::LITRII);
            const std::int32_t finale = m.integer(L::FINALE);
            litres += waste_ ? 0 : sign * amount;
            hlg += waste_ ? 0 : sign * rowHlg;
            // Containers are summed as long long so that many 32-bit FINALE values cannot overflow
            // the total.
            containers += waste_ ? 0 : (unload ? -1LL : 1LL) * finale;
            waste += waste_ ? amount : 0;
            // Duty (the KIWATT field) is summed for every kind that passed the filters, waste
            // included, and is not signed.
            const double dutyOf = m.number(L::KIWATT);
            duty += dutyOf;

            // The aggregate follows Found's field order: FINALE goes into containers and INIZIO
            // into type. The four texts are copied from the record, which lives only during the
            // scan.
            const std::size_t index = kept->keep(
                {date, plato, unitVolume, amount, rowHlg, dutyOf, finale, inizio, kind,
                 kept->keepText(m, L::NUMDOC, L::wNUMDOC), kept->keepText(m, L::LMOSTO, L::wLMOSTO),
                 kept->keepText(m, L::TBIRRA, L::wTBIRRA),
                 kept->keepText(m, L::ANNOTA, L::wANNOTA)});
            // The row is only registered here; its cells are made by the maker from the kept
            // index.
            t.rows.defer(rows, index);
        });
    }
    // Litres, degrees and waste are rounded to 5 places before printing; the duty is printed with
    // 2.
    t.footer = {"Totali: litri " + Num(Rounded(litres, 5)) + "  ettogradi " + Num(Rounded(hlg, 5)) +
                "  contenitori " + std::to_string(containers) + "  scarto " +
                Num(Rounded(waste, 5)) + "  accisa " + CsvNumber(duty, 2)};
    return t;
}

namespace {

// The name under which PastYearStates keeps this computation's states, also returned by
// ConditionedLotBalancesComputation.
constexpr const char* kLotBalancesComputation = "conditioned-lot-balances";
constexpr const char* kGuaranteeComputation = "guarantee-available";

// Every lot's sums over past years, by its stored lot and beer type, and the
// latest day of a movement read: a state that left out a movement after a date
// serves no enquiry at that date.
struct PastLotSums {
    // Maps each stored lot and beer type pair to its LotLine of summed figures.
    LotLineIndex index;
    // Starts at minus infinity so a state without movements passes any `latest <= limit` test.
    double latest = -std::numeric_limits<double>::infinity();

    // The conditioned file of `year`, then its wort file, up to `limit`.
    void addYear(const Folders& folders, int year, double limit) {
        EachConditioned(folders, year, [&](const MovementView& m) {
            if (IsDeposit(m.kind())) return;
            const double date = m.date();
            latest = LaterDay(latest, date);
            if (date > limit) return;
            // find with true creates the line when the pair is new.
            index.lines()[index.find(m, true)].addConditioned(m);
        });
        ScanYearRecordsForPrint(folders, year, "CTT", [&](const MovementView& m) {
            // Only kind 'C' of the wort file is summed.
            if (m.kind() != 'C') return;
            const double date = m.date();
            latest = LaterDay(latest, date);
            if (date > limit) return;
            index.lines()[index.find(m, true)].addWort(m);
        });
    }

    // Layout: the latest day as f64, then the index's own state as one byte block; load reads the
    // same order.
    Bytes save() const {
        StateWriter w;
        w.f64(latest);
        w.bytes(ByteSpan{index.save()});
        return w.take();
    }

    // latest is set only after the whole state read and the index accepted its block. Callers load
    // into a fresh object and discard it on false.
    bool load(ByteSpan state) {
        StateReader r(state);
        const double read = r.f64();
        const ByteSpan lines = r.bytes();
        if (r.failed() || !r.atEnd() || !index.load(lines)) return false;
        latest = read;
        return true;
    }
};

}  // namespace

// Sums each lot's wort, conditioned, waste, sold and duty figures up to the date (with the day
// margin). Past years come from a kept state or a fresh scan; the date's own year is read with the
// filters. The two are then merged by lot and beer type.
EnquiryTable ConditionedLotBalances(const Folders& folders, const LotBalanceRequest& r) {
    const std::string lotFilter = TrimText(r.lot), beerFilter = TrimText(r.beerType);
    const double limit = r.date + kDayMargin;
    const int last = YearOf(r.date);
    // The past years first, every lot: what they add to a lot depends on nothing
    // but the date, and is kept per workstation up to the last year end. A line
    // matches a past movement by its stored lot and beer type, so the filters
    // that made the line hold for the movement too.
    PastLotSums past;
    // With the date in the first register year or earlier there are no past years, and past stays
    // empty.
    if (last > kFirstRegisterYear) {
        PastYearStates pastYears(folders, kLotBalancesComputation, {"CND", "CTT"},
                                 kFirstRegisterYear, last);
        int from = kFirstRegisterYear;
        // The newest kept year before the date's year is used only when nothing it read falls
        // after the limit; otherwise every past year is read again from the first one.
        if (const PastYearEntry* e = pastYears.latest(last - 1)) {
            PastLotSums loaded;
            if (loaded.load(e->state) && loaded.latest <= limit) {
                past = std::move(loaded);
                from = e->year + 1;
            }
        }
        for (int year = from; year < last; ++year) {
            // past.latest is cumulative, so once any year holds a movement after the limit, that
            // year and every later one is not kept.
            past.addYear(folders, year, limit);
            if (past.latest <= limit && pastYears.wants(year)) pastYears.keep(year, past.save());
        }
        // Writes back whatever keep() recorded in the loop.
        pastYears.save();
    }
    // Lines are created only while the date's conditioned file is read, and the
    // wort of that year must find them.
    LotLineIndex index;
    // Only this year's reading applies the lot and beer filters; the past sums carry no filter,
    // and the merge below selects them by key.
    if (last >= kFirstRegisterYear) {
        EachConditioned(folders, last, [&](const MovementView& m) {
            const char kind = m.kind();
            if (IsDeposit(kind) || m.date() > limit) return;
            if (!Matches(lotFilter, m, L::LMOSTO, L::wLMOSTO) ||
                !Matches(beerFilter, m, L::TBIRRA, L::wTBIRRA))
                return;
            index.lines()[index.find(m, true)].addConditioned(m);
        });
        ScanYearRecordsForPrint(folders, last, "CTT", [&](const MovementView& m) {
            if (m.kind() != 'C' || m.date() > limit) return;
            const std::size_t at = index.find(m, false);
            // find with false: wort of a lot that has no line from this year's conditioned file is
            // not summed here.
            if (at != LotLineIndex::npos) index.lines()[at].addWort(m);
        });
    }
    // Past sums are added only to lines made from the date's year, so a lot with no conditioned
    // movement in that year up to the date gets no row.
    for (std::size_t k = 0; k < index.lines().size(); ++k) {
        const std::size_t at = past.index.find(index.lotKey(k), index.typeKey(k));
        if (at != LotLineIndex::npos) index.lines()[k].add(past.index.lines()[at]);
    }
    EnquiryTable t;
    t.title = "Riepilogo dei condizionamenti alla data " + FormatDate(r.date);
    t.columns = {"Lotto",
                 "Ricetta",
                 "Lt mosto",
                 "Hlg mosto",
                 "Lt condiz",
                 "Hlg condiz",
                 "resa",
                 "Lt scarto",
                 "Hlg scarto",
                 "Lt Riman. mosto",
                 "Hlg Riman. mosto",
                 "Lt vendite",
                 "Hlg vendite",
                 "Lt giacenza",
                 "Hlg giacenza",
                 "ACCISA"};
    // Each lot's figures kept as summed; their cells made when shown or written.
    const auto kept = std::make_shared<std::vector<LotLine>>(std::move(index.lines()));
    const auto rows = t.rows.addMaker([kept](std::size_t at, EnquiryRows::Row& cells) {
        const LotLine& l = (*kept)[at];
        const std::string yield =
            l.wortH == 0 ? std::string("*") : CsvNumber(l.condH / l.wortH * 100, 2);
        cells = MakeRow(
            l.lot, l.beer, Num(Rounded(l.wortL, 5)), Num(Rounded(l.wortH, 5)),
            Num(Rounded(l.condL, 5)), Num(Rounded(l.condH, 5)), yield, Num(Rounded(l.wasteL, 5)),
            Num(Rounded(l.wasteH, 5)), Num(Rounded(l.wortLeftL(), 5)),
            Num(Rounded(l.wortLeftH(), 5)), Num(Rounded(l.soldL, 5)), Num(Rounded(l.soldH, 5)),
            Num(Rounded(l.packagedL(), 5)), Num(Rounded(l.packagedH(), 5)), CsvNumber(l.duty, 2));
    });
    double duty = 0;
    for (std::size_t at = 0; at < kept->size(); ++at) {
        LotLine& l = (*kept)[at];
        // A lot whose wort is all used: what is left of its degrees went to waste.
        if (l.wortLeftL() <= 0.000009) l.wasteH = l.wortH - l.condH;
        t.rows.defer(rows, at);
        // The footer duty is the sum of every line's duty; no line is left out of the table.
        duty += l.duty;
    }
    t.footer = {"Accisa dovuta: " + CsvNumber(duty, 2)};
    return t;
}

namespace {

// The PastYearStates key for the packaged stock counts, also returned by PackagedStockComputation.
constexpr const char* kPackagedStockComputation = "packaged-stock";

// The containers of each lot, container type, Plato (within 0.06) and unit
// volume counted over the conditioned files, groups in order of creation.
class PackagedCount {
public:
    // Marks the end of a chain and a chain without groups.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Group {
        // Offsets and lengths into names_, where each group's lot and beer texts lie one after the
        // other.
        std::uint32_t lot, lotSize, beer, beerSize;  // in names, as stored
        int type = 0;
        double plato = 0, volume = 0;
        long long loaded = 0, returned = 0, unloaded = 0;
        // Groups of the same lot and type form a singly linked list through this index into
        // groups_, in order of creation.
        std::size_t next;  // the lot and type's next group, or kNone
    };

    // raw_ is built for keys of kLotField + kType bytes, the key groupsOf builds.
    PackagedCount() : raw_(kLotField + kType, kLotField + kType) {}

    // The movement joins the first group of its lot and type, in order of creation, whose Plato is
    // within 0.06 and whose unit volume is the same. With groups at 12.00 and 12.10, 12.05 joins
    // 12.00 and 12.07 joins 12.10.
    void add(const MovementView& m, bool load, bool back) {
        const double plato = m.number(L::GRAREA), volume = m.number(L::LITPRE);
        Chain& chain = groupsOf(m);
        Group* g = nullptr;
        for (std::size_t at = chain.first; at != kNone; at = groups_[at].next) {
            Group& c = groups_[at];
            if (std::fabs(c.plato - plato) < 0.06 && std::fabs(c.volume - volume) < 0.000001) {
                g = &c;
                break;
            }
        }
        // A new group takes the lot and beer texts of the movement that opens it; later movements
        // of the same lot and type join it whatever their beer text.
        if (g == nullptr) {
            const std::string_view lot = m.stored(L::LMOSTO, L::wLMOSTO);
            const std::string_view beer = m.stored(L::TBIRRA, L::wTBIRRA);
            g = &append(lot, beer, m.integer(L::INIZIO), plato, volume, chain);
        }
        (load ? g->loaded : back ? g->returned : g->unloaded) += m.integer(L::FINALE);
        // Only movements added raise latest_; CountPackaged reports the ones after the limit on
        // its own.
        latest_ = std::max(latest_, m.date());
    }

    // The latest day counted.
    double latest() const { return latest_; }

    // Layout: latest day, the names text, the group count, then each group's fields in declaration
    // order; load reads exactly this.
    Bytes save() const {
        StateWriter w;
        w.f64(latest_);
        w.text(names_);
        w.u32(static_cast<std::uint32_t>(groups_.size()));
        for (const Group& g : groups_) {
            w.u32(g.lot);
            w.u32(g.lotSize);
            w.u32(g.beer);
            w.u32(g.beerSize);
            w.i32(g.type);
            w.f64(g.plato);
            w.f64(g.volume);
            w.u64(static_cast<std::uint64_t>(g.loaded));
            w.u64(static_cast<std::uint64_t>(g.returned));
            w.u64(static_cast<std::uint64_t>(g.unloaded));
        }
        return w.take();
    }

    // A state kept by save(), into an empty count; false (and still empty)
    // when it does not read whole.
    bool load(ByteSpan state) {
        // Members are assigned only after everything has read, so a failed load leaves an empty
        // count as it was.
        StateReader in(state);
        const double latest = in.f64();
        std::string names = in.text();
        // 60 is the byte size of one group as save() writes it: four u32, one i32, two f64 and
        // three u64.
        const std::size_t n = in.count(4 * 4 + 4 + 2 * 8 + 3 * 8);
        std::vector<Group> groups;
        groups.reserve(n);
        for (std::size_t k = 0; k < n && !in.failed(); ++k) {
            Group g{};
            g.lot = in.u32();
            g.lotSize = in.u32();
            g.beer = in.u32();
            g.beerSize = in.u32();
            g.type = in.i32();
            g.plato = in.f64();
            g.volume = in.f64();
            g.loaded = static_cast<long long>(in.u64());
            g.returned = static_cast<long long>(in.u64());
            g.unloaded = static_cast<long long>(in.u64());
            // The sums are made in size_t so that large u32 offsets cannot wrap and pass the
            // check.
            if (std::size_t{g.lot} + g.lotSize > names.size() ||
                std::size_t{g.beer} + g.beerSize > names.size())
                return false;
            groups.push_back(g);
        }
        // A short or overlong state is refused whole.
        if (in.failed() || !in.atEnd()) return false;
        latest_ = latest;
        names_ = std::move(names);
        // The chains again, in the order the groups were created.
        for (const Group& g : groups) {
            const std::string_view lot = std::string_view(names_).substr(g.lot, g.lotSize);
            std::uint8_t type[kType];
            // The type is turned back into its stored four bytes so that chainOf finds the same
            // key that groupsOf builds from the record's raw INIZIO bytes.
            PutInt32(MutableByteSpan{type, kType}, 0, g.type);
            Chain& chain =
                chainOf(lot, std::string_view(reinterpret_cast<const char*>(type), kType));
            link(g, chain);
        }
        return true;
    }

    // Both take functions move out, so the count is used up after the table has them.
    std::vector<Group> takeGroups() { return std::move(groups_); }
    std::string takeNames() { return std::move(names_); }

private:
    // The groups of each lot and container type, chained in order of creation:
    // the first and the last. Found first by the raw bytes of the lot field and
    // the type, then by the trimmed lot and the type.
    struct Chain {
        // Indices into groups_ of the chain's first and last group; both kNone while it is empty.
        std::size_t first = kNone, last = kNone;
    };
    // The lot key spans KeyWidth(1 + wLMOSTO) bytes, followed by the four bytes of the type.
    static constexpr std::size_t kLotField = KeyWidth(1 + L::wLMOSTO), kType = sizeof(std::int32_t);

    // The raw bytes of the lot field and INIZIO are the fast lookup. Only a key not met before
    // goes through chainOf, and its raw key is then recorded.
    Chain& groupsOf(const MovementView& m) {
        alignas(8) std::uint8_t key[kLotField + kType];
        PutKeyField<L::LMOSTO, L::wLMOSTO>(key, m);
        std::memcpy(key + kLotField, m.bytes().data() + L::INIZIO, kType);
        std::size_t at = RawKeyIndex::npos;
        if (raw_.find(key, &at)) return byLot_[at];
        // The type's stored bytes map one to one onto its value.
        const std::string_view type(reinterpret_cast<const char*>(key + kLotField), kType);
        Chain& chain = chainOf(m.stored(L::LMOSTO, L::wLMOSTO), type);
        // The chain's position, not its address, is recorded, because byLot_ can reallocate as
        // later chains are added.
        raw_.add(key, static_cast<std::size_t>(&chain - byLot_.data()));
        return chain;
    }

    Chain& chainOf(std::string_view lot, std::string_view type) {
        // A lot and type seen for the first time get an empty chain at the end of byLot_.
        std::size_t at = index_.find(lot, type);
        if (at == StoredPairIndex::npos) {
            at = byLot_.size();
            index_.add(lot, type, at);
            byLot_.emplace_back();
        }
        return byLot_[at];
    }

    Group& append(std::string_view lot, std::string_view beer, int type, double plato,
                  double volume, Chain& chain) {
        // The lot and beer texts are appended to names_, and the group records their offsets;
        // offsets are kept as u32.
        const auto at = static_cast<std::uint32_t>(names_.size());
        names_.append(lot).append(beer);
        return link({at, static_cast<std::uint32_t>(lot.size()),
                     at + static_cast<std::uint32_t>(lot.size()),
                     static_cast<std::uint32_t>(beer.size()), type, plato, volume, 0, 0, 0, kNone},
                    chain);
    }

    // g.next is reset so a group rebuilt by load ends its chain. The returned reference stays
    // valid only until the next push into groups_.
    Group& link(Group g, Chain& chain) {
        g.next = kNone;
        const std::size_t added = groups_.size();
        groups_.push_back(g);
        (chain.first == kNone ? chain.first : groups_[chain.last].next) = added;
        chain.last = added;
        return groups_.back();
    }

    std::vector<Group> groups_;
    std::string names_;
    std::vector<Chain> byLot_;
    StoredPairIndex index_;
    RawKeyIndex raw_;
    double latest_ = -std::numeric_limits<double>::infinity();
};

// The conditioned files of `from` to `last` counted into `count`; each year
// before `last` whose movements all counted is kept in `past`. False when a
// movement after the date was left out.
bool CountPackaged(const Folders& folders, SharedYearFiles* shared, PackagedCount& count, int from,
                   int last, double limit, const std::string& lotFilter, PastYearStates* past) {
    // countedAll turns false at the first movement after the limit and stays false. The date test
    // comes before the lot filter, so another lot's later movement counts too, and no year from
    // then on is kept.
    bool countedAll = true;
    for (int year = from; year <= last; ++year) {
        ScanYearRecordsForPrint(folders, shared, year, "CND", [&](const MovementView& m) {
            const char k = m.kind();
            const bool load = k == 'C' || k == 'K', back = k == 'R',
                       out = k == 'E' || k == 'I' || k == 'S';
            if (!load && !back && !out) return;
            if (m.date() > limit) {
                countedAll = false;
                return;
            }
            if (!Matches(lotFilter, m, L::LMOSTO, L::wLMOSTO)) return;
            count.add(m, load, back);
        });
        // A year is kept only when it is not the date's own year, nothing has been left out, and
        // the states want it.
        if (year < last && past != nullptr && countedAll && past->wants(year))
            past->keep(year, count.save());
    }
    return countedAll;
}

// Counts containers per lot, type, Plato and unit volume up to the date. When a kept state can be
// used, counting resumes after its year. Groups whose stock is zero are hidden unless showZero is
// set.
EnquiryTable packagedStock(const Folders& folders, const PackagedStockRequest& r,
                           SharedYearFiles* shared, PastYearStates* past) {
    using Group = PackagedCount::Group;
    const std::string lotFilter = TrimText(r.lot);
    const double limit = r.date + kDayMargin;
    const int last = YearOf(r.date);
    // Only the counts of every lot are kept.
    if (!lotFilter.empty()) past = nullptr;
    // An optional so that a loaded state reaching past the date can be replaced by a fresh, empty
    // count.
    std::optional<PackagedCount> count(std::in_place);
    int from = kFirstRegisterYear;
    if (past != nullptr) {
        const PastYearEntry* e = past->latest(last - 1);
        // When load fails the count stays empty, as load promises, and counting starts at the
        // first register year.
        if (e != nullptr && count->load(ByteSpan{e->state})) {
            // An entry that counted a day after this date would count too much.
            if (count->latest() <= limit)
                from = e->year + 1;
            else
                count.emplace();
        }
    }
    // The result of CountPackaged matters only for which years were kept, so it is not used here.
    CountPackaged(folders, shared, *count, from, last, limit, lotFilter, past);
    if (past != nullptr) past->save();
    std::vector<Group> groups = count->takeGroups();
    std::string names = count->takeNames();
    EnquiryTable t;
    t.title = "Giacenze dei condizionamenti alla data " + FormatDate(r.date);
    t.columns = {"Lotto", "Ricetta",  "Gr.Pl.",   "Volume",     "Carichi",
                 "Resi",  "Scarichi", "Giacenza", "Contenitore"};
    // The groups kept as counted; their cells made when shown or written.
    struct Kept {
        std::vector<Group> groups;
        std::string names;
        std::string name(std::uint32_t at, std::uint32_t size) const {
            return Cp1252ToUtf8(std::string_view(names).substr(at, size));
        }
    };
    // The groups and their names are moved into the store shared with the maker.
    const auto kept = std::make_shared<Kept>(Kept{std::move(groups), std::move(names)});
    const auto rows = t.rows.addMaker([kept](std::size_t at, EnquiryRows::Row& cells) {
        const Group& g = kept->groups[at];
        cells = MakeRow(kept->name(g.lot, g.lotSize), kept->name(g.beer, g.beerSize), Num(g.plato),
                        Num(g.volume), std::to_string(g.loaded), std::to_string(g.returned),
                        std::to_string(g.unloaded),
                        std::to_string(g.loaded + g.returned - g.unloaded), ContainerName(g.type));
    });
    long long loaded = 0, returned = 0, unloaded = 0;
    for (std::size_t at = 0; at < kept->groups.size(); ++at) {
        const Group& g = kept->groups[at];
        const long long stock = g.loaded + g.returned - g.unloaded;
        // The footer totals cover only the groups shown.
        if (stock == 0 && !r.showZero) continue;
        t.rows.defer(rows, at);
        loaded += g.loaded;
        returned += g.returned;
        unloaded += g.unloaded;
    }
    t.footer = {"Totali: carichi " + std::to_string(loaded) + "  resi " + std::to_string(returned) +
                "  scarichi " + std::to_string(unloaded) + "  giacenza " +
                std::to_string(loaded + returned - unloaded)};
    return t;
}

}  // namespace

// Builds its own past-year states for the date's years and reads the files without a shared set.
EnquiryTable PackagedStock(const Folders& folders, const PackagedStockRequest& r) {
    PastYearStates past = PackagedStockPastYears(folders, r.date);
    return packagedStock(folders, r, nullptr, &past);
}

// Uses the folders and files of `files`; with past null nothing is loaded or kept.
EnquiryTable PackagedStock(SharedYearFiles& files, const PackagedStockRequest& r,
                           PastYearStates* past) {
    return packagedStock(files.folders(), r, &files, past);
}

std::string PackagedStockComputation() {
    return kPackagedStockComputation;
}

PastYearStates PackagedStockPastYears(const Folders& folders, double date,
                                      const FolderListing* registers) {
    return PastYearStates(folders, kPackagedStockComputation, {"CND"}, kFirstRegisterYear,
                          YearOf(date), registers);
}

PastYearStates PackagedStockPastYears(const Folders& folders, double date, FileStamps& stamps) {
    return PastYearStates(folders, kPackagedStockComputation, {"CND"}, kFirstRegisterYear,
                          YearOf(date), stamps);
}

// Each kept year is compared with a fresh count of every movement from the first register year
// through that year, with no date limit or lot filter. Latest days are part of the saved bytes, so
// they are compared too.
std::vector<std::string> CheckPackagedStockCaches(const Folders& folders) {
    // The day of the latest movement is part of the state: compared as well.
    return CheckPastYearsCache(folders, kPackagedStockComputation, {"CND"}, kFirstRegisterYear,
                               [&folders](int year) {
                                   PackagedCount fresh;
                                   CountPackaged(folders, nullptr, fresh, kFirstRegisterYear, year,
                                                 std::numeric_limits<double>::infinity(),
                                                 std::string(), nullptr);
                                   return fresh.save();
                               },
                               {"Giacenze dei condizionamenti, fine",
                                "i conteggi conservati differiscono da quelli dei file"});
}

std::string ConditionedLotBalancesComputation() {
    return kLotBalancesComputation;
}

// Rebuilds the lot sums of each year from the first register year, with no limit, for comparison
// with the kept states.
std::vector<std::string> CheckConditionedLotBalancesCaches(const Folders& folders) {
    return CheckPastYearsCache(folders, kLotBalancesComputation, {"CND", "CTT"}, kFirstRegisterYear,
                               [&folders](int last) {
                                   PastLotSums fresh;
                                   for (int year = kFirstRegisterYear; year <= last; ++year)
                                       fresh.addYear(folders, year,
                                                     std::numeric_limits<double>::infinity());
                                   return fresh.save();
                               },
                               {"Riepilogo dei condizionamenti, fine",
                                "le somme conservate differiscono da quelle dei file"});
}

namespace {

// The guarantee account's available amount after the years read, and the
// latest day of a guarantee movement read.
struct GuaranteeState {
    // The running available amount, rounded to cents at each step by GuaranteeStep.
    double available = 0;
    // Starts at minus infinity, so an empty state precedes any period.
    double latest = -std::numeric_limits<double>::infinity();

    Bytes save() const {
        StateWriter w;
        w.f64(available);
        w.f64(latest);
        return w.take();
    }
    // Both values are assigned only when the state reads whole.
    bool load(ByteSpan state) {
        StateReader r(state);
        const double a = r.f64(), l = r.f64();
        if (r.failed() || !r.atEnd()) return false;
        available = a;
        latest = l;
        return true;
    }
};

bool IsGuaranteeMovement(char kind) {
    // 'G' is a deposit, 'E' an e-AD's guarantee taken and 'e' a receipt note's release.
    return kind == 'G' || kind == 'E' || kind == 'e';
}

// The change a guarantee movement makes to the available amount, rounded as it.
double GuaranteeStep(double available, const MovementView& m) {
    const char kind = m.kind();
    const double amount = Rounded(m.number(L::DATPRE), 2);
    return Rounded(available + (kind == 'E' ? -amount : kind == 'G' ? amount : -amount), 2);
}

// Every guarantee movement of `year` into `state`, none left out.
void AddGuaranteeYear(const Folders& folders, int year, GuaranteeState& state) {
    // Every guarantee movement of the year is summed regardless of date, so latest records the
    // latest day met.
    EachConditioned(folders, year, [&](const MovementView& m) {
        if (!IsGuaranteeMovement(m.kind())) return;
        state.latest = LaterDay(state.latest, m.date());
        state.available = GuaranteeStep(state.available, m);
    });
}

}  // namespace

std::string GuaranteeComputation() {
    return kGuaranteeComputation;
}

// Each kept year is compared with a fresh sum of every year from the first guarantee year through
// it.
std::vector<std::string> CheckGuaranteeCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kGuaranteeComputation, {"CND"}, kFirstGuaranteeYear,
        [&folders](int last) {
            GuaranteeState fresh;
            for (int year = kFirstGuaranteeYear; year <= last; ++year)
                AddGuaranteeYear(folders, year, fresh);
            return fresh.save();
        },
        {"Movimenti cauzionali, fine", "il disponibile conservato differisce da quello dei file"});
}

// Walks the guarantee account in order to show, for each movement in the period, the available
// amount after it. The years before the period only supply the starting balance.
EnquiryTable SearchGuaranteeMovements(const Folders& folders, const GuaranteeSearchRequest& r) {
    EnquiryTable t;
    t.title = "Ricerca movimenti cauzionali";
    t.columns = {"Data Mov.", "N.DOCOMENTO", "Codice accisa", "Cauzioni",
                 "Impegni",   "Svincoli",    "Disponibile"};
    struct Found {
        double date, shown, available;
        // 3 for a deposit, 4 for a guarantee taken, 5 for a release: the Cauzioni, Impegni and
        // Svincoli cells.
        std::size_t column;  // of the amount: deposit, guarantee taken or released
        KeptRows<Found>::Text document, excise;
    };
    const auto kept = std::make_shared<KeptRows<Found>>();
    const auto rows = t.rows.addMaker([kept](std::size_t index, EnquiryRows::Row& cells) {
        const Found& f = (*kept)[index];
        cells = MakeRow(FormatDate(f.date), kept->text(f.document), kept->text(f.excise), "", "",
                        "", CsvNumber(f.available, 2));
        // The other two amount cells stay empty.
        cells[f.column] = CsvNumber(f.shown, 2);
    });
    // DATPRE carries its sign: a deposit positive, an e-AD's guarantee positive
    // (taken), a receipt note's release negative (given back).
    double available = 0, deposits = 0, taken = 0, released = 0;
    // The years before the period's only add to the available amount while every
    // movement of theirs precedes it: that sum is kept per workstation.
    const int firstShown = YearOf(r.from);
    int year = kFirstGuaranteeYear;
    if (firstShown > kFirstGuaranteeYear) {
        PastYearStates pastYears(folders, kGuaranteeComputation, {"CND"}, kFirstGuaranteeYear,
                                 firstShown);
        GuaranteeState past;
        if (const PastYearEntry* e = pastYears.latest(firstShown - 1)) {
            GuaranteeState loaded;
            // A kept state is used only when its latest movement lies strictly before the period,
            // margin included.
            if (loaded.load(e->state) && loaded.latest < r.from - kDayMargin) {
                past = loaded;
                year = e->year + 1;
            }
        }
        for (; year < firstShown; ++year) {
            // The year is summed into a copy so that a year reaching into the period leaves past
            // unchanged. The loop breaks with `year` still on it, so the main loop reads that year
            // again with rows.
            GuaranteeState next = past;
            AddGuaranteeYear(folders, year, next);
            // A movement dated within the period or after it shows as a row: read
            // that year again below.
            if (!(next.latest < r.from - kDayMargin)) break;
            past = next;
            if (pastYears.wants(year)) pastYears.keep(year, past.save());
        }
        pastYears.save();
        available = past.available;
    }
    // This loop continues from wherever the previous one stopped.
    for (; year <= YearOf(r.to); ++year) {
        EachConditioned(folders, year, [&](const MovementView& m) {
            const char kind = m.kind();
            const bool deposit = kind == 'G', transfer = kind == 'E', release = kind == 'e';
            if (!deposit && !transfer && !release) return;
            const double date = m.date();
            // Movements after the period are ignored; those before it in a year read here still
            // change the available amount but show no row.
            if (date > r.to + kDayMargin) return;
            available = GuaranteeStep(available, m);
            if (date < r.from - kDayMargin) return;
            const double amount = Rounded(m.number(L::DATPRE), 2);
            // Each amount keeps its sign, turned as its column counts: a deposit
            // and an e-AD's guarantee as stored, a release (stored negative) given
            // back. The totals then agree with the available amount.
            const double shown = release ? -amount : amount;
            (deposit ? deposits : transfer ? taken : released) += shown;
            // Each row carries the available amount just after its own movement.
            t.rows.defer(rows, kept->keep({date, shown, available,
                                           std::size_t{deposit    ? 3u
                                                       : transfer ? 4u
                                                                  : 5u},
                                           kept->keepText(m, L::NUMDOC, L::wNUMDOC),
                                           kept->keepText(m, L::ANNOTA, L::wANNOTA)}));
        });
    }
    t.footer = {"Totali: cauzioni " + CsvNumber(deposits, 2) + "  impegni " + CsvNumber(taken, 2) +
                "  svincoli " + CsvNumber(released, 2) + "  disponibile " +
                CsvNumber(available, 2)};
    return t;
}

namespace {

// An empty field takes the fallback; a date that does not parse, or one outside 2000 to 2100,
// stops the enquiry with a message naming the field.
double DateField(const EnquiryRequest& q, const std::string& name, double fallback) {
    const std::string text = TrimText(q.field(name));
    if (text.empty()) return fallback;
    const auto d = ParseDate(text);
    if (!d || YearOf(*d) < 2000 || YearOf(*d) > 2100) {
        throw std::invalid_argument("data non valida in " + name + ": " + text +
                                    " (GG/MM/AAAA, anni dal 2000 al 2100)");
    }
    return *d;
}

double FirstOfYear(double today) {
    return EncodeDate(YearOf(today), 1, 1);
}

void Period(const EnquiryRequest& q, double& from, double& to) {
    // Defaults: from the first day of today's year up to today.
    from = DateField(q, "MDADA", FirstOfYear(q.today));
    to = DateField(q, "MDAAL", q.today);
    // Equal dates are accepted: a single-day period.
    if (to < from)
        throw std::invalid_argument("la data finale MDAAL precede la data iniziale MDADA");
}

double DecimalField(const EnquiryRequest& q, const std::string& name) {
    const std::string text = TrimText(q.field(name));
    if (text.empty()) return 0;
    // Only digits, commas and dots pass; a sign or a space stops the enquiry.
    if (text.find_first_not_of("0123456789,.") != std::string::npos) {
        throw std::invalid_argument("numero non valido in " + name + ": " + text);
    }
    std::string comma = text;
    // A dot becomes the decimal comma, because ParseDecimal takes "." as a thousands separator:
    // "12.5" is read as 12.5, not 125.
    for (char& c : comma)
        if (c == '.') c = ',';
    // Empty text gives 0, which the searches take as no filter.
    return ParseDecimal(comma, 5);
}

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A choice by its position or by its caption.
template <std::size_t N>
int ChoiceField(const EnquiryRequest& q, const std::string& name, const char* const (&items)[N],
                int fallback) {
    // Accepts the item's position ("0", "1", …) or its caption in any ASCII case. An empty field
    // takes the fallback; anything else raises an error listing the positions and captions.
    const std::string text = TrimText(q.field(name));
    if (text.empty()) return fallback;
    for (std::size_t k = 0; k < N; ++k) {
        if (text == std::to_string(k) || UpperAscii(text) == UpperAscii(items[k])) {
            return static_cast<int>(k);
        }
    }
    std::string known;
    for (std::size_t k = 0; k < N; ++k)
        known += (k ? ", " : "") + std::to_string(k) + " \"" + items[k] + "\"";
    throw std::invalid_argument("valore non valido in " + name + ": " + text +
                                " (ammessi: " + known + ")");
}

bool CheckField(const EnquiryRequest& q, const std::string& name) {
    // Only empty, "0" or "1" are accepted.
    const std::string text = TrimText(q.field(name));
    if (text.empty() || text == "0") return false;
    if (text == "1") return true;
    throw std::invalid_argument("valore non valido in " + name + ": " + text + " (0 o 1)");
}

}  // namespace

void AddConditionedEnquiries(std::vector<EnquiryEntry>& all) {
    // Remembers where this family's entries begin, so the preview loop below touches only these.
    const std::size_t first = all.size();
    all.push_back(
        {"TFRIC_CONDIZIONAMENTI",
         "Ricerca nel registro dei prodotti condizionati: MDADA, MDAAL periodo; TBIRRA "
         "ricetta; LMOSTO lotto; GRAREA grado plato, LITPRE volume unitario (0 = tutti); "
         "RCONTENITORE 0-5 Bottiglia..Altro, 6 TUTTI, 7 Sfuso; RMOVIMENTI 0 Tutti, 1 "
         "Condizionamenti, 2 Scarti, 3 Travasi, 4 Vendite e Resi",
         {},
         {"MDADA", "MDAAL", "TBIRRA", "LMOSTO", "GRAREA", "LITPRE", "RCONTENITORE", "RMOVIMENTI"},
         "RICERCA_CONDIZIONATI.CSV",
         [](const Folders& f, const EnquiryRequest& q) {
             ConditionedSearchRequest r;
             Period(q, r.from, r.to);
             r.beerType = TrimText(q.field("TBIRRA"));
             r.lot = TrimText(q.field("LMOSTO"));
             r.plato = DecimalField(q, "GRAREA");
             r.unitVolume = DecimalField(q, "LITPRE");
             // Positions 0 to 5 pick a container type; an empty field means any container.
             r.containerType =
                 ChoiceField(q, "RCONTENITORE", kEnquiryContainerTypes, kAnyContainer);
             // An empty field takes 0, every kind.
             r.kinds = ChoiceField(q, "RMOVIMENTI", kEnquiryMovementKinds, 0);
             return SearchConditionedRegister(f, r);
         }});
    all.push_back(
        {"TFSIT_CONDIZIONAMENTI",
         "Riepilogo condizionamenti per lotto alla data MDAAL; TBIRRA ricetta, LMOSTO lotto",
         {},
         {"MDAAL", "TBIRRA", "LMOSTO"},
         "SITUAZIONE_CONDIZIONATI.CSV",
         [](const Folders& f, const EnquiryRequest& q) {
             LotBalanceRequest r;
             r.date = DateField(q, "MDAAL", q.today);
             r.beerType = TrimText(q.field("TBIRRA"));
             r.lot = TrimText(q.field("LMOSTO"));
             return ConditionedLotBalances(f, r);
         }});
    all.push_back({"TFSIT_GIACENZE",
                   "Situazione delle giacenze dei prodotti alla data MDAAL; LMOSTO lotto; CZERO 1 "
                   "mostra anche le giacenze a zero",
                   {},
                   {"MDAAL", "LMOSTO", "CZERO"},
                   "GIACENZE.CSV",
                   [](const Folders& f, const EnquiryRequest& q) {
                       PackagedStockRequest r;
                       r.date = DateField(q, "MDAAL", q.today);
                       r.lot = TrimText(q.field("LMOSTO"));
                       r.showZero = CheckField(q, "CZERO");
                       return PackagedStock(f, r);
                   }});
    all.push_back({"TFRIC_CAUZIONI",
                   "Ricerca i movimenti della garanzia: MDADA, MDAAL periodo",
                   {},
                   {"MDADA", "MDAAL"},
                   "RIC_CAUZIONI.CSV",
                   [](const Folders& f, const EnquiryRequest& q) {
                       GuaranteeSearchRequest r;
                       Period(q, r.from, r.to);
                       return SearchGuaranteeMovements(f, r);
                   }});
    // Each preview is the window's table over the same run.
    for (std::size_t k = first; k < all.size(); ++k) {
        // run and name are captured by value, so the preview keeps working when the catalog vector
        // grows or moves.
        all[k].preview = [run = all[k].run, name = all[k].name](
                             const Folders& f, const EnquiryRequest& q, ReportSurface& surface) {
            EnquiryTable table = run(f, q);
            DrawEnquiryTable(surface, table, ConditionedEnquiryPreview(name));
            return table;
        };
    }
}

EnquiryPreview ConditionedEnquiryPreview(const std::string& window) {
    EnquiryPreview p;
    // Each column names the row cell it shows, its relative width and whether it holds a number.
    auto col = [&p](std::string h, std::size_t cell, double w, bool number) {
        p.columns.push_back({std::move(h), cell, w, number, std::string()});
    };
    // Cell 6, the container type, is not shown in this preview.
    if (window == "TFRIC_CONDIZIONAMENTI") {
        col("Data mov.", 0, 1.1, false);
        col("n° movimento", 1, 1, false);
        col("Tipo", 2, 0.5, false);
        col("Lotto", 3, 1.2, false);
        col("Ricetta birra", 4, 2, false);
        col("°Pl", 5, 0.7, true);
        col("N° cont.", 7, 0.8, true);
        col("Vol.un.", 8, 0.8, true);
        col("tot. litri", 9, 1, true);
        col("Ettogradi", 10, 1, true);
        col("Scarto", 11, 0.8, true);
        col("Accisa", 12, 1, true);
        col("Note", 13, 2.5, false);
    } else if (window == "TFSIT_CONDIZIONAMENTI") {
        col("Lotto mosto", 0, 1.2, false);
        col("Tipo birra - codice ricetta", 1, 2, false);
        // Six groups of litres and degrees, with the yield only under Condizionamenti, take cells
        // 2 to 14; the duty is cell 15, matching the table's 16 columns.
        const char* groups[] = {"Mosto prodotto", "Condizionamenti",       "Scarto finale",
                                "Giacenza Mosto", "Immissioni in consumo", "Giacenza condizionato"};
        std::size_t cell = 2;
        for (const char* g : groups) {
            const bool yield = std::string(g) == "Condizionamenti";
            for (const char* sub : {"litri", "ettogradi", "resa"}) {
                if (std::string(sub) == "resa" && !yield) continue;
                col(sub, cell++, 1, true);
                p.columns.back().group = g;
            }
        }
        col("dovuta", cell, 1, true);
        p.columns.back().group = "Accisa";
        p.rowSize = 7;
    } else if (window == "TFSIT_GIACENZE") {
        const char* h[] = {"Lotto mosto", "Tipo birra - codice ricetta",
                           "Gr.Pl.",      "Volume",
                           "Carichi",     "Resi",
                           "Scarichi",    "Giacenza",
                           "Contenitore"};
        // Cells 2 to 7 are numeric; the beer column is the widest.
        for (std::size_t k = 0; k < 9; ++k)
            col(h[k], k, k == 1 ? 2.5 : 1, k >= 2 && k <= 7);
        p.rowSize = 9;
    } else if (window == "TFRIC_CAUZIONI") {
        const char* h[] = {"Data",    "N. documento", "Codice accisa", "Cauzioni",
                           "Impegni", "Svincoli",     "Disponibile"};
        // The amounts and the available balance, cells 3 to 6, are numeric.
        for (std::size_t k = 0; k < 7; ++k)
            col(h[k], k, k == 2 ? 2 : 1, k >= 3);
        p.rowSize = 9;
    }
    return p;
}

}  // namespace veltrano
