#include "backup/backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "backup/backup_settings.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"
#include "core/lock_set.h"
#include "core/version.h"
#include "core/workstation_folder.h"
#include "support/archive_edit.h"
#include "support/test_prompts.h"
#include "support/test_support.h"

namespace veltrano::backup {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;
using testing::WriteBytes;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Bytes zstd cannot shrink.
Bytes noise(std::size_t size) {
    Bytes out(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

// Every regular file below root (relative path -> bytes), markers and all; the
// markers a backup gave back are cleared in the background, and gone first.
std::map<std::string, Bytes> filesBelow(const std::string& root) {
    FinishClearingRetiredMarkers();
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            out[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
        }
    }
    return out;
}

// A working folder with a file of every kind a backup meets.
struct Fixture {
    TempWorkFolder w;
    std::string work = w.folders().work;
    std::string dest = w.path("copie");
    ScriptedPrompt prompt;

    Fixture() {
        WriteBytes(work + "/DATI_GEN/UTENTE.001", Bytes(608, 0x20));
        WriteBytes(work + "/DATI_GEN/ACCOUNT_PEC.DAT", text("password della posta"));
        WriteBytes(work + "/REGISTRI/2023.CTT", Bytes(4000, 7));
        WriteBytes(work + "/REGISTRI/2024.CTT", Bytes(70000, 1));
        WriteBytes(work + "/REGISTRI/2024.MPR", Bytes(0));
        WriteBytes(work + "/LOG/COTTA.TXT", text("macchina"));
        fs::create_directories(work + "/TORVELLA/2024");
        WriteBytes(work + "/TORVELLA/2024/VENDITE.CSV", text("a;b\n"));
        WriteBytes(work + "/BILANCI/nome con spazi.pdf", text("%PDF"));
        // What is never copied.
        fs::create_directories(work + "/REGISTRI/2022.CTT$");  // a stale marker
        WriteBytes(work + "/REGISTRI/2022.CTT$/OWNER", text("other"));
        WriteBytes(work + "/DATI_GEN/.~PRAZ.TAB.host.1.2.3", text("half"));
        WriteBytes(work + "/LOG/VECCHIO.BAK", text("excluded by the user"));
    }
    BackupOptions options() const {
        BackupOptions o;
        o.workingFolder = work;
        o.destination = dest;
        o.code = "AB12";
        o.exclusions = {"*.BAK"};
        o.workstationFolders = {w.folders().temp};
        return o;
    }
};

std::vector<std::string> copiedFiles(const Manifest& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries) {
        if (!e.folder) out.push_back(e.path);
    }
    return out;
}

TEST(Backup, RoundTripRestoresEveryDataFileByteForByte) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    EXPECT_TRUE(result.name.starts_with("VELTRANO-AB12-")) << result.name;
    EXPECT_TRUE(result.name.ends_with(".tar.zst")) << result.name;
    EXPECT_EQ(result.archive, f.dest + "/" + result.name);
    struct stat st {};
    ASSERT_EQ(::stat(result.archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "folder files hold passwords";
    EXPECT_EQ(result.size, static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(fs::directory_iterator(f.dest)->path().filename(), result.name)
        << "nothing but the archive is left in the destination";

    const std::vector<std::string> expected = {
        "BILANCI/nome con spazi.pdf", "DATI_GEN/ACCOUNT_PEC.DAT",
        "DATI_GEN/UTENTE.001",        "LOG/COTTA.TXT",
        "REGISTRI/2023.CTT",          "REGISTRI/2024.CTT",
        "REGISTRI/2024.MPR",          "TORVELLA/2024/VENDITE.CSV"};
    EXPECT_EQ(copiedFiles(result.manifest), expected);
    EXPECT_EQ(result.files, expected.size());
    EXPECT_EQ(result.manifest.version, ProgramVersion());
    EXPECT_EQ(result.manifest.workstation, HostFolderName());

    const std::string target = f.w.path("ripristino");
    const auto restored = RestoreArchive(result.archive, target);
    EXPECT_EQ(restored.files, expected.size());
    auto original = filesBelow(f.work);
    for (auto it = original.begin(); it != original.end();) {
        const bool copied =
            std::find(expected.begin(), expected.end(), it->first) != expected.end();
        it = copied ? std::next(it) : original.erase(it);
    }
    EXPECT_EQ(filesBelow(target), original);
    for (const auto& name : expected) {
        EXPECT_EQ(fs::last_write_time(f.work + "/" + name),
                  fs::last_write_time(target + "/" + name))
            << name;
    }
    for (const char* folder : {"XFIRMA", "PREVENTIVE", "BILANCI"}) {
        EXPECT_TRUE(fs::is_directory(target + "/" + folder)) << "empty folders come back too";
    }
    EXPECT_FALSE(fs::exists(f.work + "/REGISTRI/2024.CTT$")) << "the markers were given back";
}

// The archive is made file by file, in pieces compressed apart on several
// threads and written as they come: to tools that know nothing of this program
// it is still one zstd stream of one tar archive, the files in the manifest's
// order, then the folders, the MANIFEST last (it needs every file's hash), and
// every file in it whole.
TEST(Backup, TheArchiveIsOneTarStreamToTheStandardTools) {
    if (std::system("command -v zstd >/dev/null && command -v tar >/dev/null") != 0)
        GTEST_SKIP() << "zstd or tar missing";
    Fixture f;
    for (int k = 0; k < 12; ++k) {
        Bytes b(static_cast<std::size_t>(3000 * k + 1), static_cast<std::uint8_t>('a' + k));
        WriteBytes(f.work + "/LOG/N" + std::to_string(k) + ".TXT", b);
    }
    const auto result = MakeBackup(f.options(), f.prompt);
    const std::string stream = f.w.path("flusso.tar");
    const std::string listing = f.w.path("elenco.txt");
    const std::string out = f.w.path("estratto");
    fs::create_directories(out);
    ASSERT_EQ(std::system(("zstd -q -dc '" + result.archive + "' > '" + stream + "'").c_str()), 0);
    ASSERT_EQ(std::system(("tar -tf '" + stream + "' > '" + listing + "'").c_str()), 0);
    ASSERT_EQ(std::system(("tar -xf '" + stream + "' -C '" + out + "'").c_str()), 0);

    const Bytes tar = ReadBytes(stream);
    ASSERT_GE(tar.size(), 1024u);
    EXPECT_EQ(tar.size() % 512, 0u);
    EXPECT_TRUE(std::all_of(tar.end() - 1024, tar.end(), [](std::uint8_t b) { return b == 0; }))
        << "the end of the archive comes last";
    std::vector<std::string> names;
    const Bytes listed = ReadBytes(listing);
    std::istringstream lines(std::string(listed.begin(), listed.end()));
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('/')) line.pop_back();
        names.push_back(line);
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "MANIFEST");
    std::vector<std::string> expected;
    for (bool folders : {false, true}) {
        for (const auto& e : result.manifest.entries) {
            if (e.folder == folders) expected.push_back(e.path);
        }
    }
    expected.push_back("MANIFEST");
    EXPECT_EQ(names, expected)
        << "every entry once, in the manifest's order, none lost behind an end mark";
    for (const auto& e : result.manifest.entries) {
        if (e.folder) continue;
        EXPECT_EQ(ReadBytes(out + "/" + e.path), ReadBytes(f.work + "/" + e.path)) << e.path;
    }
}

TEST(Backup, ExcludedNamesAndPatterns) {
    struct Case {
        std::string path;
        bool excluded;
    };
    const std::vector<std::string> patterns = {"*.BAK", "LOG/TEMP*", "TORVELLA"};
    const std::vector<Case> cases = {
        {"REGISTRI/2024.CTT", false},
        {"REGISTRI/2024.CTT$", true},
        {"REGISTRI/2024.CTT#", true},
        {"DATI_GEN/.~PRAZ.TAB.x.1", true},
        {"LOG/A.BAK", true},
        {"BILANCI/sub/B.BAK", true},
        {"LOG/TEMPERATURE.DAT", true},
        {"LOG/sub/TEMPERATURE.DAT", false},
        {"TORVELLA", true},
        {"DATI_GEN/TORVELLA.TAB", false},
    };
    for (const auto& c : cases) {
        const bool excluded =
            IsExcludedName(BaseNameOf(c.path)) || MatchesExclusion(c.path, patterns);
        EXPECT_EQ(excluded, c.excluded) << c.path;
    }
}

TEST(Backup, WorkstationFoldersStayOutUnlessAskedFor) {
    Fixture f;
    // A workstation folder that lies inside the working folder (the card PIN).
    const std::string station = f.work + "/postazioni/PC1";
    fs::create_directories(station);
    WriteBytes(station + "/APPL.CFG", text("PIN 1234"));
    auto o = f.options();
    o.workstationFolders = {station};
    auto result = MakeBackup(o, f.prompt);
    for (const auto& e : result.manifest.entries) {
        EXPECT_FALSE(e.path.starts_with("postazioni/PC1")) << e.path;
    }

    o.withWorkstationFolder = station;
    o.now += std::chrono::seconds(1);
    result = MakeBackup(o, f.prompt);
    const auto files = copiedFiles(result.manifest);
    const std::string own =
        std::string(kWorkstationArchiveFolder) + "/" + HostFolderName() + "/APPL.CFG";
    EXPECT_NE(std::find(files.begin(), files.end(), own), files.end());
    EXPECT_EQ(
        std::count_if(files.begin(), files.end(),
                      [](const std::string& p) { return p.find("APPL.CFG") != std::string::npos; }),
        1);
}

TEST(Backup, DestinationInsideTheWorkingFolderIsNotCopied) {
    Fixture f;
    auto o = f.options();
    o.destination = f.work + "/COPIE";
    MakeBackup(o, f.prompt);
    o.now += std::chrono::seconds(1);
    const auto second = MakeBackup(o, f.prompt);
    for (const auto& e : second.manifest.entries)
        EXPECT_FALSE(e.path.starts_with("COPIE")) << e.path;
}

TEST(Backup, AnInterruptedChangeIsCompletedBeforeTheCopy) {
    Fixture f;
    const std::string ctt = f.work + "/REGISTRI/2024.CTT", mpr = f.work + "/REGISTRI/2024.MPR";
    // A change killed after its journal was complete: its entries as the writer
    // left them (the files themselves still hold the old contents).
    {
        const std::string other = f.w.path("scratch");
        fs::create_directories(other + "/2024.CTT");
        fs::create_directories(other + "/2024.MPR");
        EXPECT_THROW(ReplaceFilesTogether({{other + "/2024.CTT", text("new batches")},
                                           {other + "/2024.MPR", text("new unloads")}}),
                     IoError);
        WriteBytes(ctt + "#", ReadBytes(other + "/2024.CTT#"));
        WriteBytes(mpr + "#", ReadBytes(other + "/2024.MPR#"));
    }
    const auto result = MakeBackup(f.options(), f.prompt);
    const std::string target = f.w.path("ripristino");
    RestoreArchive(result.archive, target);
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2024.CTT"), text("new batches"));
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2024.MPR"), text("new unloads"));
    EXPECT_FALSE(fs::exists(target + "/REGISTRI/2024.CTT#"));
    EXPECT_FALSE(fs::exists(ctt + "#")) << "the change was finished in the working folder";
}

using ReleasingPrompt = testing::HookedPrompt;

TEST(Backup, WaitsForAWriterWithTheUsualMessage) {
    Fixture f;
    const std::string ctt = f.work + "/REGISTRI/2024.CTT";
    // Another workstation is halfway through a change of 2024.CTT.
    fs::create_directories(ctt + "$");
    WriteBytes(ctt + "$/OWNER", text("other workstation"));
    ReleasingPrompt prompt;
    prompt.onMessage = [&] {
        WriteBytes(ctt, text("after the change"));
        fs::remove_all(ctt + "$");
    };
    const auto result = MakeBackup(f.options(), prompt);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], LockWaitMessage(ctt));
    const std::string target = f.w.path("ripristino");
    RestoreArchive(result.archive, target);
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2024.CTT"), text("after the change"));
}

