/*
 * Sums register movements into one line per lot and beer type, and saves or restores those lines
 * as bytes. LotLineIndex::find maps a record's stored lot and type texts to a line, creating it
 * when asked. The add methods then fold movements into that line. save and load write and read the
 * same layout, line by line.
 */
#include "enquiries/lot_lines.h"

#include "core/cp1252.h"
#include "core/past_years.h"
#include "core/values.h"

namespace veltrano {

using L = MovementRecord::Layout;

void LotLine::add(const LotLine& o) {
    wortL += o.wortL;
    wortH += o.wortH;
    condL += o.condL;
    condH += o.condH;
    wasteL += o.wasteL;
    wasteH += o.wasteH;
    soldL += o.soldL;
    soldH += o.soldH;
    lostL += o.lostL;
    lostH += o.lostH;
    duty += o.duty;
}

void LotLine::addWort(const MovementView& m) {
    const double litres = m.number(L::LITRII);
    wortL += litres;
    // Ettogradi are litres times GRAREA over 100, rounded to 5 decimals: 1000 L at 12 gives 120.
    wortH += Rounded(litres * m.number(L::GRAREA) / 100, 5);
}

void LotLine::addConditioned(const MovementView& m) {
    const char kind = m.kind();
    const double litres = m.number(L::RESPRE), hlg = m.number(L::LITRII);
    if (kind == 'C') {
        condL += litres;
        condH += hlg;
    } else if (kind == 'Z' && m.integer(L::NUMRIF) != 0) {
        // The loss of a transfer, linked to its unload.
        lostL += m.number(L::ELITRI);
        lostH += hlg;
    } else if (kind == 'Z') {
        // Only a 'Z' with NUMRIF 0 reaches this branch, so it counts as final waste.
        wasteL += m.number(L::ELITRI);
        wasteH += hlg;
    } else if (kind == 'E' || kind == 'S') {
        soldL += litres;
        soldH += hlg;
    } else if (kind == 'R') {
        // A return ('R') takes its litres and ettogradi back off the sold sums.
        soldL -= litres;
        soldH -= hlg;
    }
    // Duty is summed for every movement passed in, including kinds that none of the branches above
    // match.
    duty += m.number(L::KIWATT);
}

std::size_t LotLineIndex::find(const MovementView& m, bool create) {
    const std::string_view lot = m.stored(L::LMOSTO, L::wLMOSTO);
    const std::string_view type = m.stored(L::TBIRRA, L::wTBIRRA);
    // Without create, a pair the index lacks gives npos and nothing is added.
    if (!create) return index_.find(lot, type);
    // The callback runs only for a new pair, and its result becomes that pair's line. lines_ and
    // keys_ therefore grow in step: line k keeps its raw keys at 2k and 2k+1.
    return index_.findOrAdd(lot, type, [&] {
        lines_.push_back({Cp1252ToUtf8(lot), Cp1252ToUtf8(type)});
        keys_.emplace_back(lot);
        keys_.emplace_back(type);
        return lines_.size() - 1;
    });
}

Bytes LotLineIndex::save() const {
    StateWriter w;
    w.u32(static_cast<std::uint32_t>(lines_.size()));
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        const LotLine& l = lines_[k];
        w.text(keys_[2 * k]);
        w.text(keys_[2 * k + 1]);
        w.text(l.lot);
        w.text(l.beer);
        for (const double v : {l.wortL, l.wortH, l.condL, l.condH, l.wasteL, l.wasteH, l.soldL,
                               l.soldH, l.lostL, l.lostH, l.duty})
            w.f64(v);
    }
    return w.take();
}

bool LotLineIndex::load(ByteSpan bytes) {
    *this = LotLineIndex();
    StateReader r(bytes);
    // Four texts and eleven numbers a line.
    const std::size_t n = r.count(4 * 4 + 11 * 8);
    for (std::size_t k = 0; k < n && !r.failed(); ++k) {
        std::string lot = r.text(), type = r.text();
        LotLine l;
        l.lot = r.text();
        l.beer = r.text();
        for (double* v : {&l.wortL, &l.wortH, &l.condL, &l.condH, &l.wasteL, &l.wasteH, &l.soldL,
                          &l.soldH, &l.lostL, &l.lostH, &l.duty})
            *v = r.f64();
        // A key the index holds already, or one too long for it, is no saved index.
        if (lot.size() > 255 || type.size() > 255 || index_.find(lot, type) != npos) break;
        index_.add(lot, type, lines_.size());
        lines_.push_back(std::move(l));
        keys_.push_back(std::move(lot));
        keys_.push_back(std::move(type));
    }
    // A bad key stops the loop early and leaves lines_.size() below n, so that case also fails
    // here and empties the index.
    if (r.failed() || !r.atEnd() || lines_.size() != n) {
        *this = LotLineIndex();
        return false;
    }
    return true;
}

}  // namespace veltrano
