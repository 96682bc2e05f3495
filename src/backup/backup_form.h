#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "backup/backup.h"
#include "backup/backup_settings.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

inline constexpr const char* kBackupWindow = "TFSALVACOPIA";

// TFSALVACOPIA: a copy of the working folder into a destination folder (a USB
// stick, a NAS folder). The destination, the reminder's days and the copies kept
// are this workstation's settings, saved on confirmation; the confirmation makes
// the backup, shows the file being copied in STATO while it runs, records the
// last good backup in the folder and tells the archive's name and size.
class BackupForm : public FormModel {
public:
    BackupForm(Session& session, UserDialogs& dialogs);
    // Waits for the clearing of the markers the backup gave back, so that no
    // thread of it outlives the window.
    ~BackupForm() override;
    // The last successful backup of this window.
    const std::optional<backup::BackupResult>& result() const { return result_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Session& session_;
    std::optional<backup::BackupResult> result_;
};

// The session's clock as a time point (its binary date is local time).
std::chrono::system_clock::time_point SessionNow(const Session& session);

// At start: when this workstation's reminder is due for this folder, asks
// whether to make a copy now and opens TFSALVACOPIA on Yes. True when asked.
bool OfferBackupReminder(Session& session, UserDialogs& dialogs);
std::string BackupReminderQuestion(const std::optional<backup::LastBackup>& last);

// The windows of the backup subsystem: TFSALVACOPIA.
void RegisterBackupWindows(WindowRegistry& registry);

}  // namespace veltrano