// Only the markers the writers take are taken: a history's is its record
// file's, also while the record file is being created; a printed document has
// none. Markers nobody's writers take, left there, hold nothing up.
TEST(Backup, TakesOnlyTheMarkersTheWritersTake) {
    Fixture f;
    const std::string pdf = f.work + "/BILANCI/nome con spazi.pdf";
    const std::string history = f.work + "/REGISTRI/2024.CTT.STO";
    const std::string created = f.work + "/REGISTRI/2025.CTT";
    const std::string createdHistory = created + ".STO";
    WriteBytes(history, text("history of 2024"));
    WriteBytes(createdHistory, text("history of 2025, begun"));
    for (const std::string& p : {pdf, history}) {
        fs::create_directories(p + "$");
        WriteBytes(p + "$/OWNER", text("left by someone"));
    }
    // Another workstation is creating 2025.CTT: its history is there already.
    fs::create_directories(created + "$");
    WriteBytes(created + "$/OWNER", text("other workstation"));
    ReleasingPrompt prompt;
    prompt.onMessage = [&] {
        if (prompt.messages.back() != LockWaitMessage(created)) {
            ADD_FAILURE() << prompt.messages.back();
            for (const std::string& p : {pdf, history})
                fs::remove_all(p + "$");  // so that the backup goes on
            return;
        }
        WriteBytes(created, text("first record"));
        WriteBytes(createdHistory, text("history of 2025, with the first record"));
        fs::remove_all(created + "$");
    };
    const auto result = MakeBackup(f.options(), prompt);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{LockWaitMessage(created)});
    const std::string target = f.w.path("ripristino");
    RestoreArchive(result.archive, target);
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2025.CTT"), text("first record"));
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2025.CTT.STO"),
              text("history of 2025, with the first record"));
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2024.CTT.STO"), text("history of 2024"));
    EXPECT_EQ(ReadBytes(target + "/BILANCI/nome con spazi.pdf"), text("%PDF"));
    FinishClearingRetiredMarkers();
    for (const std::string& p : {pdf, history})
        EXPECT_EQ(ReadBytes(p + "$/OWNER"), text("left by someone")) << p;
}

