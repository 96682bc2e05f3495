#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/movement_record.h"
#include "core/movement_view.h"
#include "enquiries/kept_records.h"

namespace veltrano {

// A wort lot of one beer type as the lot enquiries sum it up: the wort brewed,
// what was conditioned, wasted at the end and sold (returns taken back), what
// transfers between packages lost, and the duty of its conditioned-register
// movements. A transfer's loss is packaged beer leaving the stock: it is neither
// final waste nor wort used.
struct LotLine {
    std::string lot, beer;
    double wortL = 0, wortH = 0, condL = 0, condH = 0, wasteL = 0, wasteH = 0, soldL = 0, soldH = 0,
           lostL = 0, lostH = 0, duty = 0;

    // The wort left: brewed less conditioned and wasted at the end.
    double wortLeftL() const { return wortL - condL - wasteL; }
    double wortLeftH() const { return wortH - condH - wasteH; }
    // The packaged beer left: conditioned less sold and lost in transfers.
    double packagedL() const { return condL - soldL - lostL; }
    double packagedH() const { return condH - soldH - lostH; }

    // Another line's sums added to this one's.
    void add(const LotLine& other);
    // A batch of the wort register.
    void addWort(const MovementView& m);
    // A movement of the conditioned-beer register (deposits are the caller's to
    // leave out).
    void addConditioned(const MovementView& m);
};

// The lines of records by lot and beer type, found by the two fields' trimmed
// texts as stored: no key text is built for each record.
class LotLineIndex {
public:
    static constexpr std::size_t npos = TextPairIndex::npos;

    // The line of the record's lot and beer type; created when `create` and it has
    // none, otherwise npos.
    std::size_t find(const MovementView& m, bool create);
    // The line of a lot and beer type as stored, npos when none.
    std::size_t find(std::string_view lot, std::string_view type) const {
        return index_.find(lot, type);
    }
    std::vector<LotLine>& lines() { return lines_; }
    // The stored lot and beer type of line `k`.
    const std::string& lotKey(std::size_t k) const { return keys_[2 * k]; }
    const std::string& typeKey(std::size_t k) const { return keys_[2 * k + 1]; }

    // The lines and their keys as plain bytes, and back: a scan resumed from a
    // saved index goes on exactly as if it had read the files again. load()
    // replaces the index; false (index left empty) when the bytes are not a
    // whole saved index.
    Bytes save() const;
    bool load(ByteSpan bytes);

private:
    TextPairIndex index_;
    std::vector<LotLine> lines_;
    std::vector<std::string> keys_;  // each line's stored lot, then beer type
};

}  // namespace veltrano
