#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrano::testing {

// Copies a pax + zstd archive through `edit`, which may change an entry's name or
// data, or drop it (false): a well-formed archive whose content is not what its
// manifest says.
inline void RewriteArchive(const std::string& from, const std::string& to,
                           const std::function<bool(archive_entry*, std::string&)>& edit) {
    archive* in = archive_read_new();
    archive_read_support_format_tar(in);
    archive_read_support_filter_zstd(in);
    ASSERT_EQ(archive_read_open_filename(in, from.c_str(), 10240), ARCHIVE_OK);
    archive* out = archive_write_new();
    archive_write_set_format_pax(out);
    archive_write_add_filter_zstd(out);
    ASSERT_EQ(archive_write_open_filename(out, to.c_str()), ARCHIVE_OK);
    archive_entry* e = nullptr;
    while (archive_read_next_header(in, &e) == ARCHIVE_OK) {
        std::string data(static_cast<std::size_t>(archive_entry_size(e)), '\0');
        if (!data.empty()) archive_read_data(in, data.data(), data.size());
        if (!edit(e, data)) continue;
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(out, e);
        if (!data.empty()) archive_write_data(out, data.data(), data.size());
    }
    archive_write_free(out);
    archive_read_free(in);
}

// One entry of an archive with its data, to be written again in another order,
// twice or not at all.
struct ArchiveEntryCopy {
    std::shared_ptr<archive_entry> header;
    std::string data;
    std::string name() const { return archive_entry_pathname(header.get()); }
};

inline std::vector<ArchiveEntryCopy> ReadArchiveEntries(const std::string& from) {
    std::vector<ArchiveEntryCopy> out;
    archive* in = archive_read_new();
    archive_read_support_format_tar(in);
    archive_read_support_filter_zstd(in);
    EXPECT_EQ(archive_read_open_filename(in, from.c_str(), 10240), ARCHIVE_OK);
    archive_entry* e = nullptr;
    while (archive_read_next_header(in, &e) == ARCHIVE_OK) {
        ArchiveEntryCopy c{
            std::shared_ptr<archive_entry>(archive_entry_clone(e), archive_entry_free),
            std::string(static_cast<std::size_t>(archive_entry_size(e)), '\0')};
        if (!c.data.empty()) archive_read_data(in, c.data.data(), c.data.size());
        out.push_back(std::move(c));
    }
    archive_read_free(in);
    return out;
}

// A pax + zstd archive of exactly these entries, in this order.
inline void WriteArchiveEntries(const std::string& to,
                                const std::vector<ArchiveEntryCopy>& entries) {
    archive* out = archive_write_new();
    archive_write_set_format_pax(out);
    archive_write_add_filter_zstd(out);
    ASSERT_EQ(archive_write_open_filename(out, to.c_str()), ARCHIVE_OK);
    for (const auto& c : entries) {
        archive_write_header(out, c.header.get());
        if (!c.data.empty()) archive_write_data(out, c.data.data(), c.data.size());
    }
    archive_write_free(out);
}

}  // namespace veltrano::testing