// The markers below the working folder, whoever holds them (the fixture's stale
// one aside).
std::set<std::string> markersBelow(const std::string& work) {
    // Markers given back are cleared in the background: a folder may go while
    // it is walked, and then the walk starts again.
    for (;;) {
        std::set<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string p = it->path().string();
            if (p.ends_with("$") && !p.ends_with("/2022.CTT$")) out.insert(p);
        }
        if (!ec) return out;
    }
}

// The markers are taken several at once: a change of another workstation that
// holds two of them still gets the usual message for the first in lock order,
// with nothing of the backup held while the message is up, and no file is read
// before every marker is the backup's.
TEST(Backup, AnotherChangeHoldingMarkersIsWaitedForBeforeAnyRead) {
    Fixture f;
    auto o = f.options();
    const std::string mpr = f.work + "/REGISTRI/2024.MPR";
    const std::string csv = f.work + "/TORVELLA/2024/VENDITE.CSV";
    ScriptedPrompt quiet;
    auto other = std::make_unique<LockSet>(std::vector<std::string>{csv, mpr}, quiet);
    const std::set<std::string> others{mpr + "$", csv + "$"};
    std::vector<std::string> read;
    std::set<std::string> heldAtFirstRead;
    o.progress = [&](const Progress& p) {
        if (p.step != Progress::Step::Reading) return;
        if (read.empty()) heldAtFirstRead = markersBelow(f.work);
        read.push_back(p.file);
    };
    ReleasingPrompt prompt;
    prompt.onMessage = [&] {
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(markersBelow(f.work), others) << "the backup holds nothing while it waits";
        if (prompt.messages.size() == 3) {
            WriteBytes(mpr, text("unloads of the other change"));
            other.reset();
        }
    };
    const auto result = MakeBackup(o, prompt);
    EXPECT_EQ(prompt.messages, std::vector<std::string>(3, LockWaitMessage(mpr)));
    EXPECT_EQ(read.size(), result.files);
    std::set<std::string> everyFile;
    for (const auto& p : copiedFiles(result.manifest)) {
        // A printed document is written under no marker.
        if (!p.ends_with(".pdf")) everyFile.insert(f.work + "/" + p + "$");
    }
    EXPECT_EQ(heldAtFirstRead, everyFile) << "every marker is held before the first read";
    EXPECT_TRUE(markersBelow(f.work).empty());
    const std::string target = f.w.path("ripristino");
    RestoreArchive(result.archive, target);
    EXPECT_EQ(ReadBytes(target + "/REGISTRI/2024.MPR"), text("unloads of the other change"));
}

