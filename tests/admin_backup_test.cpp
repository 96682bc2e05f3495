// The backup commands of the real veltrano-admin binary on a demo folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/archive_edit.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using veltrano::Bytes;
using veltrano::testing::ReadBytes;
using veltrano::testing::TempWorkFolder;
using veltrano::testing::WriteBytes;

// What one run of the binary left: its exit status (-1 when it did not exit normally) and
// everything it wrote to stdout and stderr.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Reads a whole file as text; run uses it for the redirected outputs once the command has ended.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The workstation's own folder is kept inside the test's folder.
Outcome run(const TempWorkFolder& w, const std::string& args) {
    const std::string out = w.path("out.txt");
    const std::string err = w.path("err.txt");
    // Paths are single-quoted for the shell. stdout and stderr go to files, so the binary never
    // writes to a terminal, which the first test relies on.
    const std::string cmd = "XDG_STATE_HOME='" + w.path("state") + "' '" +
                            std::string(VELTRANO_ADMIN_BINARY) + "' " + args + " >'" + out +
                            "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    // A run ended by a signal fails the test here and reports status -1.
    EXPECT_TRUE(WIFEXITED(raw)) << cmd;
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// Keys are paths relative to root, so two trees compare equal when they hold the same relative
// paths with the same bytes.
std::map<std::string, Bytes> filesBelow(const std::string& root) {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Only regular files are collected; folders themselves are not compared.
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
    }
    return out;
}

// Expects the folder to hold exactly one entry, the archive just made. With none, it returns an
// empty path after the expectation has already failed.
std::string onlyArchiveIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().string());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : names[0];
}

struct DemoFolder {
    TempWorkFolder w;
    // w is declared first so it exists when demo and dest take their paths from it.
    std::string demo = w.path("demo");
    std::string dest = w.path("copie");
    DemoFolder() {
        // The demo command fills the demo folder. A failure is reported, but the test goes on.
        const Outcome r = run(w, "demo '" + demo + "'");
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

TEST(AdminBackup, DemoFolderRoundTripIsByteIdentical) {
    DemoFolder d;
    const Outcome b = run(d.w, "backup '" + d.demo + "' --to '" + d.dest + "'");
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string archive = onlyArchiveIn(d.dest);
    EXPECT_NE(b.out.find("copia salvata e verificata: " + archive), std::string::npos) << b.out;
    EXPECT_EQ(b.err, "") << "no progress line when stderr is not a terminal";

    // The archive is verified on its own before it is restored.
    const Outcome v = run(d.w, "backup --verify '" + archive + "'");
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_NE(v.out.find(": integro, "), std::string::npos) << v.out;

    const std::string target = d.w.path("ripristinata");
    const Outcome r = run(d.w, "restore '" + archive + "' '" + target + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // restore ends by checking the restored folder, which must report no problem.
    EXPECT_NE(r.out.find("verifica della cartella: nessun problema"), std::string::npos) << r.out;

    auto original = filesBelow(d.demo);
    // The record of the last good backup was written after the copy was taken.
    const auto record = original.extract("DATI_GEN/ULTIMA_COPIA.TXT");
    ASSERT_FALSE(record.empty());
    const std::string recordText(record.mapped().begin(), record.mapped().end());
    EXPECT_NE(recordText.find("nome=" + fs::path(archive).filename().string()), std::string::npos)
        << recordText;
    const auto restored = filesBelow(target);
    // More than 20 files keeps the comparison from passing on two nearly empty trees.
    EXPECT_GT(restored.size(), 20u);
    // Every other file must come back with the same relative path and the same bytes.
    EXPECT_EQ(restored, original);
}

TEST(AdminBackup, DamageIsRefusedByVerifyAndRestore) {
    DemoFolder d;
    // With --keep 3 and a single backup made, the destination still holds just one archive.
    ASSERT_EQ(run(d.w, "backup '" + d.demo + "' --to '" + d.dest + "' --keep 3").status, 0);
    const std::string archive = onlyArchiveIn(d.dest);
    const Bytes good = ReadBytes(archive);
    struct Case {
        std::string name;
        std::function<void(const std::string&)> damage;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"truncated",
         [&](const std::string& p) {
             // Keeps the first two thirds of the good archive's bytes.
             WriteBytes(p, Bytes(good.begin(), good.begin() + good.size() * 2 / 3));
         },
         "danneggiato"},
        {"changed byte",
         [&](const std::string& p) {
             Bytes b = good;
             // Flips the lowest bit of the byte one third of the way in.
             b[b.size() / 3] ^= 0x01;
             WriteBytes(p, b);
         },
         "danneggiato"},
        {"missing file",
         [&](const std::string& p) {
             // Rewrites the archive copying every entry except DATI_GEN/UTENTE.001.
             veltrano::testing::RewriteArchive(archive, p, [](archive_entry* e, std::string&) {
                 return std::string(archive_entry_pathname(e)) != "DATI_GEN/UTENTE.001";
             });
         },
         "manca il file DATI_GEN/UTENTE.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes over the same damaged file and restores into the same target. A case
        // that left the target behind would also fail the check in the later cases.
        const std::string damaged = d.w.path("rotto.tar.zst");
        c.damage(damaged);
        const Outcome v = run(d.w, "backup --verify '" + damaged + "'");
        // Damage gives status 1 on both verify and restore, with the same message on stderr.
        EXPECT_EQ(v.status, 1);
        EXPECT_NE(v.err.find(c.message), std::string::npos) << v.err;
        const std::string target = d.w.path("ripristinata");
        const Outcome r = run(d.w, "restore '" + damaged + "' '" + target + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused restore must not even create the target folder.
        EXPECT_FALSE(fs::exists(target)) << "nothing written";
    }
}

TEST(AdminBackup, RestoreRefusesAFolderWithDataAndUsageErrors) {
    DemoFolder d;
    ASSERT_EQ(run(d.w, "backup '" + d.demo + "' --to '" + d.dest + "'").status, 0);
    const std::string archive = onlyArchiveIn(d.dest);
    const auto before = filesBelow(d.demo);
    // Restoring into the demo folder itself, which holds data, is refused with status 2 and leaves
    // every file as it was.
    const Outcome r = run(d.w, "restore '" + archive + "' '" + d.demo + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("contiene già dei dati"), std::string::npos) << r.err;
    EXPECT_EQ(filesBelow(d.demo), before);

    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Status 2 marks wrong or missing arguments. The last case, an archive that does not exist,
    // fails on the archive itself and gives 1.
    const std::vector<Case> cases = {
        {"backup '" + d.demo + "'", 2, "indicare la destinazione"},
        {"backup '" + d.demo + "' --to", 2, "--to vuole un valore"},
        {"backup '" + d.demo + "' --to x --keep 0", 2, "--keep vuole un numero"},
        {"backup --verify '" + archive + "' --to x", 2, "solo il file"},
        {"backup '" + d.w.path("nessuna") + "' --to x", 2, "non è una cartella di lavoro"},
        {"restore '" + archive + "'", 2, "indicare l'archivio e la cartella"},
        {"backup --verify '" + d.w.path("nessuno.tar.zst") + "'", 1, "non si apre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = run(d.w, c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

}  // namespace
