#include "core/record_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"

namespace veltrano {
namespace {

void checkWhole(const std::string& path, std::size_t bytes, std::size_t size) {
    if (bytes % size != 0) {
        throw DamagedFile(path, "la dimensione di " + std::to_string(bytes) +
                                    " byte non è un multiplo di " + std::to_string(size) +
                                    " byte per record");
    }
}

}  // namespace

RecordFile::RecordFile(std::string path, std::size_t size, Bytes data)
    : path_(std::move(path)), size_(size), data_(std::move(data)) {}

RecordFile RecordFile::OpenOrCreate(const std::string& path, std::size_t recordSize) {
    // "Not found" from an open may be a network client's cached answer while the
    // file is there: only an exclusive create decides that it is absent. A change
    // made across several files but not yet written to this one counts as written
    // (writers have finished it before they get here).
    const auto deadline = std::chrono::steady_clock::now() + CurrentShareCalls().busyLimit;
    for (int attempt = 0;; ++attempt) {
        auto data = JournalView(path);
        if (!data) data = ReadWholeFile(path);
        if (!data && CreateEmptyExclusively(path)) data.emplace();
        if (data) {
            checkWhole(path, data->size(), recordSize);
            return RecordFile(path, recordSize, std::move(*data));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw IoError(path, "il file esiste ma non si riesce ad aprirlo");
        }
        PauseBeforeRetry(attempt);
    }
}

std::optional<RecordFile> RecordFile::OpenExisting(const std::string& path,
                                                   std::size_t recordSize) {
    auto data = JournalView(path);
    if (!data) data = ReadWholeFile(path);
    if (!data) return std::nullopt;
    checkWhole(path, data->size(), recordSize);
    return RecordFile(path, recordSize, std::move(*data));
}

RecordFile RecordFile::OpenIfPresent(const std::string& path, std::size_t recordSize) {
    std::optional<Bytes> data;
    try {
        data = JournalView(path);
        if (!data) data = ReadWholeFile(path);
    } catch (const IoError&) {
        data.reset();
    }
    if (!data) return Empty(path, recordSize);
    checkWhole(path, data->size(), recordSize);
    return RecordFile(path, recordSize, std::move(*data));
}

bool RecordFile::ScanIfPresent(const std::string& path, std::size_t recordSize, ReadBuffer& room,
                               const std::function<void(ByteSpan)>& take) {
    // About a megabyte a piece: few reads, and a piece still in the cache when
    // it is gone over.
    constexpr std::size_t kPiece = 1 << 20;
    bool handed = false;
    const auto hand = [&](ByteSpan records) {
        handed = true;
        take(records);
    };
    std::optional<Bytes> journal;
    std::optional<std::size_t> size;
    try {
        journal = JournalView(path);
        if (!journal) size = ReadFileInPieces(path, recordSize, kPiece, room, hand);
    } catch (const IoError&) {
        return !handed;
    }
    if (journal) {
        checkWhole(path, journal->size(), recordSize);
        if (!journal->empty()) take(ByteSpan{*journal});
    } else if (size) {
        checkWhole(path, *size, recordSize);
    }
    return true;
}

RecordFile RecordFile::Empty(const std::string& path, std::size_t recordSize) {
    RecordFile f(path, recordSize, {});
    f.replacesWhole_ = true;
    return f;
}

void RecordFile::aboutToEdit() {
    if (!original_ && !replacesWhole_) original_ = data_;
}

void RecordFile::clear() {
    aboutToEdit();
    data_.clear();
}

void RecordFile::replaceAll(ByteSpan records) {
    if (records.size() % size_ != 0) throw std::invalid_argument("record size");
    aboutToEdit();
    data_.assign(records.begin(), records.end());
    changed_ = true;
}

void RecordFile::insertAt(std::size_t k, ByteSpan rec) {
    if (rec.size() != size_) throw std::invalid_argument("record size");
    aboutToEdit();
    if (k > count()) k = count();
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(k * size_), rec.begin(), rec.end());
    changed_ = true;
}

void RecordFile::append(ByteSpan rec) {
    insertAt(count(), rec);
}

void RecordFile::updateAt(std::size_t k, ByteSpan rec) {
    if (rec.size() != size_ || k >= count()) throw std::out_of_range("record");
    aboutToEdit();
    std::memcpy(data_.data() + k * size_, rec.data(), size_);
    changed_ = true;
}

void RecordFile::eraseAt(std::size_t k) {
    if (k >= count()) throw std::out_of_range("record");
    aboutToEdit();
    const auto first = data_.begin() + static_cast<std::ptrdiff_t>(k * size_);
    data_.erase(first, first + static_cast<std::ptrdiff_t>(size_));
    changed_ = true;
}

std::size_t RecordFile::keepIf(const std::function<bool(ByteSpan)>& keep) {
    aboutToEdit();
    std::size_t out = 0;
    const std::size_t n = count();
    for (std::size_t k = 0; k < n; ++k) {
        const ByteSpan r{data_.data() + k * size_, size_};
        if (!keep(r)) continue;
        if (out != k) std::memmove(data_.data() + out * size_, r.data(), size_);
        ++out;
    }
    data_.resize(out * size_);
    if (out != n) changed_ = true;
    return n - out;
}

