// Modification times of register files, as the past-years cache's tests set
// them: a file changed within the last moments is not trusted to the cache (its
// time could stay the same through another change), so fixtures age them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "core/folders.h"

namespace veltrano::testing {

inline struct timespec ModifiedTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

inline void SetModifiedTime(const std::string& path, struct timespec when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every register file an hour old, each at a time of its own.
inline void AgeRegisters(const Folders& folders) {
    struct timespec old {};
    ::clock_gettime(CLOCK_REALTIME, &old);
    old.tv_sec -= 3600;
    for (const auto& entry : std::filesystem::directory_iterator(folders.registri)) {
        old.tv_nsec = (old.tv_nsec + 7919) % 1000000000;
        SetModifiedTime(entry.path().string(), old);
    }
}

}  // namespace veltrano::testing
