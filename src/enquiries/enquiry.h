#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csv.h"
#include "core/file_io.h"  // Bytes
#include "core/folders.h"
#include "core/progress.h"

namespace veltrano {

class ReportSurface;

// The rows of an enquiry's result. A row is either given as its cells, or kept
// as an index into what the enquiry retained of it (the record bytes, a running
// figure) and made into cells only when read: a search over years of movements
// finds tens of thousands of rows, and only the ones shown, printed or written
// are ever formatted, each once.
class EnquiryRows {
public:
    using Row = std::vector<std::string>;
    // Fills `cells` (cleared first) with the cells of the kept row `index`.
    using Maker = std::function<void(std::size_t index, Row& cells)>;

    EnquiryRows() = default;
    EnquiryRows(std::initializer_list<Row> rows) {
        for (const Row& r : rows)
            push_back(r);
    }

    void push_back(Row row) {
        append(0, given_.size());
        given_.push_back(std::move(row));
    }
    // Registers the maker of kept rows; returns its handle for `defer`.
    std::uint32_t addMaker(Maker maker) {
        makers_.push_back(std::move(maker));
        return static_cast<std::uint32_t>(makers_.size());
    }
    // Appends a kept row: maker `handle` makes it from `index` when it is read.
    void defer(std::uint32_t handle, std::size_t index) { append(handle, index); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The cells of row k into `cells`, reusing its storage.
    void cells(std::size_t k, Row& cells) const {
        // The last run starting at or before k holds it.
        const auto run =
            std::prev(std::upper_bound(runs_.begin(), runs_.end(), k,
                                       [](std::size_t at, const Run& r) { return at < r.row; }));
        const std::size_t index = run->index + (k - run->row);
        if (run->maker == 0) {
            cells = given_[index];
        } else {
            cells.clear();
            makers_[run->maker - 1](index, cells);
        }
    }
    Row operator[](std::size_t k) const {
        Row r;
        cells(k, r);
        return r;
    }
    Row front() const { return (*this)[0]; }
    Row back() const { return (*this)[size() - 1]; }
    // Every row made.
    std::vector<Row> all() const {
        std::vector<Row> out;
        out.reserve(size());
        for (std::size_t k = 0; k < size(); ++k)
            out.push_back((*this)[k]);
        return out;
    }

    // Rows read in order, each made as it is reached.
    class const_iterator {
    public:
        using value_type = Row;
        using reference = Row;
        using pointer = void;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        const_iterator(const EnquiryRows* rows, std::size_t k) : rows_(rows), k_(k) {}
        Row operator*() const { return (*rows_)[k_]; }
        const_iterator& operator++() {
            ++k_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++k_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return k_ == o.k_; }

    private:
        const EnquiryRows* rows_;
        std::size_t k_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const EnquiryRows& a, const std::vector<Row>& b) { return a.all() == b; }

private:
    // Consecutive rows of one source with consecutive indexes, as one run: a
    // search keeps its rows in order, so a result is a handful of runs.
    struct Run {
        std::size_t row;      // the first row of the run
        std::uint32_t maker;  // 0: given_[index...]; otherwise makers_[maker - 1]
        std::size_t index;    // the first row's index in its source
    };
    void append(std::uint32_t maker, std::size_t index) {
        const bool extends = !runs_.empty() && runs_.back().maker == maker &&
                             runs_.back().index + (size_ - runs_.back().row) == index;
        if (!extends) runs_.push_back({size_, maker, index});
        ++size_;
    }
    std::vector<Run> runs_;
    std::size_t size_ = 0;
    std::vector<Row> given_;
    std::vector<Maker> makers_;
};

// What an enquiry found: the table its preview shows and its CSV holds. Cells
// are the texts as the CSV writes them (numbers through CsvNumber).
struct EnquiryTable {
    std::string title;                 // the preview's heading
    std::vector<std::string> columns;  // the CSV's header line
    EnquiryRows rows;                  // one per line, as many cells as columns
    // Lines the preview prints under the table (totals); not in the CSV unless
    // the enquiry adds them as rows.
    std::vector<std::string> footer;
};

// A row of cells moved into place: a braced list would copy every cell.
template <class... Cells>
std::vector<std::string> MakeRow(Cells&&... cells) {
    std::vector<std::string> row;
    row.reserve(sizeof...(Cells));
    (row.emplace_back(std::forward<Cells>(cells)), ...);
    return row;
}

// The CSV file's bytes: the header line and one line per row, ";" after every
// field including the last, CR LF, Windows-1252. Each row is a step of `ticker`.
Bytes EnquiryCsv(const EnquiryTable& table, ProgressTicker* ticker = nullptr);

// What veltrano-admin search hands an enquiry: the window's fields by name
// (dates as DD/MM/YYYY, as typed) and the variant of its menu entry.
struct EnquiryRequest {
    std::string variant;
    std::map<std::string, std::string> fields;
    double today = 0;  // whole day
    std::string field(const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

// One enquiry as the command line runs it: the same computation the window
// runs, read-only on the working folder. `run` throws std::invalid_argument with
// an Italian message for fields the window would refuse.
struct EnquiryEntry {
    std::string name;                   // the window: "TFRIC_CAUZIONI"
    std::string description;            // one line for --help
    std::vector<std::string> variants;  // empty: none
    std::vector<std::string> fields;    // the field names it takes
    std::string csvName;                // the file the window writes
    std::function<EnquiryTable(const Folders&, const EnquiryRequest&)> run;
    // The same run drawing the window's preview on a surface already set up for
    // the page; empty for an enquiry without one.
    std::function<EnquiryTable(const Folders&, const EnquiryRequest&, ReportSurface&)> preview = {};
};

// Every enquiry of the registers, by window name.
const std::vector<EnquiryEntry>& EnquiryCatalog();

}  // namespace veltrano