namespace {

// The entries the change of f appends to its history; nothing for a file
// without history or without a changed record.
std::optional<HistoryAppend> historyOf(const std::string& path, std::size_t recordSize,
                                       ByteSpan before, ByteSpan after, const std::string& token) {
    if (!KeepsHistory(path)) return std::nullopt;
    auto entries = HistoryEntriesFor(path, recordSize, before, after, token);
    if (entries.empty()) return std::nullopt;
    const std::string historyPath = HistoryPath(path);
    // A writer holding only this file's marker meets here what a writer killed
    // during its change left for the history.
    FinishPendingHistory(path);
    const HistoryTail tail = ReadHistoryTail(historyPath);
    // Builds that keep no history, or write older journal entries, must not
    // write here any more: also a folder an older build gave history to.
    MarkFolderFormat(path);
    HistoryAppend a;
    a.path = historyPath;
    a.sizeBefore = tail.size;
    a.bytes = ChainHistoryEntries(entries, tail);
    return a;
}

}  // namespace

std::optional<HistoryAppend> RecordFile::historyAppend(const std::string& token) const {
    if (!KeepsHistory(path_)) return std::nullopt;
    RequireFolderFormat(path_);
    if (replacesWhole_) {
        auto onDisk = JournalView(path_);
        if (!onDisk) onDisk = ReadWholeFile(path_);
        const Bytes before = onDisk.value_or(Bytes{});
        return historyOf(path_, size_, ByteSpan{before}, ByteSpan{data_}, token);
    }
    if (!original_) return std::nullopt;
    return historyOf(path_, size_, ByteSpan{*original_}, ByteSpan{data_}, token);
}

void RecordFile::commit(bool force) {
    if (!changed_ && !force) return;
    ConfirmLockHeld(path_);
    const std::string token = NewChangeToken();
    auto history = historyAppend(token);
    if (history) {
        // The content is lent to the change rather than copied, and given back.
        std::vector<FileContent> files;
        files.push_back({path_, std::move(data_)});
        std::vector<HistoryAppend> appends;
        appends.push_back(std::move(*history));
        try {
            ReplaceFilesTogether(files, appends, token);
        } catch (...) {
            data_ = std::move(files[0].content);
            throw;
        }
        data_ = std::move(files[0].content);
    } else {
        ReplaceFileAtomically(path_, ByteSpan{data_});
    }
    changed_ = false;
    original_.reset();
    replacesWhole_ = false;
}

void RecordFile::CommitTogether(std::initializer_list<RecordFile*> files) {
    CommitTogether(std::vector<RecordFile*>(files));
}

void RecordFile::CommitTogether(const std::vector<RecordFile*>& files) {
    std::vector<FileContent> changed;
    std::vector<RecordFile*> owners;
    for (RecordFile* f : files) {
        if (f == nullptr || !f->changed_) continue;
        if (std::find(owners.begin(), owners.end(), f) != owners.end()) continue;
        owners.push_back(f);
    }
    // Every marker is confirmed and every history read before anything is written.
    for (RecordFile* f : owners)
        ConfirmLockHeld(f->path_);
    const std::string token = NewChangeToken();
    std::vector<HistoryAppend> appends;
    for (RecordFile* f : owners)
        if (auto a = f->historyAppend(token)) appends.push_back(std::move(*a));
    for (RecordFile* f : owners)
        changed.push_back({f->path_, std::move(f->data_)});  // lent, not copied
    const auto giveBack = [&] {
        for (std::size_t k = 0; k < owners.size(); ++k)
            owners[k]->data_ = std::move(changed[k].content);
    };
    try {
        ReplaceFilesTogether(changed, appends, token);
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
    for (RecordFile* f : owners) {
        f->changed_ = false;
        f->original_.reset();
        f->replacesWhole_ = false;
    }
}

namespace {

// The buffers of this thread's finished passes, for the next ones.
std::vector<std::unique_ptr<ReadBuffer>>& spareBuffers() {
    thread_local std::vector<std::unique_ptr<ReadBuffer>> spare;
    return spare;
}

}  // namespace

RecordScan::RecordScan() {
    auto& spare = spareBuffers();
    if (spare.empty()) {
        buffer_ = std::make_unique<ReadBuffer>();
    } else {
        buffer_ = std::move(spare.back());
        spare.pop_back();
    }
}

RecordScan::~RecordScan() {
    // A few kept: passes nest at most a level or two.
    auto& spare = spareBuffers();
    if (spare.size() < 4) spare.push_back(std::move(buffer_));
}

bool RecordScan::open(const std::string& path, std::size_t recordSize) {
    return open(path, recordSize, FolderListing());
}

bool RecordScan::open(const std::string& path, std::size_t recordSize,
                      const FolderListing& listing) {
    size_ = recordSize;
    bytes_ = {};
    pending_.reset();
    if (listing.mayExist(BaseNameOf(JournalEntryPath(path)))) pending_ = JournalView(path);
    if (pending_) {
        bytes_ = ByteSpan{*pending_};
    } else {
        if (!listing.mayExist(BaseNameOf(path))) return false;
        if (!ReadWholeFileInto(path, *buffer_)) return false;
        bytes_ = buffer_->bytes();
    }
    checkWhole(path, bytes_.size(), recordSize);
    return true;
}

}  // namespace veltrano