// The archive is written while the files are read, under a temporary name of
// the owner only, and grows before the last file is read once there is a large
// write's worth of it: a frame is announced as written only once it is in the
// file.
TEST(Backup, TheArchiveIsWrittenWhileTheFilesAreRead) {
    Fixture f;
    // Listed first, more than a write's worth.
    WriteBytes(f.work + "/BILANCI/grande.pdf", noise(5u << 20));
    auto o = f.options();
    const auto temporary = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(f.dest)) {
            if (e.path().filename().string().starts_with(".~")) found.push_back(e.path().string());
        }
        return found;
    };
    bool sawTemporaryAtFirstRead = false;
    bool grewBeforeTheLastRead = false;
    std::size_t reads = 0;
    std::vector<std::string> writtenEmpty;
    std::vector<std::string> written;
    o.progress = [&](const Progress& p) {
        const auto found = temporary();
        if (p.step == Progress::Step::Reading) {
            if (reads++ == 0 && found.size() == 1) {
                sawTemporaryAtFirstRead = true;
                EXPECT_EQ(fs::status(found.front()).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
            }
            if (p.done + 1 == p.total && found.size() == 1) {
                // The first files' frames reach the file while the markers are
                // still held for the last read.
                for (int k = 0; k < 1000 && !grewBeforeTheLastRead; ++k) {
                    grewBeforeTheLastRead = fs::file_size(found.front()) > 0;
                    if (!grewBeforeTheLastRead) ::usleep(10000);
                }
            }
        } else if (p.step == Progress::Step::Writing) {
            written.push_back(p.file);
            if (found.size() != 1 || fs::file_size(found.front()) == 0)
                writtenEmpty.push_back(p.file);
        }
    };
    const auto result = MakeBackup(o, f.prompt);
    EXPECT_TRUE(sawTemporaryAtFirstRead);
    EXPECT_TRUE(grewBeforeTheLastRead);
    EXPECT_EQ(writtenEmpty, std::vector<std::string>{});
    std::vector<std::string> files;
    for (const auto& e : result.manifest.entries) {
        if (!e.folder) files.push_back(e.path);
    }
    EXPECT_EQ(written, files) << "every file announced once, in the archive's order";
    EXPECT_TRUE(temporary().empty());
}

// A user who gives up at the message: nothing read, nothing written, and every
// marker the backup took is given back; the other's stay.
TEST(Backup, GivingUpWhileAnotherChangeHoldsAMarkerLeavesNothingHeld) {
    Fixture f;
    auto o = f.options();
    const std::string ctt = f.work + "/REGISTRI/2024.CTT";
    ScriptedPrompt quiet;
    LockSet other({ctt}, quiet);
    bool readAny = false;
    o.progress = [&](const Progress& p) { readAny |= p.step == Progress::Step::Reading; };
    struct GivingUp : Prompt {
        void message(const std::string&) override { throw BackupError("annullato"); }
        bool askYesNo(const std::string&) override { return false; }
    } givingUp;
    EXPECT_THROW(MakeBackup(o, givingUp), BackupError);
    EXPECT_FALSE(readAny);
    EXPECT_EQ(markersBelow(f.work), std::set<std::string>{ctt + "$"});
    EXPECT_TRUE(!fs::exists(f.dest) || fs::is_empty(f.dest));
}

TEST(Backup, AMarkerOverriddenDuringTheReadLeavesNoArchive) {
    Fixture f;
    auto o = f.options();
    const std::string ctt = f.work + "/REGISTRI/2024.CTT";
    bool overridden = false;
    o.progress = [&](const Progress& p) {
        if (p.step == Progress::Step::Reading && !overridden) {
            WriteBytes(ctt + "$/OWNER", text("a waiting user said yes"));
            overridden = true;
        }
    };
    EXPECT_THROW(MakeBackup(o, f.prompt), IoError);
    EXPECT_TRUE(overridden);
    EXPECT_TRUE(fs::is_empty(f.dest)) << "no archive, no temporary file";
    // The marker is the waiting user's now: left to them; the others went back.
    EXPECT_EQ(ReadBytes(ctt + "$/OWNER"), text("a waiting user said yes"));
    EXPECT_EQ(markersBelow(f.work), std::set<std::string>{ctt + "$"});
}

