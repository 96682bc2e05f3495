// The backup window and the start-up reminder, headless.
#include "backup/backup_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backup/backup_settings.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "shell/clock.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// The clock stands at noon on 10 May 2024 (the date plus half a day), which is why archive names
// end in 120000. A 1104-byte 2024.CTT of spaces in registri gives the copy a file to read, AB12
// appears in archive names, and the destination is a sibling of the working folder.
struct Fixture {
    TempWorkFolder w;
    FixedClock clock{*ParseDate("10/05/2024") + 0.5};
    Session session{w.folders(), clock};
    ScriptedDialogs dialogs;
    std::string dest = fs::path(w.folders().work).parent_path().string() + "/chiavetta";
    Fixture() {
        w.folders().create();
        ReplaceFileAtomically(w.folders().registri + "/2024.CTT", ByteSpan{Bytes(1104, 0x20)});
        session.company.CODUTE = "AB12";
    }
};

TEST(BackupForm, MenuItemOpensTheRegisteredWindow) {
    const MenuItem* item = FindMenuItem("salva-copia");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->caption, "Sal&va una copia dei dati\u2026");
    EXPECT_EQ(item->window, kBackupWindow);
    WindowRegistry registry;
    RegisterBackupWindows(registry);
    ASSERT_NE(registry.find(kBackupWindow), nullptr);
}

TEST(BackupForm, SavesRemembersAndTellsNameAndSize) {
    Fixture f;
    BackupForm form(f.session, f.dialogs);
    form.open();
    // On a first opening the window shows keep 10 copies, remind after 7 days, and no recorded
    // copy.
    EXPECT_EQ(form.text("COPIE"), "10");
    EXPECT_EQ(form.text("GIORNI"), "7");
    EXPECT_EQ(form.text("ULTIMA"), "nessuna copia registrata per questa cartella");

    // Without a destination the confirmation stays on it.
    form.keyPressed();
    EXPECT_FALSE(form.reachConfirm());
    EXPECT_EQ(f.dialogs.messages().back(), "INDICARE LA CARTELLA DI DESTINAZIONE");
    form.type("DESTINAZIONE", f.dest);
    form.type("COPIE", "0");
    // Zero copies to keep is refused when COPIE is left.
    EXPECT_FALSE(form.leave("COPIE"));
    form.type("COPIE", "3");
    form.type("GIORNI", "14");
    // Messages are cleared so that after confirm exactly one is expected: the success report.
    f.dialogs.clear();
    form.confirm();
    ASSERT_TRUE(form.closed()) << (f.dialogs.messages().empty() ? "" : f.dialogs.messages().back());
    ASSERT_TRUE(form.result());
    const auto& r = *form.result();
    // The name joins the company code with the clock's date and time, 20240510 and 120000.
    EXPECT_EQ(r.name, "VELTRANO-AB12-20240510-120000.tar.zst");
    EXPECT_TRUE(fs::exists(f.dest + "/" + r.name));
    ASSERT_EQ(f.dialogs.messages().size(), 1u);
    EXPECT_EQ(f.dialogs.messages()[0], "COPIA DEI DATI SALVATA E VERIFICATA\r" + r.name + "\r" +
                                           backup::SizeText(r.size) + ", " +
                                           std::to_string(r.files) + " file in " + f.dest);
    // A depth of 0 means every busy state begun during the copy was ended.
    EXPECT_EQ(f.dialogs.busyDepth, 0);

    // The choices go to the settings in temp, and the last copy, with the clock's time, name and
    // size, is recorded in datiGen.
    const auto settings = backup::LoadBackupSettings(f.w.folders().temp);
    EXPECT_EQ(settings.destination, f.dest);
    EXPECT_EQ(settings.keep, 3);
    EXPECT_EQ(settings.reminderDays, 14);
    const auto last = backup::ReadLastBackup(f.w.folders().datiGen);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (backup::LastBackup{"2024-05-10 12:00:00", r.name, r.size}));

    // Opened again: the destination is remembered, the last copy shown.
    BackupForm again(f.session, f.dialogs);
    again.open();
    EXPECT_EQ(again.text("DESTINAZIONE"), f.dest);
    EXPECT_NE(again.text("ULTIMA").find(r.name), std::string::npos);
}

TEST(BackupForm, ProgressNamesTheFileBeingCopied) {
    Fixture f;
    BackupForm form(f.session, f.dialogs);
    form.open();
    form.type("DESTINAZIONE", f.dest);
    const unsigned before = form.revision();
    form.confirm();
    ASSERT_TRUE(form.closed());
    // Each file read, written and verified showed in STATO.
    EXPECT_GT(form.revision() - before, 3 * form.result()->files);
}

