#include "core/journal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string_view>

// Compiled in, so that nothing more is needed at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/parallel.h"

namespace veltrano {
namespace {

constexpr const char* kMagic = "VELTRANO-JOURNAL 1";
// Entries that append to a history; whole contents keep the first form.
constexpr const char* kAppendMagic = "VELTRANO-JOURNAL 2";
constexpr std::size_t kMaxFiles = 64;
constexpr std::size_t kMaxLine = 255;

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The first checksum of the entries, one byte at a time: still read, and still
// written where no history is kept, since builds from before the history read
// nothing else there.
std::uint64_t byteChecksum(ByteSpan data) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t b : data) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// The checksum of the entries that go with a history: the whole new register is
// summed on every save, so a hash that takes many bytes at a time.
std::uint64_t wordChecksum(ByteSpan data) {
    return XXH3_64bits(data.data(), data.size());
}

std::string hex64(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Which checksum an entry carries: the word checksum is written with a mark in
// front of its digits, the byte checksum (of entries written before) without.
enum class Sum { Bytewise, Wordwise };
constexpr char kWordMark = 'w';

std::string sumText(Sum kind, ByteSpan data) {
    return kind == Sum::Wordwise ? kWordMark + hex64(wordChecksum(data))
                                 : hex64(byteChecksum(data));
}

// Whether text is the checksum of data, in whichever form it was written.
bool sumMatches(std::string_view text, ByteSpan data) {
    if (!text.empty() && text.front() == kWordMark) return text == sumText(Sum::Wordwise, data);
    return text == sumText(Sum::Bytewise, data);
}

std::string newTokenText() {
    static std::mt19937_64 rng{std::random_device{}() ^
                               (static_cast<std::uint64_t>(::getpid()) << 32)};
    char host[HOST_NAME_MAX + 1] = "host";
    ::gethostname(host, sizeof host - 1);
    host[HOST_NAME_MAX] = '\0';
    std::string h = host;
    std::erase_if(h, [](char c) { return c <= ' ' || c > '~'; });
    return h.substr(0, 64) + "." + std::to_string(::getpid()) + "." + hex64(rng());
}

Bytes encodeEntry(const std::string& token, const std::vector<std::string>& names, ByteSpan content,
                  Sum sum) {
    std::string head =
        std::string(kMagic) + "\n" + token + "\n" + std::to_string(names.size()) + "\n";
    for (const auto& n : names)
        head += n + "\n";
    head += std::to_string(content.size()) + "\n" + sumText(sum, content) + "\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes encodeAppend(const std::string& token, const std::vector<std::string>& names,
                   std::uint64_t sizeBefore, const std::string& condition, ByteSpan content) {
    std::string head =
        std::string(kAppendMagic) + "\n" + token + "\n" + std::to_string(names.size()) + "\n";
    for (const auto& n : names)
        head += n + "\n";
    head += "append\n" + std::to_string(sizeBefore) + "\n" +
            (condition.empty() ? std::string("-") : condition) + "\n";
    head += std::to_string(content.size()) + "\n" + sumText(Sum::Wordwise, content) + "\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// "NAME SIZE SUM": what the single file of a change holds once it is made.
std::string conditionOf(const std::string& name, ByteSpan content) {
    return name + " " + std::to_string(content.size()) + " " + sumText(Sum::Wordwise, content);
}

// Whether content is what condition describes, in either checksum form (an
// entry may have been left by an earlier run).
bool conditionMatches(const std::string& condition, const std::string& name, ByteSpan content) {
    const std::string head = name + " " + std::to_string(content.size()) + " ";
    return condition.size() > head.size() && condition.compare(0, head.size(), head) == 0 &&
           sumMatches(std::string_view(condition).substr(head.size()), content);
}

bool validName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

}  // namespace

std::optional<JournalEntry> ParseJournalEntry(const Bytes& b) {
    std::size_t pos = 0;
    auto line = [&]() -> std::optional<std::string> {
        std::size_t end = pos;
        while (end < b.size() && b[end] != '\n' && end - pos <= kMaxLine)
            ++end;
        if (end >= b.size() || b[end] != '\n') return std::nullopt;
        std::string s(b.begin() + static_cast<std::ptrdiff_t>(pos),
                      b.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end + 1;
        return s;
    };
    auto number = [](const std::string& s) -> std::optional<std::size_t> {
        if (s.empty() || s.size() > 18) return std::nullopt;
        std::size_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::size_t>(c - '0');
        }
        return v;
    };
    const auto magic = line();
    if (!magic || (*magic != kMagic && *magic != kAppendMagic)) return std::nullopt;
    JournalEntry e;
    e.append = *magic == kAppendMagic;
    const auto token = line();
    if (!token || token->empty()) return std::nullopt;
    e.token = *token;
    const auto countLine = line();
    const auto count = countLine ? number(*countLine) : std::nullopt;
    if (!count || *count == 0 || *count > kMaxFiles) return std::nullopt;
    for (std::size_t k = 0; k < *count; ++k) {
        auto n = line();
        if (!n || !validName(*n)) return std::nullopt;
        e.files.push_back(*n);
    }
    if (e.append) {
        const auto kind = line();
        const auto beforeLine = line();
        const auto before = beforeLine ? number(*beforeLine) : std::nullopt;
        const auto condition = line();
        if (!kind || *kind != "append" || !before || !condition) return std::nullopt;
        e.sizeBefore = *before;
        if (*condition != "-") {
            const auto space = condition->find(' ');
            if (space == std::string::npos || !validName(condition->substr(0, space))) {
                return std::nullopt;
            }
            e.condition = *condition;
        }
    }
    const auto sizeLine = line();
    const auto size = sizeLine ? number(*sizeLine) : std::nullopt;
    const auto sum = line();
    if (!size || !sum || b.size() - pos != *size) return std::nullopt;
    e.content.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end());
    if (!sumMatches(*sum, ByteSpan{e.content})) return std::nullopt;
    return e;
}

namespace {

// The entries of one change, read beside the files it names; complete when every
// one of them is there with the same token.
struct Change {
    std::string token;
    std::vector<std::string> files;  // full paths, in writing order
    std::map<std::string, Bytes> contents;
    std::map<std::string, JournalEntry> appends;  // by history path
    bool complete = false;
    // Complete, and for a single file's change, that file holds its new content.
    bool made = false;
};

bool conditionHolds(const std::string& folder, const std::string& condition) {
    if (condition.empty()) return true;
    const std::string name = condition.substr(0, condition.find(' '));
    std::optional<Bytes> now;
    try {
        now = ReadWholeFile(join(folder, name));
    } catch (const IoError&) {
        return false;
    }
    return now && conditionMatches(condition, name, ByteSpan{*now});
}

Change changeOf(const std::string& folder, const JournalEntry& first) {
    Change c;
    c.token = first.token;
    c.complete = true;
    for (const auto& name : first.files) {
        const std::string file = join(folder, name);
        c.files.push_back(file);
        std::optional<JournalEntry> e;
        try {
            e = ReadJournalEntry(file);
        } catch (const DamagedFile&) {
            e.reset();
        }
        if (!e || e->token != c.token || e->files != first.files) {
            c.complete = false;
            continue;
        }
        if (e->append) {
            c.appends[file] = std::move(*e);
        } else {
            c.contents[file] = std::move(e->content);
        }
    }
    c.made = c.complete;
    for (const auto& [file, a] : c.appends)
        if (c.made && !conditionHolds(folder, a.condition)) c.made = false;
    return c;
}

}  // namespace

std::string JournalEntryPath(const std::string& path) {
    return path + "#";
}

std::string NewChangeToken() {
    return newTokenText();
}

namespace {

// No history of a made change may be shorter than its recorded size: then it
// was cut, and nothing is written.
void checkAppends(const std::map<std::string, JournalEntry>& appends) {
    for (const auto& [file, a] : appends) {
        if (ServerFileSize(file).value_or(0) < a.sizeBefore) {
            throw DamagedFile(file,
                              "la storia delle modifiche è più corta della lunghezza "
                              "registrata: è stata tagliata, la modifica in sospeso non "
                              "viene completata");
        }
    }
}

void applyAppends(const std::map<std::string, JournalEntry>& appends) {
    for (const auto& [file, a] : appends)
        AppendToHistory(file, a.sizeBefore, ByteSpan{a.content});
}

// Whole entries of a single file's change that was not made: the file does not
// hold the new content. Its history may still have been appended and flushed
// before a power cut lost the file's rename (the writer flushes the history
// before the folder); those bytes belong to the change alone, since nobody
// appends past a pending entry.
bool unmadeSingleFileChange(const Change& c) {
    if (!c.complete || c.made || c.appends.empty()) return false;
    for (const auto& [file, a] : c.appends)
        if (a.condition.empty()) return false;
    return true;
}

void cutBackAppends(const std::map<std::string, JournalEntry>& appends) {
    for (const auto& [file, a] : appends)
        if (ServerFileSize(file).value_or(0) > a.sizeBefore)
            AppendToHistory(file, a.sizeBefore, {});
}

}  // namespace

void ReplaceFilesTogether(const std::vector<FileContent>& files) {
    if (files.empty()) return;
    if (files.size() == 1) {
        ReplaceFileAtomically(files[0].path, files[0].content);
        return;
    }
    const std::string folder = FolderOfPath(files[0].path);
    std::vector<std::string> names;
    for (const auto& f : files) {
        if (FolderOfPath(f.path) != folder) {
            throw IoError(f.path, "una modifica su più file deve restare in una cartella");
        }
        names.push_back(BaseNameOf(f.path));
    }
    const std::string token = newTokenText();
    std::size_t written = 0;
    try {
        for (const auto& f : files) {
            ReplaceFileAtomically(JournalEntryPath(f.path),
                                  encodeEntry(token, names, f.content, Sum::Bytewise));
            ++written;
        }
    } catch (...) {
        // Not made yet: no file was touched, so taking the entries away undoes it.
        for (std::size_t k = 0; k < written; ++k) {
            try {
                RemoveFile(JournalEntryPath(files[k].path));
            } catch (const IoError&) {
                // A partial set is discarded by the next writer anyway.
            }
        }
        throw;
    }
    // From here on the change is made: a failure below leaves the entries, and
    // the next writer or reader completes it.
    for (const auto& f : files)
        ReplaceFileAtomically(f.path, f.content);
    for (const auto& f : files)
        RemoveFile(JournalEntryPath(f.path));
}

void ReplaceFilesTogether(const std::vector<FileContent>& files,
                          const std::vector<HistoryAppend>& appends, const std::string& token) {
    if (appends.empty()) {
        ReplaceFilesTogether(files);
        return;
    }
    if (files.empty()) throw IoError(appends[0].path, "una storia senza il suo file");
    const std::string folder = FolderOfPath(files[0].path);
    const bool single = files.size() == 1;
    std::vector<std::string> names;
    if (!single) {
        for (const auto& f : files) {
            if (FolderOfPath(f.path) != folder) {
                throw IoError(f.path, "una modifica su più file deve restare in una cartella");
            }
            names.push_back(BaseNameOf(f.path));
        }
    }
    for (const auto& a : appends) {
        if (FolderOfPath(a.path) != folder) {
            throw IoError(a.path, "una modifica su più file deve restare in una cartella");
        }
        names.push_back(BaseNameOf(a.path));
    }
    const std::string condition =
        single ? conditionOf(BaseNameOf(files[0].path), ByteSpan{files[0].content}) : "";
    std::vector<std::string> written;
    try {
        if (!single) {
            for (const auto& f : files) {
                ReplaceFileAtomically(JournalEntryPath(f.path),
                                      encodeEntry(token, names, f.content, Sum::Wordwise));
                written.push_back(f.path);
            }
        }
        for (const auto& a : appends) {
            ReplaceFileAtomically(JournalEntryPath(a.path),
                                  encodeAppend(token, names, a.sizeBefore, condition, a.bytes));
            written.push_back(a.path);
        }
        // A single file is the change itself: its entry counts only once the file
        // holds the new content. Its folder is flushed below, after the history:
        // on a journalled file system the history's flush commits the rename with
        // it, which spares a flush of its own. Should the rename still be lost
        // with the history flushed, the entry (flushed with its folder above)
        // finds the file without the new content, and recovery cuts the history
        // back to its recorded size.
        if (single) ReplaceFileLeavingFolderUnsynced(files[0].path, files[0].content);
    } catch (...) {
        // A replacement that failed after its rename has made the change: its
        // entries stay for the next writer to finish.
        if (single && conditionHolds(folder, condition)) throw;
        for (const auto& w : written) {
            try {
                RemoveFile(JournalEntryPath(w));
            } catch (const IoError&) {
                // A partial or unmade set is discarded by the next writer anyway.
            }
        }
        throw;
    }
    // Made: a failure below leaves the entries for the next writer to finish.
    if (!single) {
        for (const auto& f : files)
            ReplaceFileAtomically(f.path, f.content);
    }
    for (const auto& a : appends)
        AppendToHistory(a.path, a.sizeBefore, ByteSpan{a.bytes});
    // The file's rename durable before its entry goes, and before the save
    // returns, as for a save without history.
    if (single) SyncFolderOf(files[0].path);
    if (!single) {
        for (const auto& f : files)
            RemoveFile(JournalEntryPath(f.path));
    }
    for (const auto& a : appends)
        RemoveFile(JournalEntryPath(a.path));
}

std::optional<JournalEntry> ReadJournalEntry(const std::string& path) {
    const std::string entryPath = JournalEntryPath(path);
    // Every read of a record file asks for its entry, which is almost never
    // there: one look, without the waits a missing record file gets on a share.
    if (::access(entryPath.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
    const auto bytes = ReadWholeFile(entryPath);
    if (!bytes) return std::nullopt;
    auto e = ParseJournalEntry(*bytes);
    if (!e) throw DamagedFile(entryPath, "il giornale delle modifiche non è leggibile");
    return e;
}

namespace {

// The register files and their histories: the entries of a change may sit
// beside either.
std::vector<std::string> withHistories(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size() * 2);
    for (const auto& p : paths) {
        out.push_back(p);
        out.push_back(HistoryPath(p));
    }
    return out;
}

// The file whose marker covers path: a history goes with its file.
std::string markedFileOf(const std::string& path) {
    const std::string suffix = kHistorySuffix;
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return path.substr(0, path.size() - suffix.size());
    }
    return path;
}

}  // namespace

std::vector<std::string> FilesOfPendingJournals(const std::vector<std::string>& paths) {
    std::set<std::string> all(paths.begin(), paths.end());
    for (const auto& p : withHistories(paths)) {
        std::optional<JournalEntry> e;
        try {
            e = ReadJournalEntry(p);
        } catch (const DamagedFile&) {
            continue;  // discarded by RecoverJournals: it can name no file
        }
        if (!e) continue;
        for (const auto& name : e->files)
            all.insert(markedFileOf(join(FolderOfPath(p), name)));
    }
    return {all.begin(), all.end()};
}

int RecoverJournals(const std::vector<std::string>& paths) {
    int finished = 0;
    std::set<std::string> seenTokens;
    for (const auto& p : withHistories(paths)) {
        std::optional<JournalEntry> e;
        try {
            e = ReadJournalEntry(p);
        } catch (const DamagedFile&) {
            // Entries are written whole (temporary file and rename): one that does
            // not read is not ours to apply.
            RemoveFile(JournalEntryPath(p));
            continue;
        }
        if (!e || !seenTokens.insert(e->token).second) continue;
        const Change c = changeOf(FolderOfPath(p), *e);
        if (c.made) {
            // A history shorter than recorded stops the recovery before any file is
            // written; the entries stay for the check to show.
            checkAppends(c.appends);
            for (const auto& [file, want] : c.contents) {
                const auto now = ReadWholeFile(file);
                if (!now || *now != want) ReplaceFileAtomically(file, want);
            }
            applyAppends(c.appends);
            ++finished;
        } else if (unmadeSingleFileChange(c)) {
            cutBackAppends(c.appends);
        }
        for (const auto& f : c.files) {
            const auto left = [&] {
                try {
                    return ReadJournalEntry(f);
                } catch (const DamagedFile&) {
                    return std::optional<JournalEntry>{};
                }
            }();
            if (left && left->token == c.token) RemoveFile(JournalEntryPath(f));
        }
    }
    return finished;
}

void FinishPendingHistory(const std::string& path) {
    const std::string history = HistoryPath(path);
    std::optional<JournalEntry> e;
    try {
        e = ReadJournalEntry(history);
    } catch (const DamagedFile&) {
        RemoveFile(JournalEntryPath(history));  // not whole: never ours to apply
        return;
    }
    if (!e) return;
    if (e->files.size() != 1) {
        throw IoError(path,
                      "una modifica interrotta su più file attende di essere completata: "
                      "riprovare");
    }
    RecoverJournals({path});
}

std::optional<Bytes> JournalHistoryView(const std::string& historyPath) {
    std::optional<JournalEntry> e;
    try {
        e = ReadJournalEntry(historyPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!e || !e->append) return std::nullopt;
    Change c = changeOf(FolderOfPath(historyPath), *e);
    const bool unmade = unmadeSingleFileChange(c);
    if (!c.made && !unmade) return std::nullopt;
    const auto it = c.appends.find(join(FolderOfPath(historyPath), BaseNameOf(historyPath)));
    if (it == c.appends.end()) return std::nullopt;
    auto bytes = ReadWholeFile(historyPath);
    if (!bytes) bytes.emplace();
    if (bytes->size() < it->second.sizeBefore) return std::nullopt;  // damaged: shown as it is
    // An unmade change's bytes, flushed before a power cut, are not shown.
    if (unmade && bytes->size() == it->second.sizeBefore) return std::nullopt;
    bytes->resize(static_cast<std::size_t>(it->second.sizeBefore));
    if (!unmade) bytes->insert(bytes->end(), it->second.content.begin(), it->second.content.end());
    return bytes;
}

std::optional<Bytes> JournalView(const std::string& path) {
    std::optional<JournalEntry> e;
    try {
        e = ReadJournalEntry(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!e) return std::nullopt;
    Change c = changeOf(FolderOfPath(path), *e);
    if (!c.made) return std::nullopt;
    const auto it = c.contents.find(join(FolderOfPath(path), BaseNameOf(path)));
    if (it == c.contents.end()) return std::nullopt;
    return std::move(it->second);
}

namespace {

// The names of the entries in a folder, sorted; nullopt when it could not be
// listed whole. A folder that is not there holds none.
std::optional<std::vector<std::string>> entryNamesIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        if (errno == ENOENT) return out;
        return std::nullopt;
    }
    errno = 0;
    while (const dirent* ent = ::readdir(d)) {
        const std::string name = ent->d_name;
        if (name.size() > 1 && name.back() == '#') out.push_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return std::nullopt;
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> FilesWithJournalEntries(const std::vector<std::string>& paths,
                                                 std::size_t threads) {
    std::vector<std::string> folders;
    for (const auto& p : paths)
        folders.push_back(FolderOfPath(p));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // Each thread writes only the listings of its own indexes.
    std::vector<std::optional<std::vector<std::string>>> names(folders.size());
    RunInParallel(folders.size(), threads, [&](std::size_t k) {
        names[k] = entryNamesIn(folders[k]);
        return true;
    });
    std::vector<std::string> out;
    for (const auto& p : paths) {
        const auto at = std::lower_bound(folders.begin(), folders.end(), FolderOfPath(p));
        const auto& listed = names[static_cast<std::size_t>(at - folders.begin())];
        const auto has = [&](const std::string& path) {
            return std::binary_search(listed->begin(), listed->end(),
                                      BaseNameOf(JournalEntryPath(path)));
        };
        if (!listed || has(p) || has(HistoryPath(p))) out.push_back(p);
    }
    return out;
}

std::vector<std::string> JournalEntriesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : entryNamesIn(folder).value_or(std::vector<std::string>{}))
        out.push_back(join(folder, name));
    return out;
}

}  // namespace veltrano
