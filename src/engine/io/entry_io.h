// The two ends of decoding one entry: raw (compressed) bytes in from the
// archive file, decoded bytes out through a sink that checks size and CRC-32,
// reports progress and notices cancellation.
#pragma once

#include "engine/base/status.h"
#include "engine/io/archive_file.h"
#include "engine/io/progress.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace quarrix::archive::detail {

// A buffer that keeps its memory when made smaller and does not clear it
// when made larger: its bytes are undefined until written.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t n) { resize(n); }

    std::uint8_t *data() { return data_.get(); }
    const std::uint8_t *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void resize(std::size_t n) {
        if (n > capacity_) {
            data_.reset(new std::uint8_t[n]);
            capacity_ = n;
        }
        size_ = n;
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Turns the stored bytes of an encrypted entry into the bytes its method
// decodes, in place, in the order they are stored.
class Decryptor {
public:
    virtual ~Decryptor() = default;
    virtual void decrypt(std::uint8_t *data, std::size_t len) = 0;
};

// Reads an entry's raw bytes in large chunks from the archive, with
// positioned reads, so that any number of readers share one archive file.
// With a decryptor, every byte read passes through it once.
class RawReader {
public:
    // offset: of the entry's first data byte in the archive's bytes.
    RawReader(const ArchiveFile &file, std::uint64_t offset, std::uint64_t compSize, ByteBuffer &buffer,
              Decryptor *decryptor = nullptr)
        : file_(file), start_(offset), size_(compSize), offset_(offset), left_(compSize), buffer_(buffer),
          decryptor_(decryptor) {}

    // Bytes of the current chunk not yet consumed.
    const std::uint8_t *data() const { return data_; }
    std::size_t available() const { return avail_; }
    void consume(std::size_t n) {
        data_ += n;
        avail_ -= n;
    }
    // Reads the next chunk once the current one is used up. False at the end
    // of the entry's data or on a read error (see status()).
    bool fill();
    bool atEnd() const { return avail_ == 0 && left_ == 0; }
    // Reads the whole rest of the entry into out.
    bool readAll(ByteBuffer &out);
    // Reads the next up to `want` bytes into `to` instead of a chunk of its
    // own (first what is left of the current chunk). False as fill().
    bool readInto(std::uint8_t *to, std::size_t want, std::size_t &got);
    // Copies exactly n bytes (for headers in front of compressed data).
    bool readExact(std::uint8_t *out, std::size_t n);
    // Reads the rest of the entry's bytes without keeping them, so that a
    // decryptor sees them all even when the decoder stopped early.
    bool skipRest();

    const Status &status() const { return status_; }

    // Without a decryptor the entry's bytes can be read anywhere, by any
    // thread, wherever the reader stands.
    bool positioned() const { return decryptor_ == nullptr; }
    // Up to want bytes at offset `at` of the entry's data; fewer only at its end.
    Status readAt(std::uint64_t at, std::uint8_t *to, std::size_t want, std::size_t &got) const;

private:
    bool readSome(std::uint8_t *to, std::size_t want, std::size_t &got);

    const ArchiveFile &file_;
    const std::uint64_t start_;
    const std::uint64_t size_;
    std::uint64_t offset_;
    std::uint64_t left_;
    ByteBuffer &buffer_;
    Decryptor *decryptor_;
    const std::uint8_t *data_ = nullptr;
    std::size_t avail_ = 0;
    Status status_;
};

// Where decoded bytes go: a file, or memory for link targets.
class Output {
public:
    virtual ~Output() = default;
    virtual Status write(const std::uint8_t *data, std::size_t len) = 0;
    // Returns once everything written has gone where it goes (an output that
    // writes on another thread), with the first failure on the way.
    virtual Status flush() { return {}; }
    // Room for up to `most` bytes that the caller may fill in place, for an
    // output that would otherwise copy them on (empty where there is none);
    // commitRoom(n) then takes the first n of them as written.
    virtual std::span<std::uint8_t> room(std::size_t most) {
        (void)most;
        return {};
    }
    virtual Status commitRoom(std::size_t n) {
        (void)n;
        return {};
    }
    // Whether writeAt() works: writes at any offset of the output, from any
    // number of threads at once (a file). Not mixed with write().
    virtual bool takesWritesAt() const { return false; }
    virtual Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len);
};

inline Status cancelledStatus() { return Status::fail(FailureKind::Cancelled, "cancelled"); }

// Why an extraction stops early: the caller's cancel, or a failure that
// dooms the rest of the archive (disk full, destination gone, archive cut).
class StopSignal {
public:
    explicit StopSignal(const std::atomic<bool> *cancel) : cancel_(cancel) {}

    bool raised() const {
        return (cancel_ && cancel_->load(std::memory_order_relaxed)) || aborted_.load(std::memory_order_acquire);
    }
    // The first abort's reason stays.
    void abort(Status why);
    // Cancelled when the caller cancelled, otherwise the abort's reason.
    Status status() const;

private:
    const std::atomic<bool> *cancel_;
    std::atomic<bool> aborted_{false};
    mutable std::mutex mutex_;
    Status why_;
};

class EntrySink {
public:
    EntrySink(Output &out, std::uint64_t declaredSize, ProgressAggregator &progress, std::string_view name,
              const StopSignal &stop)
        : out_(out), declared_(declaredSize), progress_(progress), name_(name), stop_(stop) {}

    // False once writing must stop; status() says why.
    bool put(const std::uint8_t *data, std::size_t len);
    // The same for bytes whose CRC-32 the caller worked out already (on
    // another thread): it is combined into the entry's.
    bool put(const std::uint8_t *data, std::size_t len, std::uint32_t crc);
    // The output's room to fill in place (see Output::room), and putting
    // the first len bytes filled there.
    std::span<std::uint8_t> room(std::size_t most) { return out_.room(most); }
    bool putInPlace(const std::uint8_t *data, std::size_t len);
    // For decoders that write through output().writeAt() themselves: false
    // (and the entry fails) when the output would reach past the declared
    // size at `end`; then account() counts len bytes written so, in order,
    // whose CRC-32 is crc.
    Output &output() { return out_; }
    bool admitsUpTo(std::uint64_t end);
    bool account(std::size_t len, std::uint32_t crc);
    // Checked by decoders also where they produce nothing for a while:
    // true once the extraction is stopping.
    bool cancelled();
    // Data ended: waits for the output to have it all, then checks size and
    // CRC-32 against the declared ones (the size alone without a CRC: WinZip
    // AE-2 stores none).
    Status finish(std::optional<std::uint32_t> declaredCrc);
    // Brings the archive's progress to this entry's declared end, whatever happened.
    void settleProgress();

    std::uint64_t written() const { return written_; }
    const Status &status() const { return status_; }
    void fail(Status s) {
        if (status_.ok())
            status_ = std::move(s);
    }

private:
    // Whether len more bytes fit the declared size (and nothing stopped).
    bool admits(std::size_t len);
    bool write(const std::uint8_t *data, std::size_t len);
    void counted(std::size_t len);

    Output &out_;
    const std::uint64_t declared_;
    ProgressAggregator &progress_;
    std::string_view name_;
    const StopSignal &stop_;
    std::uint64_t written_ = 0;
    std::uint64_t reported_ = 0;
    std::uint32_t crc_ = 0;
    Status status_;
};

} // namespace quarrix::archive::detail
