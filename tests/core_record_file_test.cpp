/*
 * Tests for RecordFile and the file helpers beneath it: creating or only reading files of
 * fixed-size records, scanning them in pieces of whole records, editing and committing, refusing
 * sizes that are not a whole number of records, naming the file and the reason in I/O errors,
 * listing folders, replacing files with their permissions kept, and the folder layout. Each test
 * makes its own TempWorkFolder, writes raw bytes with WriteBytes, acts through RecordFile or a
 * file_io call, and checks the bytes read back with ReadBytes or ReadWholeFile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/io_error.h"
#include "core/record_file.h"
#include "core/workstation_folder.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::ReadBytes;
using testing::TempWorkFolder;
using testing::WriteBytes;

// A record whose every byte is tag, 8 bytes unless said otherwise, so records differ only by tag
// and whole files can be compared byte for byte.
Bytes rec(std::uint8_t tag, std::size_t size = 8) {
    return Bytes(size, tag);
}

// Joins records in the given order, giving the file content an edit is expected to leave.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// True when any entry in folder starts with kTempPrefix, showing that a commit left a temporary
// file behind.
bool hasTempFiles(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        // rfind from position 0 can only match at the start of the name, so this is a prefix test.
        if (e.path().filename().string().rfind(kTempPrefix, 0) == 0) return true;
    }
    return false;
}

TEST(RecordFile, OpenOrCreateMakesAnEmptyFile) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    RecordFile f = RecordFile::OpenOrCreate(p, 8);
    EXPECT_EQ(f.count(), 0u);
    ASSERT_TRUE(FileExists(p));
    // OpenOrCreate puts the empty file on disk at once; the record reaches it only with the commit
    // below.
    EXPECT_EQ(ReadBytes(p).size(), 0u);
    f.append(rec(1));
    f.commit();
    EXPECT_EQ(ReadBytes(p), rec(1));
}

TEST(RecordFile, ReadersCreateNothing) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CND");
    const RecordFile f = RecordFile::OpenIfPresent(p, 8);
    EXPECT_TRUE(f.empty());
    EXPECT_FALSE(FileExists(p));
    // A folder in place of the file: readers see an empty table.
    std::filesystem::create_directory(p);
    // A directory under the file's name reads as an empty table rather than failing.
    EXPECT_TRUE(RecordFile::OpenIfPresent(p, 8).empty());
}

// Scans that go over a file once get it in pieces as it is read: together the
// pieces are what OpenIfPresent holds, each a whole number of records.
TEST(RecordFile, ScansHandWhatOpenIfPresentHoldsInPieces) {
    TempWorkFolder w;
    const auto path = [&](const char* name) { return JoinPath(w.folders().registri, name); };
    Bytes big;
    // 2'621'440 / 8 + 3 gives 327'683 records, 2'621'464 bytes: 24 bytes past 2.5 MiB, the file
    // the table below expects in at least three pieces.
    for (std::size_t k = 0; k < 2'621'440 / 8 + 3; ++k) {
        const Bytes r = rec(static_cast<std::uint8_t>(k * 7), 8);
        big.insert(big.end(), r.begin(), r.end());
    }
    WriteBytes(path("2021.CND"), {});
    WriteBytes(path("2022.CND"), rec(4));
    // Exactly the first 1 << 20 bytes, 131'072 whole records.
    WriteBytes(path("2023.CND"), Bytes(big.begin(), big.begin() + (1 << 20)));
    WriteBytes(path("2024.CND"), big);
    std::filesystem::create_directory(path("2025.CND"));
    struct Case {
        const char* name;
        std::size_t pieces;  // at least
    };
    // pieces is a lower bound; the missing 2020 file and the directory 2025 hand nothing yet still
    // report the scan whole.
    const Case cases[] = {{"2021.CND", 0}, {"2022.CND", 1}, {"2023.CND", 1},
                          {"2024.CND", 3}, {"2020.CND", 0}, {"2025.CND", 0}};
    // One buffer serves every scan in turn.
    ReadBuffer room;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got;
        std::size_t pieces = 0;
        const bool whole = RecordFile::ScanIfPresent(path(c.name), 8, room, [&](ByteSpan p) {
            ++pieces;
            EXPECT_FALSE(p.empty());
            EXPECT_EQ(p.size() % 8, 0u);
            got.insert(got.end(), p.begin(), p.end());
        });
        EXPECT_TRUE(whole);
        EXPECT_EQ(got, RecordFile::OpenIfPresent(path(c.name), 8).bytes());
        EXPECT_GE(pieces, c.pieces);
    }
    // 13 bytes is one 8-byte record plus 5, so the scan throws DamagedFile rather than hand a
    // partial record.
    WriteBytes(path("2026.CND"), Bytes(13, 1));
    EXPECT_THROW((void)RecordFile::ScanIfPresent(path("2026.CND"), 8, room, [](ByteSpan) {}),
                 DamagedFile);
}

// Small pieces of whole units; a part of a unit left at the end is counted but
// not handed.
TEST(FileIo, PiecesAreWholeUnits) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "PIECES");
    Bytes bytes(100);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(k);
    WriteBytes(p, bytes);
    ReadBuffer room;
    Bytes got;
    // With 100 bytes in units of 8, twelve whole units (96 bytes) are handed; the 4 trailing bytes
    // are only counted in the returned size of 100.
    const auto size = ReadFileInPieces(p, 8, 20, room, [&](ByteSpan piece) {
        EXPECT_EQ(piece.size() % 8, 0u);
        got.insert(got.end(), piece.begin(), piece.end());
    });
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, 100u);
    EXPECT_EQ(got, Bytes(bytes.begin(), bytes.begin() + 96));
    // A missing file gives an empty optional, not an exception.
    EXPECT_FALSE(ReadFileInPieces(p + ".MISSING", 8, 20, room, [](ByteSpan) {}).has_value());
}

TEST(RecordFile, EditsGiveTheBytesOfShiftingInPlace) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "X.DAT");
    WriteBytes(p, concat({rec(1), rec(2), rec(3)}));

    RecordFile f = RecordFile::OpenOrCreate(p, 8);
    // Inserting at index 1 moves rec(2) and rec(3) one place later.
    f.insertAt(1, rec(9));
    f.commit();
    EXPECT_EQ(ReadBytes(p), concat({rec(1), rec(9), rec(2), rec(3)}));

    f = RecordFile::OpenOrCreate(p, 8);
    // Index 3 is rec(3), the last of the four records.
    f.eraseAt(3);  // the last record: the file shrinks by one
    f.updateAt(0, rec(7));
    f.commit();
    EXPECT_EQ(ReadBytes(p), concat({rec(7), rec(9), rec(2)}));

    f = RecordFile::OpenOrCreate(p, 8);
    // keepIf returns how many records it dropped: only rec(9) starts with 9, so 1.
    EXPECT_EQ(f.keepIf([](ByteSpan r) { return r[0] != 9; }), 1u);
    f.commit();
    EXPECT_EQ(ReadBytes(p), concat({rec(7), rec(2)}));
    // Three commits in a row leave no temporary file in the folder.
    EXPECT_FALSE(hasTempFiles(w.folders().registri));
}

TEST(RecordFile, UnchangedFileIsNotRewritten) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "X.DAT");
    WriteBytes(p, rec(1));
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    RecordFile f = RecordFile::OpenOrCreate(p, 8);
    // Keeping every record leaves the content as it was.
    f.keepIf([](ByteSpan) { return true; });
    f.commit();
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    // The same inode shows that the file was not swapped for a new one at commit.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(RecordFile, DamagedSizeIsRefusedAndNothingWritten) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    // 13 is not a multiple of 8, so neither opener may accept this file.
    WriteBytes(p, Bytes(13, 1));
    try {
        (void)RecordFile::OpenOrCreate(p, 8);
        FAIL() << "a 13-byte file of 8-byte records must be refused";
    } catch (const DamagedFile& e) {
        // The message must name both the path and the size found.
        EXPECT_NE(std::string(e.what()).find(p), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("13"), std::string::npos);
    }
    EXPECT_THROW((void)RecordFile::OpenIfPresent(p, 8), DamagedFile);
    // Both refusals leave the damaged file byte for byte as it was.
    EXPECT_EQ(ReadBytes(p), Bytes(13, 1));
}

TEST(RecordFile, IoErrorsNameTheFileAndTheReason) {
    TempWorkFolder w;
    // The parent folder MISSING does not exist, so writing 2024.CTT inside it fails with ENOENT.
    const std::string p = JoinPath(JoinPath(w.folders().registri, "MISSING"), "2024.CTT");
    try {
        RecordFile f = RecordFile::Empty(p, 8);
        f.append(rec(1));
        f.commit();
        FAIL() << "writing into a missing folder must fail";
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), p);
        EXPECT_NE(std::string(e.what()).find(p), std::string::npos);
        // Checks the system's text for ENOENT, carried in reason().
        EXPECT_NE(e.reason().find("No such file"), std::string::npos) << e.reason();
    }
}

// A listing rules out only what the folder did not hold: every name of a long
// folder (more than one batch of entries), whatever its case or length, and a
// name whose replacement is on its way under a temporary name.
TEST(FileIo, AListingRulesOutOnlyWhatTheFolderDidNotHold) {
    TempWorkFolder w;
    const std::string folder = w.folders().registri;
    std::vector<std::string> names;
    for (int k = 0; k < 1000; ++k)
        names.push_back(std::to_string(2000 + k) + ".CTT" + std::string(k % 60, '_'));
    // A 244-character name checks long names too.
    names.push_back(std::string(240, 'L') + ".STO");
    for (const auto& n : names)
        std::ofstream(JoinPath(folder, n)) << 'x';
    // A temporary file carrying 2030.MPR in its name must make 2030.MPR count as possibly present.
    WriteBytes(JoinPath(folder, std::string(kTempPrefix) + "2030.MPR.host.1.2"), Bytes(1, 2));
    const FolderListing listing = FolderListing::Of(folder);
    ASSERT_TRUE(listing.listed());
    for (const auto& n : names)
        EXPECT_TRUE(listing.mayExist(n)) << n;
    // A lowercase query finds 2000.CTT, so the comparison ignores case.
    EXPECT_TRUE(listing.mayExist("2000.ctt"));
    EXPECT_TRUE(listing.mayExist("2030.MPR"));  // its replacement is on its way
    // 2000.CTT.STO is absent even though 2000.CTT and names ending in .STO exist.
    for (const char* absent : {"1999.CTT", "2000.CND", "2030.CTT", "2000.CTT.STO"})
        EXPECT_FALSE(listing.mayExist(absent)) << absent;
    // A folder that cannot be listed rules out nothing.
    const FolderListing none = FolderListing::Of(JoinPath(folder, "MISSING"));
    EXPECT_FALSE(none.listed());
    EXPECT_TRUE(none.mayExist("1999.CTT"));
}

TEST(RecordFile, ReplacementKeepsThePermissions) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().datiGen, "WEB.CFG");
    WriteBytes(p, rec(1));
    // A mode other than the default, to see that the replacement copies it over.
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ReplaceFileAtomically(p, ByteSpan{rec(2)});
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadBytes(p), rec(2));
}

TEST(RecordFile, FoldersAreCreatedWithTheirNames) {
    TempWorkFolder w;
    for (const char* name : {"DATI_GEN", "REGISTRI", "LOG", "XFIRMA", "PREVENTIVE", "BILANCI"}) {
        EXPECT_TRUE(std::filesystem::is_directory(w.path(std::string("work/") + name))) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(w.folders().temp));
}

TEST(Folders, TemporaryFolderFollowsXdg) {
    // The old value is kept so it can be put back at the end; if it was unset, it stays unset
    // afterwards.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    // With XDG_STATE_HOME set, the folder is that path plus veltrano and the host folder name.
    EXPECT_EQ(DefaultTempFolder(), "/var/tmp/state/veltrano/" + HostFolderName());
    ::unsetenv("XDG_STATE_HOME");
    // Without XDG_STATE_HOME the fallback is HOME/.local/state; the check is skipped when HOME is
    // unset.
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(DefaultTempFolder(),
                  std::string(home) + "/.local/state/veltrano/" + HostFolderName());
    }
    if (saved) ::setenv("XDG_STATE_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace veltrano
