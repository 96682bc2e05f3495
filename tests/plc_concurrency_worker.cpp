// Helper program of the test of the machine results filed by several
// workstations at once:
//
//   plc_concurrency_worker WORKFOLDER YEAR RUNS ORDER
//       runs RUNS times the filing of the brews and of the packaging results of
//       YEAR (regime "S") on the working folder: brews first with ORDER "bp",
//       packaging results first with "pb". Prints "line TEXT"
//       for every line of the result lists and ends with "prompt MESSAGES
//       QUESTIONS".
//
// It starts when its stdin reaches end of file, so that all start together.
// Exit 0, or 2 on error.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "core/folders.h"
#include "core/prompt.h"
#include "imports/plc_protocols.h"

using namespace veltrano;

namespace {

// The user of a busy workstation: presses OK a little later, never overrides.
class PatientPrompt : public Prompt {
public:
    void message(const std::string&) override {
        ++messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool askYesNo(const std::string&) override {
        ++questions;
        return false;
    }
    long messages = 0;
    long questions = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: plc_concurrency_worker WORKFOLDER YEAR RUNS bp|pb\n");
        return 2;
    }
    const std::string work = argv[1];
    const int year = std::atoi(argv[2]);
    const int runs = std::atoi(argv[3]);
    const bool brewsFirst = std::string(argv[4]) == "bp";
    const Folders folders =
        Folders::At(work, work + "/tmp-" + std::to_string(static_cast<long>(::getpid())));
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    PatientPrompt prompt;
    try {
        auto brews = [&] {
            for (const std::string& line : FileBrews(folders, year, prompt))
                std::printf("line %s\n", line.c_str());
        };
        auto packaging = [&] {
            for (const std::string& line : FilePackagingResults(folders, "S", year, prompt))
                std::printf("line %s\n", line.c_str());
        };
        for (int run = 0; run < runs; ++run) {
            if (brewsFirst) brews();
            packaging();
            if (!brewsFirst) brews();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker: %s\n", e.what());
        return 2;
    }
    std::printf("prompt %ld %ld\n", prompt.messages, prompt.questions);
    return 0;
}