// The markers renamed aside at the release are cleared after the backup's
// result, on a thread of the process's own: a process that ends right after a
// backup ends cleanly and leaves none of them in the folder.
TEST(Backup, AProcessEndingRightAfterABackupLeavesNoRetiredMarker) {
    Fixture f;
    FinishClearingRetiredMarkers();  // no thread of an earlier test at the fork
    EXPECT_EXIT(
        {
            (void)MakeBackup(f.options(), f.prompt);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> retired;
    for (const auto& e : fs::recursive_directory_iterator(f.work)) {
        if (e.path().filename().string().starts_with(".~retired."))
            retired.push_back(e.path().string());
    }
    EXPECT_EQ(retired, std::vector<std::string>{});
    EXPECT_EQ(markersBelow(f.work), std::set<std::string>{});
    EXPECT_EQ(ArchivesOf(f.dest, f.options().code).size(), 1u) << "the backup was made";
}

TEST(Backup, RotationKeepsTheNewestAfterAVerifiedOne) {
    Fixture f;
    auto o = f.options();
    o.keep = 2;
    const auto start = std::chrono::system_clock::now();
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
        o.now = start + std::chrono::hours(24 * k);
        names.push_back(MakeBackup(o, f.prompt).name);
    }
    // Another company's archive and a file of the user are never touched.
    WriteBytes(f.dest + "/VELTRANO-ZZ99-20200101-000000.tar.zst", text("x"));
    WriteBytes(f.dest + "/appunti.txt", text("x"));
    EXPECT_EQ(ArchivesOf(f.dest, "AB12"), (std::vector<std::string>{names[1], names[2]}));

    // A backup that fails after reading removes nothing.
    o.keep = 1;
    o.now = start + std::chrono::hours(24 * 3);
    o.progress = [](const Progress& p) {
        if (p.step == Progress::Step::Verifying) throw BackupError("disco pieno");
    };
    EXPECT_THROW(MakeBackup(o, f.prompt), BackupError);
    EXPECT_EQ(ArchivesOf(f.dest, "AB12"), (std::vector<std::string>{names[1], names[2]}));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dest), fs::directory_iterator()), 4);

    o.progress = nullptr;
    const auto last = MakeBackup(o, f.prompt);
    EXPECT_EQ(ArchivesOf(f.dest, "AB12"), std::vector<std::string>{last.name});
    EXPECT_EQ(last.removed, (std::vector<std::string>{names[1], names[2]}));
    EXPECT_TRUE(FileExists(f.dest + "/VELTRANO-ZZ99-20200101-000000.tar.zst"));
}

const auto rewrite = testing::RewriteArchive;

// Archives of earlier versions hold the MANIFEST first, then the folders, then
// the files: the same entries in another order.
void writeInTheOldOrder(const std::string& from, const std::string& to) {
    auto entries = testing::ReadArchiveEntries(from);
    const auto rank = [](const testing::ArchiveEntryCopy& e) {
        if (e.name() == "MANIFEST") return 0;
        return archive_entry_filetype(e.header.get()) == AE_IFDIR ? 1 : 2;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    testing::WriteArchiveEntries(to, entries);
}

TEST(Backup, ArchivesWithTheManifestFirstStillVerifyAndRestore) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    const std::string old = f.w.path("vecchio.tar.zst");
    writeInTheOldOrder(result.archive, old);
    const auto entries = testing::ReadArchiveEntries(old);
    ASSERT_FALSE(entries.empty());
    ASSERT_EQ(entries.front().name(), "MANIFEST");
    EXPECT_EQ(VerifyArchive(old), result.manifest);
    const std::string target = f.w.path("ripristino");
    const auto restored = RestoreArchive(old, target);
    EXPECT_EQ(restored.manifest, result.manifest);
    EXPECT_EQ(restored.files, result.files);
    for (const auto& e : result.manifest.entries) {
        if (e.folder) {
            EXPECT_TRUE(fs::is_directory(target + "/" + e.path)) << e.path;
        } else {
            EXPECT_EQ(ReadBytes(target + "/" + e.path), ReadBytes(f.work + "/" + e.path)) << e.path;
        }
    }
}

// Entries before the MANIFEST wait for it in memory: no more of them than a
// MANIFEST of the largest size read could list. A small archive (the entries'
// long names compress to almost nothing) must not make the reader hold more.
TEST(Backup, EntriesBeforeTheManifestAreNotHeldBeyondWhatItCouldList) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    auto entries = testing::ReadArchiveEntries(result.archive);
    ASSERT_FALSE(entries.empty());
    ASSERT_EQ(entries.back().name(), "MANIFEST");
    // 4,100 empty files named with 64 KiB each: 269 MB of MANIFEST lines, past
    // its 256 MiB limit from the 4,092nd.
    std::vector<testing::ArchiveEntryCopy> padded;
    const auto nameOf = [](int k) {
        std::string n = std::to_string(100000 + k);
        return "X/" + n + std::string(65536 - n.size() - 2, 'a');
    };
    for (int k = 0; k < 4100; ++k) {
        std::shared_ptr<archive_entry> e(archive_entry_clone(entries.back().header.get()),
                                         archive_entry_free);
        archive_entry_set_pathname(e.get(), nameOf(k).c_str());
        archive_entry_set_size(e.get(), 0);
        padded.push_back({e, std::string()});
    }
    padded.insert(padded.end(), entries.begin(), entries.end());
    const std::string hostile = f.w.path("lunghi.tar.zst");
    testing::WriteArchiveEntries(hostile, padded);
    EXPECT_LT(fs::file_size(hostile), 4u << 20);
    try {
        VerifyArchive(hostile);
        ADD_FAILURE() << "verified";
    } catch (const BackupError& e) {
        // Refused where the limit was passed, not at the MANIFEST.
        const std::string what = e.what();
        const std::string head = "archivio " + hostile + " danneggiato: il file ";
        EXPECT_TRUE(what == head + nameOf(4091) + " non è nel MANIFEST")
            << what.substr(0, head.size() + 8);
    }
}

