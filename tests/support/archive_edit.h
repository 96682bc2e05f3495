#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

}  // namespace veltrano::testing
