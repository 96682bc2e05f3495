// backup_worker FOLDER ID
//
// A workstation at work while a backup is taken: saves brewing batches of 2025,
// each with two unloads, as the batch window does (one change over the wort and
// raw-materials files), and every fifth time changes its last batch instead,
// which moves its unloads to the new number. Starts at once and stops when its
// stdin reaches end of file; prints "saved N" and "prompt MESSAGES". Exit 0, or
// 2 on error.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "core/dates.h"
#include "core/folders.h"
#include "core/prompt.h"
#include "registers/movement.h"

using namespace veltrano;

namespace {

class PatientPrompt : public Prompt {
public:
    void message(const std::string&) override {
        ++messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool askYesNo(const std::string&) override { return false; }
    long messages = 0;
};

bool stopped() {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::read(0, &c, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        const Folders folders = Folders::At(argv[1], std::string(argv[1]) + "/../local-" + argv[2]);
        PatientPrompt prompt;
        MovementRecord last;
        MovementBlank(last);
        last.NUMMOV = 0;  // none saved yet
        int saved = 0;
        for (int i = 0; !stopped(); ++i) {
            MovementRecord batch;
            MovementBlank(batch);
            batch.DATMOV = *ParseDate("01/03/2025") + (i % 200);
            batch.TIPMOV = "C";
            batch.NUMDOC = std::to_string(i + 1);
            batch.TBIRRA = "BIONDA";
            batch.ANNOTA = std::string("W") + argv[2] + "-" + std::to_string(i);
            std::vector<MovementRecord> unloads;
            for (const char* material : {"MALTO", "LUPPOLO"}) {
                MovementRecord u;
                MovementBlank(u);
                u.DATMOV = batch.DATMOV;
                u.TIPMOV = "S";
                u.TBIRRA = material;
                u.LITRII = 10;
                unloads.push_back(u);
            }
            const bool change = i % 5 == 4 && last.NUMMOV > 0;
            MovementRecord none;
            MovementBlank(none);
            none.NUMMOV = 0;
            const auto outcome =
                SaveBatch(folders, change ? last : none, batch, unloads, prompt, nullptr);
            if (outcome != SaveOutcome::Saved) {
                std::fprintf(stderr, "batch not saved\n");
                return 2;
            }
            last = batch;
            ++saved;
        }
        std::printf("saved %d\nprompt %ld\n", saved, prompt.messages);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
