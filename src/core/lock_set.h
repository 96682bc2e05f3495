#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/prompt.h"

namespace veltrano {

// The order in which the markers of several files are taken: by folder, then the
// earlier year first, then the wort file before the raw-materials file before the
// other registers, then by name.
std::vector<std::string> InLockOrder(std::vector<std::string> paths);

// Holds the lock markers of every file one change reads and writes.
//
// Markers are taken in lock order and without waiting while another is held: when
// one is taken by another workstation, every marker taken so far is given back
// before the wait message is shown, so nobody ever waits for a workstation that
// is itself waiting or has a message on screen. The messages and the override
// question are those of LockFile, counted per file.
//
// Once all are held, what an interrupted change left beside these files in its
// journal is finished or discarded (which may need the markers of more files:
// they are then taken too). Only then may the caller read the files.
//
// With threads > 1 each round of taking runs on that many threads (one round
// trip per marker weighs on a share when there are many): all markers are tried,
// and when some are taken by others, every one taken is given back and the first
// of those in lock order gets the wait message, as above. The messages and the
// question come from the calling thread only. The journal entries are then
// looked for by listing the files' folders.
class LockSet {
public:
    LockSet(std::vector<std::string> paths, Prompt& prompt, std::size_t threads = 1);
    LockSet(const LockSet&) = delete;
    LockSet& operator=(const LockSet&) = delete;
    ~LockSet();
    // The files whose markers are held, in lock order.
    const std::vector<std::string>& paths() const { return paths_; }
    // Gives the markers back now, reporting a failure to remove one.
    void release();

private:
    void acquire(Prompt& prompt);
    // One attempt at every marker not yet held; the first busy one, empty when
    // all are held.
    std::string takeRound(const std::set<std::string>& takenOver);
    void giveBack() noexcept;
    std::size_t threads_;
    std::vector<std::string> paths_;
    std::vector<std::string> held_;
};

}  // namespace veltrano
