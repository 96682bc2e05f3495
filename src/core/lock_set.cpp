#include "core/lock_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"
#include "core/parallel.h"

namespace veltrano {
namespace {

int extensionRank(const std::string& name) {
    static const char* const order[] = {".CTT", ".MPR", ".CND", ".PRV", ".DER"};
    for (int k = 0; k < 5; ++k) {
        if (name.find(order[k]) != std::string::npos) return k;
    }
    return 5;
}

int yearOf(const std::string& name) {
    if (name.size() < 4) return 0;
    int y = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (name[k] < '0' || name[k] > '9') return 0;
        y = y * 10 + (name[k] - '0');
    }
    return y;
}

auto orderKey(const std::string& path) {
    const std::string name = BaseNameOf(path);
    return std::make_tuple(FolderOfPath(path), yearOf(name), extensionRank(name), name);
}

}  // namespace

std::vector<std::string> InLockOrder(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return orderKey(a) < orderKey(b); });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

LockSet::LockSet(std::vector<std::string> paths, Prompt& prompt, std::size_t threads)
    : threads_(threads), paths_(InLockOrder(std::move(paths))) {
    try {
        std::vector<std::string> withEntries;
        for (;;) {
            acquire(prompt);
            // Many files at once (a backup): their folders are listed rather than
            // each file looked at, and only those with an entry are read.
            withEntries = threads_ > 1 ? FilesWithJournalEntries(paths_, threads_) : paths_;
            auto needed = FilesOfPendingJournals(withEntries);
            needed.insert(needed.end(), paths_.begin(), paths_.end());
            needed = InLockOrder(std::move(needed));
            if (needed == paths_) break;
            // An interrupted change also touched other files: take theirs too,
            // from the start, so that the order holds.
            giveBack();
            paths_ = needed;
        }
        RecoverJournals(withEntries);
    } catch (...) {
        giveBack();
        throw;
    }
}

void LockSet::acquire(Prompt& prompt) {
    std::map<std::string, int> attempts;
    std::set<std::string> takenOver;
    for (;;) {
        const std::string busy = takeRound(takenOver);
        if (busy.empty()) return;
        // Never keep another workstation waiting while the user reads a message.
        for (const auto& t : takenOver) {
            if (std::find(held_.begin(), held_.end(), t) == held_.end()) held_.push_back(t);
        }
        giveBack();
        takenOver.clear();
        const int n = ++attempts[busy];
        prompt.message(LockWaitMessage(busy));
        if (n > 10 && prompt.askYesNo(LockOverrideQuestion(busy)) && OverrideLock(busy)) {
            takenOver.insert(busy);
        }
    }
}

std::string LockSet::takeRound(const std::set<std::string>& takenOver) {
    if (threads_ <= 1) {
        for (const auto& p : paths_) {
            if (takenOver.count(p) == 0 && !TryLockFile(p)) return p;
            held_.push_back(p);
        }
        return {};
    }
    enum State : char { Untried, Taken, Busy };
    std::vector<State> state(paths_.size(), Untried);
    // Each thread writes only the states of its own indexes; all are read after
    // the threads ended.
    auto collect = [&] {
        for (std::size_t k = 0; k < paths_.size(); ++k)
            if (state[k] == Taken) held_.push_back(paths_[k]);
    };
    try {
        RunInParallel(paths_.size(), threads_, [&](std::size_t k) {
            const std::string& p = paths_[k];
            if (takenOver.count(p) != 0 || TryLockFile(p)) {
                state[k] = Taken;
                return true;
            }
            state[k] = Busy;
            return false;  // all of them go back anyway
        });
    } catch (...) {
        collect();  // given back by the caller
        throw;
    }
    collect();
    for (std::size_t k = 0; k < paths_.size(); ++k)
        if (state[k] == Busy) return paths_[k];
    return {};
}

void LockSet::giveBack() noexcept {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        try {
            UnlockFile(*it);
        } catch (const IoError&) {
            // The next writer meets it and may override it after the messages.
        }
    }
    held_.clear();
}

LockSet::~LockSet() {
    giveBack();
}

void LockSet::release() {
    std::vector<std::string> held;
    held.swap(held_);
    std::optional<IoError> first;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        try {
            UnlockFile(*it);
        } catch (const IoError& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

}  // namespace veltrano