TEST(BackupForm, ProgressIsShownWhileTheBackupRuns) {
    Fixture f;
    ReplaceFileAtomically(f.w.folders().work + "/TORVELLA.TXT", ByteSpan{Bytes(10, 0x41)});
    BackupForm form(f.session, f.dialogs);
    form.open();
    form.type("DESTINAZIONE", f.dest);
    // What a view would draw at each call, and whether the archive existed yet.
    std::vector<std::string> drawn;
    std::vector<bool> always;
    bool drawnBeforeTheArchive = false;
    // At each call the view records STATO and the flag. It also notes whether a call came while no
    // archive existed yet at the destination, which proves progress is drawn during the copy.
    form.setProgressView([&](bool a) {
        drawn.push_back(form.text("STATO"));
        always.push_back(a);
        if (!fs::exists(f.dest) || backup::ArchivesOf(f.dest, "AB12").empty()) {
            drawnBeforeTheArchive = true;
        }
    });
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_TRUE(drawnBeforeTheArchive);
    // True when some drawn text starts with the step and a space and ends with the file name.
    const auto has = [&](const std::string& step, const std::string& file) {
        return std::any_of(drawn.begin(), drawn.end(), [&](const std::string& t) {
            return t.rfind(step + " ", 0) == 0 && t.size() > file.size() &&
                   t.compare(t.size() - file.size(), file.size(), file) == 0;
        });
    };
    for (const char* step : {"lettura", "scrittura", "verifica"}) {
        EXPECT_TRUE(has(step, "/2024.CTT")) << step << ::testing::PrintToString(drawn);
        EXPECT_TRUE(has(step, "TORVELLA.TXT")) << step << ::testing::PrintToString(drawn);
    }
    // Once done the state is cleared before the result is told.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "");
    // The first file of each step and the end must be drawn, however fast the
    // step; the others may be spared.
    const auto stepOf = [](const std::string& t) { return t.substr(0, t.find(' ')); };
    // The flag must be true on the first entry and wherever the step word changes, and false
    // otherwise.
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const bool first = k == 0 || stepOf(drawn[k]) != stepOf(drawn[k - 1]);
        EXPECT_EQ(always[k], first) << k << ": " << drawn[k];
    }
}

TEST(BackupForm, DestinationFromTheFolderChooser) {
    Fixture f;
    BackupForm form(f.session, f.dialogs);
    form.open();
    form.type("DESTINAZIONE", f.dest);
    fs::create_directories(f.dest + "/nuova");
    const std::string file = f.dest + "/nuova/leggimi.txt";
    ReplaceFileAtomically(file, ByteSpan{Bytes(1, 0x41)});
    // A folder is taken as chosen, a file (a front end without a folder chooser)
    // stands for its folder, a cancelled choice changes nothing.
    f.dialogs.files = {f.dest + "/nuova", file, std::nullopt};
    for (int k = 0; k < 3; ++k) {
        form.press("BSCEGLI");
        EXPECT_EQ(form.text("DESTINAZIONE"), f.dest + "/nuova") << k;
    }
    ASSERT_EQ(f.dialogs.shown.size(), 3u);
    EXPECT_EQ(f.dialogs.shown[0].kind, "folder");
    EXPECT_EQ(f.dialogs.shown[0].text, f.dest);
}

TEST(BackupForm, ReminderAtStart) {
    Fixture f;
    // No backup yet: asked; No opens nothing.
    f.dialogs.answers = {false};
    // With no recorded copy the question is asked. Answering No still returns true but opens no
    // window, so only the question was shown.
    EXPECT_TRUE(OfferBackupReminder(f.session, f.dialogs));
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].text,
              "NON RISULTA NESSUNA COPIA DEI DATI.\rSALVARE UNA COPIA ADESSO?");

    ScriptedDialogs prompt;
    backup::WriteLastBackup(f.w.folders().datiGen, {"2024-05-01 09:00:00", "X.tar.zst", 10},
                            prompt);
    f.dialogs.clear();
    f.dialogs.answers = {true};
    WindowResult confirmed;
    confirmed.opened = confirmed.shown = confirmed.confirmed = true;
    f.dialogs.windowResults = {confirmed};
    // With a copy recorded on 1 May and Yes answered, the question names that date and the backup
    // window is opened.
    EXPECT_TRUE(OfferBackupReminder(f.session, f.dialogs));
    ASSERT_EQ(f.dialogs.shown.size(), 2u);
    EXPECT_EQ(f.dialogs.shown[0].text,
              "L'ULTIMA COPIA DEI DATI E' DEL 01/05/2024.\rSALVARE UNA COPIA ADESSO?");
    EXPECT_EQ(f.dialogs.shown[1].kind, "open");
    EXPECT_EQ(f.dialogs.shown[1].text.find(kBackupWindow), 0u);

    // Ten days set: not due yet; 0: never.
    backup::BackupSettings s;
    s.reminderDays = 10;
    backup::SaveBackupSettings(f.w.folders().temp, s);
    f.dialogs.clear();
    // Ten days after a copy of 1 May is not yet due on 10 May, so nothing is asked. With 0 days
    // nothing is asked even after a copy from 2020.
    EXPECT_FALSE(OfferBackupReminder(f.session, f.dialogs));
    s.reminderDays = 0;
    backup::WriteLastBackup(f.w.folders().datiGen, {"2020-01-01 09:00:00", "X.tar.zst", 10},
                            prompt);
    backup::SaveBackupSettings(f.w.folders().temp, s);
    EXPECT_FALSE(OfferBackupReminder(f.session, f.dialogs));
    EXPECT_TRUE(f.dialogs.shown.empty());
}

}  // namespace
}  // namespace veltrano