// Every kind of damage, to an archive of this version (the MANIFEST last) and
// to one of earlier versions (the MANIFEST first).
// The tar stream an archive holds, through every frame with its checksum; none
// when a frame does not decompress or fails its checksum.
std::optional<Bytes> TarStreamOf(const Bytes& archive) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> d(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    Bytes out;
    ZSTD_inBuffer in{archive.data(), archive.size(), 0};
    std::size_t left = 0;
    while (in.pos < in.size) {
        const std::size_t used = out.size();
        out.resize(used + ZSTD_DStreamOutSize());
        ZSTD_outBuffer o{out.data() + used, ZSTD_DStreamOutSize(), 0};
        left = ZSTD_decompressStream(d.get(), &o, &in);
        out.resize(used + o.pos);
        if (ZSTD_isError(left)) return std::nullopt;
    }
    if (left != 0) return std::nullopt;  // the last frame cut short
    return out;
}

// Each frame of an archive carries a checksum of what it holds, so a changed
// byte is refused wherever it is: in a file's content, but also in its padding
// or in a header field the MANIFEST does not compare. A few bytes of a frame's
// own header (its window size, say) change nothing the archive holds: such an
// archive may pass, and must then still hold every byte it held. (Archives made
// before frames had checksums are checked on what the MANIFEST compares, as
// the cases of the next test show.)
TEST(Backup, AChangedByteOfAnArchiveIsRefusedUnlessItHoldsTheSameBytes) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    const Bytes good = ReadBytes(result.archive);
    const auto goodTar = TarStreamOf(good);
    ASSERT_TRUE(goodTar.has_value());
    ASSERT_GT(good.size(), 1000u);
    const std::string damaged = f.w.path("danneggiato.tar.zst");
    std::size_t refused = 0;
    std::size_t refusedAfterMiddle = good.size();  // restored below
    for (std::size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(good.size()));
        Bytes b = good;
        b[at] ^= 0x40;
        WriteBytes(damaged, b);
        try {
            VerifyArchive(damaged);
            EXPECT_TRUE(TarStreamOf(b) == goodTar) << "accepted with other contents";
        } catch (const BackupError& e) {
            ++refused;
            if (at >= good.size() / 2 && refusedAfterMiddle == good.size()) refusedAfterMiddle = at;
            EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
        }
    }
    // Only header bytes may pass: a few per frame, not a share of the content.
    EXPECT_GT(refused, good.size() * 9 / 10);

    ASSERT_LT(refusedAfterMiddle, good.size());
    Bytes b = good;
    b[refusedAfterMiddle] ^= 0x40;
    WriteBytes(damaged, b);
    const std::string target = f.w.path("ripristino");
    EXPECT_THROW(RestoreArchive(damaged, target), BackupError);
    EXPECT_FALSE(fs::exists(target)) << "restore wrote nothing";
}

TEST(Backup, DamagedArchivesAreRefusedNamingTheFile) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    const std::string old = f.w.path("vecchio.tar.zst");
    writeInTheOldOrder(result.archive, old);
    for (const std::string& source : {result.archive, old}) {
        SCOPED_TRACE(source);
        const Bytes good = ReadBytes(source);
        ASSERT_NO_THROW(VerifyArchive(source));

        struct Case {
            std::string name;
            std::function<void(const std::string& path)> damage;
            std::string named;  // what the message must name
        };
        const std::vector<Case> cases = {
            {"truncated in the middle",
             [&](const std::string& p) {
                 WriteBytes(p, Bytes(good.begin(), good.begin() + good.size() / 2));
             },
             "danneggiato"},
            {"truncated at the end",
             [&](const std::string& p) { WriteBytes(p, Bytes(good.begin(), good.end() - 20)); },
             "danneggiato"},
            {"missing file",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string&) {
                     return std::string(archive_entry_pathname(e)) != "REGISTRI/2023.CTT";
                 });
             },
             "manca il file REGISTRI/2023.CTT"},
            {"changed content behind a valid compression",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string& data) {
                     if (std::string(archive_entry_pathname(e)) == "DATI_GEN/UTENTE.001")
                         data[10] = 'X';
                     return true;
                 });
             },
             "il contenuto del file DATI_GEN/UTENTE.001 non corrisponde"},
            {"changed time",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string&) {
                     if (std::string(archive_entry_pathname(e)) == "REGISTRI/2024.CTT") {
                         archive_entry_set_mtime(e, archive_entry_mtime(e),
                                                 archive_entry_mtime_nsec(e) ^ 1);
                     }
                     return true;
                 });
             },
             "la data del file REGISTRI/2024.CTT non corrisponde"},
            {"extra file",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string&) {
                     if (std::string(archive_entry_pathname(e)) == "LOG/COTTA.TXT") {
                         archive_entry_set_pathname(e, "LOG/ALTRO.TXT");
                     }
                     return true;
                 });
             },
             "il file LOG/ALTRO.TXT non è nel MANIFEST"},
            {"altered manifest",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string& data) {
                     if (std::string(archive_entry_pathname(e)) == "MANIFEST") {
                         data.replace(data.find("postazione\t"), 11, "postazione\tX");
                     }
                     return true;
                 });
             },
             "il file MANIFEST è stato alterato"},
            {"not an archive", [&](const std::string& p) { WriteBytes(p, text("hello")); },
             "non si apre"},
            {"manifest missing",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string&) {
                     return std::string(archive_entry_pathname(e)) != "MANIFEST";
                 });
             },
             "manca il file MANIFEST"},
            {"two manifests",
             [&](const std::string& p) {
                 auto entries = testing::ReadArchiveEntries(source);
                 for (const auto& e : testing::ReadArchiveEntries(source)) {
                     if (e.name() == "MANIFEST") entries.push_back(e);
                 }
                 testing::WriteArchiveEntries(p, entries);
             },
             "il file MANIFEST compare più di una volta"},
            {"a path leading out of the folder",
             [&](const std::string& p) {
                 rewrite(source, p, [](archive_entry* e, std::string&) {
                     if (std::string(archive_entry_pathname(e)) == "LOG/COTTA.TXT") {
                         archive_entry_set_pathname(e, "../COTTA.TXT");
                     }
                     return true;
                 });
             },
             "il file ../COTTA.TXT non è nel MANIFEST"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string damaged = f.w.path("danneggiato.tar.zst");
            c.damage(damaged);
            try {
                VerifyArchive(damaged);
                ADD_FAILURE() << "accepted";
            } catch (const BackupError& e) {
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
            }
            const std::string target = f.w.path("ripristino");
            EXPECT_THROW(RestoreArchive(damaged, target), BackupError);
            EXPECT_FALSE(fs::exists(target)) << "restore wrote nothing";
            for (const auto& e : fs::directory_iterator(f.w.root())) {
                EXPECT_FALSE(e.path().filename().string().starts_with(".~")) << e.path();
            }
            fs::remove(damaged);
            EXPECT_FALSE(fs::exists(f.w.path("COTTA.TXT"))) << "nothing written outside";
        }
    }
}

