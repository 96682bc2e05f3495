// The progress line of the backup commands: what is told for each file, and how
// a long name is cut to the terminal's width.

#include <gtest/gtest.h>

#include <string>

#include "admin/backup_command.h"
#include "backup/backup.h"
#include "core/cp1252.h"

namespace veltrano::admin {
namespace {

using backup::Progress;

Progress At(Progress::Step step, std::size_t done, std::size_t total, std::string file) {
    Progress p;
    p.step = step;
    p.done = done;
    p.total = total;
    p.file = std::move(file);
    return p;
}

TEST(AdminBackupProgress, TellsTheStepTheCountAndTheFile) {
    EXPECT_EQ(ProgressLineText(At(Progress::Step::Reading, 0, 162, "DATI_GEN/UTENTE.001")),
              "lettura 1/162 DATI_GEN/UTENTE.001");
    // An archive's files are counted only once its MANIFEST is read.
    EXPECT_EQ(ProgressLineText(At(Progress::Step::Verifying, 4, 0, "REGISTRI/2024.CND")),
              "verifica 5 REGISTRI/2024.CND");
}

TEST(AdminBackupProgress, ALongNameIsCutOnWholeCharacters) {
    // Every offset of the two-byte letters around the cut: one of them always
    // straddles byte 75 when counted in bytes.
    for (std::size_t pad = 0; pad < 4; ++pad) {
        const std::string file = "PREVENTIVE/2024/" + std::string(pad, 'x') + std::string(30, 'a') +
                                 "èèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèèè.pdf";
        const std::string line = ProgressLineText(At(Progress::Step::Restoring, 9, 95, file));
        SCOPED_TRACE(line);
        EXPECT_TRUE(IsValidUtf8(line));
        EXPECT_EQ(Utf8Length(line), 78u);
        EXPECT_EQ(line.rfind("ripristino 10/95 PREVENTIVE/2024/", 0), 0u);
        EXPECT_EQ(line.substr(line.size() - 3), "...");
    }
    // 78 characters are shown whole, however many bytes they take.
    const std::string fits = std::string(61 - 14, 'a') + "èèèèèèèèèèèèèèè";
    const std::string line = ProgressLineText(At(Progress::Step::Writing, 0, 1, fits));
    EXPECT_EQ(line, "scrittura 1/1 " + fits);
    EXPECT_EQ(Utf8Length(line), 76u);
}

}  // namespace
}  // namespace veltrano::admin
