#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/table_record.h"
#include "shell/company_record.h"
#include "shell/session.h"
#include "shell/user_dialogs.h"
#include "support/test_prompts.h"

namespace veltrano::testing {

// A UserDialogs that records everything shown and answers from scripts. A
// question without a scripted answer fails the test.
class ScriptedDialogs : public UserDialogs {
public:
    struct Shown {
        std::string kind;  // inform, warn, yesno, okno, list, items, picker, open, file,
                           // savefile, folder, openfile
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<int> listChoices;
    std::deque<WindowResult> windowResults;
    std::deque<std::optional<std::string>> files;
    std::deque<std::optional<std::size_t>> itemChoices;
    std::vector<std::string> lastItems;  // the items of the last chooseItem
    int busyDepth = 0;

    void inform(const std::string& text) override { shown.push_back({"inform", text}); }
    void warn(const std::string& text) override { shown.push_back({"warn", text}); }
    bool askYesNo(const std::string& text) override { return answer("yesno", text); }
    bool askOkNo(const std::string& text) override { return answer("okno", text); }
    int chooseFromList(const std::string& table) override;
    int pickMovement(const std::string& state, int year) override;
    // Shown as "items" with the title.
    std::optional<std::size_t> chooseItem(const std::string& title,
                                          const std::vector<std::string>& items,
                                          std::size_t current) override;
    WindowResult open(const std::string& window, const std::string& mode) override;
    std::optional<std::string> chooseFile(const std::string& startPath) override;
    // Answers from files too, shown as "savefile".
    std::optional<std::string> chooseSaveFile(const std::string& startPath) override;
    // Answers from files too, shown as "folder".
    std::optional<std::string> chooseFolder(const std::string& startPath) override;
    void setBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
    // The progress box: every step kept; "Annulla" pressed at the
    // cancelAtStep-th one (0: never).
    std::size_t cancelAtStep = 0;
    std::vector<std::pair<std::size_t, std::size_t>> progressSteps;
    int progressEnded = 0;
    bool progress(const std::string&, std::size_t done, std::size_t total) override {
        progressSteps.push_back({done, total});
        return cancelAtStep == 0 || progressSteps.size() < cancelAtStep;
    }
    void endProgress() override { ++progressEnded; }
    // Whether the desktop has a program for what it is handed.
    bool desktopOpens = true;
    bool openWithDefaultProgram(const std::string& path) override {
        shown.push_back({"openfile", path});
        return desktopOpens;
    }

    // Texts of the messages (inform and warn) in order.
    std::vector<std::string> messages() const;
    void clear() { shown.clear(); }

private:
    bool answer(const std::string& kind, const std::string& text);
};

// A working folder and a temporary folder in a fresh directory, removed at the end.
class TempWorkFolder {
public:
    TempWorkFolder();
    ~TempWorkFolder();
    TempWorkFolder(const TempWorkFolder&) = delete;
    TempWorkFolder& operator=(const TempWorkFolder&) = delete;
    const Folders& folders() const { return folders_; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    Folders folders_;
};

// A company record with every field that the settings check needs.
CompanyRecord SampleCompany();
void WriteCompany(const Session& s, const CompanyRecord& rec);
// Signing settings with both folders, and web addresses with both EDI addresses.
void WriteCompleteSettings(const Session& s);
// TA03 with one search field and the given offices (code, description).
void WriteOfficeTable(const Folders& f,
                      const std::vector<std::pair<std::string, std::string>>& offices);
void AppendMovement(const std::string& path, const MovementRecord& rec);
Bytes FileBytes(const std::string& path);

double Date(int year, int month, int day);

}  // namespace veltrano::testing