// The archive changes on the disk between its writing and its reading back (a
// failing stick, a share that mangles a write): the backup is not reported done,
// its temporary file is gone and the older archive is kept. The damage is done
// when the reading back is announced, before the archive is opened again.
TEST(Backup, AnArchiveDamagedBeforeItsReadBackIsNotKept) {
    Fixture f;
    auto o = f.options();
    o.keep = 1;
    const auto start = std::chrono::system_clock::now();
    o.now = start;
    const std::string older = MakeBackup(o, f.prompt).name;
    const auto namesInDestination = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(f.dest))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    struct Case {
        std::string name;
        std::function<void(const std::string& path)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated",
         [](const std::string& p) {
             Bytes b = ReadBytes(p);
             b.resize(b.size() / 2);
             WriteBytes(p, b);
         }},
        {"changed byte",
         [](const std::string& p) {
             Bytes b = ReadBytes(p);
             b[b.size() / 2] ^= 0x40;
             WriteBytes(p, b);
         }},
        {"a file's bytes changed behind a valid compression",
         [&](const std::string& p) {
             const std::string copy = f.w.path("riscritto.tar.zst");
             rewrite(p, copy, [](archive_entry* e, std::string& data) {
                 if (std::string(archive_entry_pathname(e)) == "REGISTRI/2024.CTT") data[5] = 'X';
                 return true;
             });
             fs::rename(copy, p);
         }},
    };
    int day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        o.now = start + std::chrono::hours(24 * ++day);
        bool damaged = false;
        o.progress = [&](const Progress& p) {
            if (p.step != Progress::Step::Verifying || damaged) return;
            damaged = true;
            std::vector<std::string> temporary;
            for (const auto& name : namesInDestination()) {
                if (name.starts_with(".~")) temporary.push_back(f.dest + "/" + name);
            }
            ASSERT_EQ(temporary.size(), 1u) << "the archive is written under a temporary name";
            c.damage(temporary.front());
        };
        EXPECT_THROW(MakeBackup(o, f.prompt), BackupError);
        EXPECT_TRUE(damaged) << "the archive was not read back";
        EXPECT_EQ(namesInDestination(), std::vector<std::string>{older})
            << "no temporary file, no new archive, the older one kept";
        EXPECT_FALSE(fs::exists(f.work + "/REGISTRI/2024.CTT$")) << "the markers were given back";
    }

    // Undamaged, the same backup is kept, and only then does the older one go.
    o.progress = nullptr;
    o.now = start + std::chrono::hours(24 * ++day);
    const auto kept = MakeBackup(o, f.prompt);
    EXPECT_EQ(namesInDestination(), std::vector<std::string>{kept.name});
    EXPECT_EQ(kept.removed, std::vector<std::string>{older});
}

// The archive is written on a thread of its own: a write refused there (a full
// stick, a quota) must end the backup with the disk's reason, without waiting
// forever for a queue nobody empties, and leave nothing behind.
TEST(Backup, AWriteRefusedByTheDiskEndsTheBackupWithItsReasonAndLeavesNothing) {
    Fixture f;
    auto o = f.options();
    o.keep = 1;
    const auto start = std::chrono::system_clock::now();
    o.now = start;
    const std::string older = MakeBackup(o, f.prompt).name;
    // So that the archive outgrows the limit below.
    WriteBytes(f.work + "/BILANCI/grande.pdf", noise(6u << 20));

    // No file of this process may grow past 2 MiB meanwhile: the writes beyond
    // fail with EFBIG instead of the signal.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 2u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string what;
    bool threw = false;
    o.now = start + std::chrono::hours(24);
    try {
        MakeBackup(o, f.prompt);
    } catch (const std::exception& e) {
        threw = true;
        what = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_NE(what.find(f.dest), std::string::npos) << what;
    EXPECT_NE(what.find("Scrittura"), std::string::npos) << what;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.dest))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{older})
        << "no temporary file, no new archive, the older one kept";
    EXPECT_FALSE(fs::exists(f.work + "/REGISTRI/2024.CTT$")) << "the markers were given back";
}

