#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp1252.h"
#include "core/movement_view.h"

namespace veltrano {

// What a search keeps of the rows it found, to make their cells only when they
// are shown or written: the few numbers and texts a row shows, copied out of
// the year file while it is scanned. Keeping whole year files instead would hold
// megabytes of records a search mostly does not show.
template <class Row>
class KeptRows {
public:
    // A text field as stored (Windows-1252, trimmed), kept in one shared buffer.
    struct Text {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };

    Text keepText(const MovementView& m, std::size_t offset, std::size_t width) {
        const std::string_view s = m.stored(offset, width);
        const Text t{static_cast<std::uint32_t>(texts_.size()),
                     static_cast<std::uint32_t>(s.size())};
        texts_.append(s);
        return t;
    }
    // The kept text as UTF-8.
    std::string text(Text t) const {
        return Cp1252ToUtf8(std::string_view(texts_).substr(t.at, t.size));
    }

    std::size_t keep(const Row& row) {
        const std::size_t index = size_;
        if (index % kBlock == 0) blocks_.push_back(std::make_unique<Row[]>(kBlock));
        blocks_.back()[index % kBlock] = row;
        ++size_;
        return index;
    }
    const Row& operator[](std::size_t index) const {
        return blocks_[index / kBlock][index % kBlock];
    }
    std::size_t size() const { return size_; }

private:
    // Rows in fixed blocks: kept rows never move, and growing copies none.
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<Row[]>> blocks_;
    std::size_t size_ = 0;
    std::string texts_;
};

}  // namespace veltrano
