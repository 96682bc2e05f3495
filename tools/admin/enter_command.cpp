/*
 * Runs the enter command: it reads an entry file, parses it and validates it against the
 * registered entry windows, then has EnterMovements save its rows into the working folder through
 * a Session. With a dry run the work is done in a ScratchCopy of the folder under the system temp
 * directory, which is removed when the command ends, so the real folder is left as it was.
 * PrintEnterWindows builds the same window registry over a placeholder session to list the windows
 * for help. Row messages and the progress line share one terminal line through clearLine.
 */
#include "admin/enter_command.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>

#include "admin/commands.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/register_windows.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "telematics/forms/tax_record_windows.h"

namespace veltrano::admin {
namespace {

namespace fs = std::filesystem;

// A scratch copy of the working folder for --dry-run, removed at the end.
class ScratchCopy {
public:
    explicit ScratchCopy(const std::string& folder) {
        std::string pattern = (fs::temp_directory_path() / "veltrano-enter-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself and creates the directory, so pattern
        // then holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp non riuscita");
        root_ = pattern;
        fs::copy(folder, root_ / "lavoro", fs::copy_options::recursive);
        fs::create_directories(root_ / "temp");
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    // Cleanup goes through error_code so the destructor never throws, even while an exception is
    // unwinding.
    ~ScratchCopy() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string work() const { return (root_ / "lavoro").string(); }
    std::string temp() const { return (root_ / "temp").string(); }

private:
    fs::path root_;
};

}  // namespace

void PrintEnterWindows(std::ostream& out) {
    // Only the layout of the windows is read here, so a clock at 0 and the current folder are
    // enough for the session.
    FixedClock clock(0);
    Session session(Folders::At(".", "."), clock);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    RegisterTaxRecordWindows(registry);
    for (const EntryWindow& w : EntryWindows(registry, session)) {
        out << "  " << w.name << ":";
        for (const std::string& c : w.controls)
            out << ' ' << c;
        for (const std::string& c : w.choices)
            out << ' ' << c;
        out << '\n';
    }
}

int CommandEnter(const EnterOptions& options, std::ostream& out, std::ostream& err) {
    const auto bytes = ReadWholeFile(options.file);
    if (!bytes) {
        err << "veltrano-admin: impossibile leggere " << options.file << '\n';
        return kExitUsage;
    }
    if (!fs::is_directory(options.folder)) {
        err << "veltrano-admin: la cartella " << options.folder << " non esiste\n";
        return kExitUsage;
    }
    try {
        const EntryFile file = ParseEntryFile(
            std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        std::unique_ptr<ScratchCopy> scratch;
        // The real folder is the default; a dry run swaps in the copy before anything touches the
        // tree.
        Folders folders = Folders::At(options.folder, DefaultTempFolder());
        if (options.dryRun) {
            scratch = std::make_unique<ScratchCopy>(options.folder);
            folders = Folders::At(scratch->work(), scratch->temp());
        }
        // This runs after the swap, so in a dry run it only ever acts on the copy.
        folders.create();
        SystemClock system;
        // The given day plus 0.5 puts the clock at midday of that day: day 45000 gives 45000.5.
        FixedClock fixed(options.today.value_or(0) + 0.5);
        const Clock& clock = options.today ? static_cast<const Clock&>(fixed) : system;
        Session session(folders, clock);
        WindowRegistry registry;
        RegisterRegisterWindows(registry, options.metrics, nullptr, options.pdf);
        RegisterTaxRecordWindows(registry);
        // Runs with the same registry and session that the entry will use, and before any row is
        // entered.
        ValidateEntryFile(file, registry, session);
        EntryOptions entry;
        entry.yes = options.yes;
        const std::size_t total = file.rows.size();
        std::size_t started = 0;
        bool lineShown = false;
        // The carriage return and the ANSI erase-line sequence are sent only while a progress line
        // is on screen, so output without one gets no escape codes.
        const auto clearLine = [&] {
            if (lineShown) out << "\r\033[K";
            lineShown = false;
        };
        // Called before each row is worked, it shows the rows begun so far: with 10 rows, the
        // first call shows 0 done and 10 left.
        const auto progress = [&](const EntryFile::Row&) {
            clearLine();
            out << "\rrighe elaborate: " << started << ", da elaborare: " << total - started
                << std::flush;
            lineShown = true;
            ++started;
        };
        const EntryOutcome outcome = EnterMovements(
            file, session, registry, entry,
            [&](const std::string& line) {
                clearLine();
                out << line << '\n';
            },
            options.progressLine ? std::function<void(const EntryFile::Row&)>(progress) : nullptr);
        clearLine();
        out << "righe: " << outcome.rows << ", salvate: " << outcome.saved
            << (options.dryRun ? " (prova: nessuna modifica)" : "") << '\n';
        out.flush();
        // Status 0 only when every row was saved; a file that cannot be entered at all ends in the
        // catch blocks below.
        return outcome.saved == outcome.rows ? kExitOk : kExitProblems;
    } catch (const EntryFileError& e) {
        err << "veltrano-admin: " << options.file << ": " << e.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