TEST(Backup, RestoreRefusesAFolderWithData) {
    Fixture f;
    const auto result = MakeBackup(f.options(), f.prompt);
    const std::string target = f.w.path("occupata");
    fs::create_directories(target);
    WriteBytes(target + "/qualcosa.txt", text("dati"));
    try {
        RestoreArchive(result.archive, target);
        ADD_FAILURE() << "restored over data";
    } catch (const BackupError& e) {
        EXPECT_EQ(std::string(e.what()), NotEmptyMessage(target));
    }
    EXPECT_EQ(filesBelow(target).size(), 1u);
    // The working folder itself is refused the same way.
    EXPECT_THROW(RestoreArchive(result.archive, f.work), BackupError);

    // An empty folder is fine.
    const std::string empty = f.w.path("vuota");
    fs::create_directories(empty);
    const auto restored = RestoreArchive(result.archive, empty);
    EXPECT_EQ(restored.files, result.files);
    EXPECT_EQ(ReadBytes(empty + "/REGISTRI/2024.CTT"), Bytes(70000, 1));
}

TEST(Backup, ManifestRoundTripAndRefusals) {
    Manifest m;
    m.version = "1.2";
    m.date = "2024-05-01 10:30:00";
    m.workstation = "PC\t1";
    m.entries.push_back({"DATI_GEN", true, 0, 5, 6, ""});
    m.entries.push_back({"DATI_GEN/a\nb\\c", false, 12, -3, 999999999, std::string(64, 'a')});
    const std::string t = FormatManifest(m);
    ASSERT_EQ(ParseManifest(t), m);

    const std::vector<std::pair<std::string, std::string>> alterations = {
        {"\t12\t", "\t13\t"},
        {"DATI_GEN\n", "../DATI_GEN\n"},
        {"versione", "version"},
    };
    for (const auto& [from, to] : alterations) {
        std::string changed = t;
        changed.replace(changed.find(from), from.size(), to);
        EXPECT_FALSE(ParseManifest(changed)) << from;
        // Even with its last line made to match, a path outside the folder is refused.
        const auto body = changed.substr(0, changed.rfind("fine\t"));
        const auto resealed = body + "fine\t" + Sha256Hex(body.data(), body.size()) + "\n";
        EXPECT_EQ(ParseManifest(resealed).has_value(), from == "\t12\t") << from;
    }
    EXPECT_FALSE(ParseManifest(t.substr(0, t.size() - 1)));
}

TEST(BackupSettings, RoundTripAndDefaults) {
    TempWorkFolder w;
    const std::string station = w.folders().temp;
    EXPECT_EQ(LoadBackupSettings(station), BackupSettings{});
    BackupSettings s;
    s.destination = "/media/chiavetta";
    s.reminderDays = 0;
    s.keep = 3;
    s.exclusions = {"*.BAK", "LOG/TEMP*"};
    SaveBackupSettings(station, s);
    EXPECT_EQ(LoadBackupSettings(station), s);
    WriteBytes(station + "/" + kBackupSettingsFile, text("giorni=abc\ncopie=0\n"));
    EXPECT_EQ(LoadBackupSettings(station), BackupSettings{}) << "unreadable values keep defaults";
}

TEST(BackupSettings, LastBackupRecordAndReminder) {
    TempWorkFolder w;
    ScriptedPrompt prompt;
    const std::string datiGen = w.folders().datiGen;
    EXPECT_FALSE(ReadLastBackup(datiGen));
    const LastBackup last{"2024-05-01 10:30:00", "VELTRANO-AB12-20240501-103000.tar.zst", 1234};
    WriteLastBackup(datiGen, last, prompt);
    EXPECT_EQ(ReadLastBackup(datiGen), last);
    EXPECT_FALSE(fs::exists(datiGen + "/" + std::string(kLastBackupFile) + "$"));

    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 1;
    tm.tm_hour = 10;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    const auto taken = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    struct Case {
        int days;
        bool recorded;
        std::chrono::hours after;
        bool due;
    };
    const std::vector<Case> cases = {
        {7, true, std::chrono::hours(24 * 7 - 1), false},
        {7, true, std::chrono::hours(24 * 7), true},
        {7, false, std::chrono::hours(0), true},
        {0, false, std::chrono::hours(24 * 400), false},
        {1, true, std::chrono::hours(25), true},
    };
    for (const auto& c : cases) {
        BackupSettings s;
        s.reminderDays = c.days;
        EXPECT_EQ(ReminderDue(s, c.recorded ? std::optional(last) : std::nullopt, taken + c.after),
                  c.due)
            << c.days << " " << c.after.count();
    }
    EXPECT_EQ(SizeText(1234), "1,2 KB");
    EXPECT_EQ(SizeText(512), "512 byte");
}

}  // namespace
}  // namespace veltrano::backup
