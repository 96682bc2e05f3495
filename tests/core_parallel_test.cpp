#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/lock_set.h"
#include "core/parallel.h"
#include "support/test_prompts.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkFolder;

TEST(RunInParallel, EveryIndexOnceAndEveryDoneOnTheCallingThread) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
        std::vector<std::atomic<int>> runs(50);
        std::set<std::thread::id> workers;
        std::mutex m;
        std::vector<std::size_t> done;
        RunInParallel(
            runs.size(), threads,
            [&](std::size_t k) {
                ++runs[k];
                std::lock_guard<std::mutex> g(m);
                workers.insert(std::this_thread::get_id());
                return true;
            },
            [&](std::size_t k) { done.push_back(k); });
        for (std::size_t k = 0; k < runs.size(); ++k)
            EXPECT_EQ(runs[k].load(), 1) << k << " with " << threads;
        std::sort(done.begin(), done.end());
        ASSERT_EQ(done.size(), runs.size());
        for (std::size_t k = 0; k < done.size(); ++k)
            EXPECT_EQ(done[k], k);
        EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u) << "the caller only collects";
        EXPECT_LE(workers.size(), threads);
    }
}

TEST(RunInParallel, DoneRunsOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    RunInParallel(
        20, 4, [](std::size_t) { return true; },
        [&](std::size_t) {
            if (std::this_thread::get_id() != caller) ++elsewhere;
        });
    EXPECT_EQ(elsewhere.load(), 0);
}

// One thread hands the indexes out strictly in order: what comes after a stop
// never runs.
TEST(RunInParallel, AFailureOrAStopEndsTheHandingOutAndComesBackToTheCaller) {
    struct Case {
        const char* what;
        bool workThrows;
        bool workStops;
        bool doneThrows;
    };
    for (const Case c :
         {Case{"work throws", true, false, false}, Case{"work stops", false, true, false},
          Case{"done throws", false, false, true}}) {
        std::vector<std::size_t> ran;
        std::vector<std::size_t> done;
        auto run = [&] {
            RunInParallel(
                10, 1,
                [&](std::size_t k) {
                    ran.push_back(k);
                    if (k == 3 && c.workThrows) throw std::runtime_error("work");
                    return !(k == 3 && c.workStops);
                },
                [&](std::size_t k) {
                    done.push_back(k);
                    if (k == 3 && c.doneThrows) throw std::logic_error("done");
                });
        };
        if (c.workThrows) {
            EXPECT_THROW(run(), std::runtime_error) << c.what;
        } else if (c.doneThrows) {
            EXPECT_THROW(run(), std::logic_error) << c.what;
        } else {
            EXPECT_NO_THROW(run()) << c.what;
        }
        const std::vector<std::size_t> upTo2{0, 1, 2}, upTo3{0, 1, 2, 3};
        // The worker does not wait for done(): only a stop in the work bounds it.
        if (!c.doneThrows) {
            EXPECT_EQ(ran, upTo3) << c.what;
        }
        if (c.workThrows) {
            // Once a work failed no done() runs any more: those of the works ended
            // before it may or may not have run by then, but in order and never
            // the failed one's.
            EXPECT_LE(done.size(), upTo2.size()) << c.what;
            EXPECT_TRUE(std::equal(done.begin(), done.end(), upTo2.begin())) << c.what;
        } else {
            EXPECT_EQ(done, upTo3) << c.what;
        }
    }
}

// ---- taking the markers of many files on several threads -----------------

struct LockedFiles {
    TempWorkFolder w;
    std::vector<std::string> paths;
    LockedFiles() {
        for (int y = 2015; y <= 2024; ++y)
            for (const char* ext : {"CTT", "MPR", "CND"})
                paths.push_back(JoinPath(w.folders().registri, std::to_string(y) + "." + ext));
        for (const auto& p : paths)
            testing::WriteBytes(p, Bytes(10, 1));
    }
    // The markers below the folder, whoever holds them.
    std::set<std::string> markers() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(w.folders().work))
            if (e.path().string().ends_with("$")) out.insert(e.path().string());
        return out;
    }
};

using AnsweringPrompt = testing::HookedPrompt;

TEST(LockSetParallel, WaitsForTheFirstBusyMarkerInOrderHoldingNothingMeanwhile) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
        LockedFiles f;
        // Another change holds two files in the middle of the order.
        const std::string first = JoinPath(f.w.folders().registri, "2018.MPR");
        const std::string second = JoinPath(f.w.folders().registri, "2022.CTT");
        testing::ScriptedPrompt quiet;
        auto other = std::make_unique<LockSet>(std::vector<std::string>{second, first}, quiet);
        const std::set<std::string> others{first + "$", second + "$"};
        ASSERT_EQ(f.markers(), others);

        AnsweringPrompt prompt;
        prompt.onMessage = [&] {
            EXPECT_EQ(f.markers(), others) << "every marker taken was given back first";
            if (prompt.messages.size() == 2) other.reset();
        };
        {
            LockSet mine(f.paths, prompt, threads);
            EXPECT_EQ(mine.paths(), InLockOrder(f.paths));
            EXPECT_EQ(f.markers().size(), f.paths.size());
            for (const auto& p : f.paths)
                EXPECT_FALSE(HeldLockIdentity(p).empty()) << p;
        }
        EXPECT_TRUE(f.markers().empty());
        EXPECT_EQ(prompt.messages,
                  (std::vector<std::string>{LockWaitMessage(first), LockWaitMessage(first)}))
            << threads << " threads";
    }
}

TEST(LockSetParallel, AFailureReleasesEveryMarkerTaken) {
    LockedFiles f;
    // The user gives up at the message (the window is closed).
    const std::string held = JoinPath(f.w.folders().registri, "2020.CND");
    testing::ScriptedPrompt quiet;
    LockSet other({held}, quiet);
    struct GivingUp : Prompt {
        void message(const std::string&) override { throw std::runtime_error("closed"); }
        bool askYesNo(const std::string&) override { return false; }
    } givingUp;
    EXPECT_THROW(LockSet(f.paths, givingUp, 8), std::runtime_error);
    EXPECT_EQ(f.markers(), std::set<std::string>{held + "$"});

    // A marker that cannot be made at all (its folder is gone): the error comes
    // back from the thread that met it, and the others' markers go back.
    std::vector<std::string> paths = f.paths;
    paths.push_back(JoinPath(f.w.folders().work, "MANCANTE/2024.CTT"));
    EXPECT_THROW(LockSet(paths, quiet, 8), IoError);
    EXPECT_EQ(f.markers(), std::set<std::string>{held + "$"});
    EXPECT_TRUE(quiet.messages.empty());
}

}  // namespace
}  // namespace veltrano
