/*
 * Carries an entry's bytes in from the archive and out to an Output, with checks on both sides.
 * RawReader takes the stored bytes in order, through its buffer or straight into the caller's
 * memory, and decrypts them in place when it has a decryptor. EntrySink admits each piece against
 * the declared size, adds it to a running CRC, passes it on and counts it; finish then compares
 * the totals. Both keep a failure in status_, and StopSignal lets a cancel or an abort end the
 * sink's work.
 */
#include "engine/io/entry_io.h"
#include "engine/fs/safe_fs.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint64_t kReportEvery = 256 * 1024;

} // namespace

// Callers keep want within left_, so a short read means missing data, and left_ cannot wrap. The
// position moves only after a full read, which hands the decryptor each byte once and in order.
bool RawReader::readSome(std::uint8_t *to, std::size_t want, std::size_t &got) {
    if (Status s = file_.read(offset_, to, want, got); !s.ok()) {
        status_ = std::move(s);
        return false;
    }
    if (got < want) {
        status_ = Status::damaged("entry data cut short");
        return false;
    }
    offset_ += got;
    left_ -= got;
    if (decryptor_)
        decryptor_->decrypt(to, got);
    return true;
}

// Gives the stored bytes without decrypting them and leaves the sequential position and status_
// alone. With size_ 100, asking for 20 bytes at 90 gives 10; at 100 or beyond it gives none and
// still succeeds.
Status RawReader::readAt(std::uint64_t at, std::uint8_t *to, std::size_t want, std::size_t &got) const {
    got = 0;
    if (at >= size_)
        return {};
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - at));
    if (Status s = file_.read(start_ + at, to, want, got); !s.ok())
        return s;
    if (got < want)
        return Status::damaged("entry data cut short");
    return {};
}

// Reads through the rest instead of jumping over it, so a decryptor still gets every byte and a
// cut-short entry is noticed.
bool RawReader::skipRest() {
    consume(avail_);
    while (fill())
        consume(avail_);
    return status_.ok();
}

// False means either the end or a failure; status_ tells which.
bool RawReader::fill() {
    if (avail_ > 0)
        return true;
    if (left_ == 0 || !status_.ok())
        return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    std::size_t got = 0;
    if (!readSome(buffer_.data(), want, got))
        return false;
    data_ = buffer_.data();
    avail_ = got;
    return true;
}

// May give less than want even before the end: buffered bytes are handed over alone, and only the
// next call reads from the file.
bool RawReader::readInto(std::uint8_t *to, std::size_t want, std::size_t &got) {
    got = 0;
    if (avail_ > 0) { // what a header read before left of the current chunk
        got = std::min(avail_, want);
        std::copy(data_, data_ + got, to);
        consume(got);
        return true;
    }
    if (left_ == 0 || !status_.ok())
        return false;
    return readSome(to, static_cast<std::size_t>(std::min<std::uint64_t>(left_, want)), got);
}

bool RawReader::readAll(ByteBuffer &out) {
    out.resize(static_cast<std::size_t>(left_ + avail_));
    std::copy(data_, data_ + avail_, out.data());
    // Kept because consume changes avail_. With 10 bytes buffered and 90 left, out holds 100: the
    // 10 already decrypted, then 90 read behind them.
    const std::size_t had = avail_;
    consume(avail_);
    std::size_t got = 0;
    return readSome(out.data() + had, out.size() - had, got);
}

bool RawReader::readExact(std::uint8_t *out, std::size_t n) {
    while (n > 0) {
        if (!fill()) {
            // An ok status here means the entry ended before n bytes came; an earlier failure
            // keeps its own reason.
            if (status_.ok())
                status_ = Status::damaged("entry data cut short");
            return false;
        }
        const std::size_t take = std::min(n, avail_);
        std::copy(data_, data_ + take, out);
        consume(take);
        out += take;
        n -= take;
    }
    return true;
}

void StopSignal::abort(Status why) {
    std::lock_guard lock(mutex_);
    // The first reason stays; later ones are dropped.
    if (aborted_.load(std::memory_order_relaxed))
        return;
    why_ = std::move(why);
    // Set after why_, so a thread that sees the flag finds the reason already there.
    aborted_.store(true, std::memory_order_release);
}

Status StopSignal::status() const {
    // A user's cancel takes precedence over an abort's reason.
    if (cancel_ && cancel_->load(std::memory_order_relaxed))
        return cancelledStatus();
    std::lock_guard lock(mutex_);
    return why_;
}

bool EntrySink::cancelled() {
    if (stop_.raised()) {
        fail(stop_.status());
        return true;
    }
    return false;
}

Status Output::writeAt(std::uint64_t, const std::uint8_t *, std::size_t) { return Status::system(ENOTSUP); }

bool EntrySink::admitsUpTo(std::uint64_t end) {
    if (!status_.ok() || cancelled())
        return false;
    // Checked before anything is written. With 100 declared and 90 written, 10 more bytes pass and
    // 11 fail.
    if (end > declared_) {
        fail(Status::fail(FailureKind::CrcError, "size mismatch (more data than declared)"));
        return false;
    }
    return true;
}

// Counts bytes without writing them. crc must cover just these len bytes, and pieces must come in
// entry order, because combining CRCs depends on it.
bool EntrySink::account(std::size_t len, std::uint32_t crc) {
    if (!admits(len))
        return false;
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crc, static_cast<z_off_t>(len)));
    counted(len);
    return true;
}

bool EntrySink::admits(std::size_t len) { return admitsUpTo(written_ + len); }

bool EntrySink::put(const std::uint8_t *data, std::size_t len) {
    if (!admits(len))
        return false;
    crc_ = libdeflate_crc32(crc_, data, len);
    return write(data, len);
}

bool EntrySink::put(const std::uint8_t *data, std::size_t len, std::uint32_t crc) {
    if (!admits(len))
        return false;
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crc, static_cast<z_off_t>(len)));
    return write(data, len);
}

// Commits len bytes of the output's room instead of passing data to write.
bool EntrySink::putInPlace(const std::uint8_t *data, std::size_t len) {
    if (!admits(len))
        return false;
    crc_ = libdeflate_crc32(crc_, data, len);
    if (Status s = out_.commitRoom(len); !s.ok()) {
        fail(std::move(s));
        return false;
    }
    counted(len);
    return true;
}

bool EntrySink::write(const std::uint8_t *data, std::size_t len) {
    if (Status s = out_.write(data, len); !s.ok()) {
        fail(std::move(s));
        return false;
    }
    counted(len);
    return true;
}

void EntrySink::counted(std::size_t len) {
    written_ += len;
    // After a report at 300 KiB, the next comes once written_ reaches 556 KiB.
    if (written_ - reported_ >= kReportEvery) {
        progress_.advance(name_, written_, declared_, written_ - reported_);
        reported_ = written_;
    }
}

// Flushes before judging the totals, so a late write error is reported rather than a mismatch.
// Without a declared CRC only the size is compared.
Status EntrySink::finish(std::optional<std::uint32_t> declaredCrc) {
    if (!status_.ok())
        return status_;
    if (Status s = out_.flush(); !s.ok())
        fail(std::move(s));
    if (!status_.ok())
        return status_;
    if (written_ != declared_)
        fail(Status::fail(FailureKind::CrcError, "size mismatch (less data than declared)"));
    else if (declaredCrc && crc_ != *declaredCrc)
        fail(Status::fail(FailureKind::CrcError, "CRC error"));
    return status_;
}

void EntrySink::settleProgress() {
    // Reports what is still outstanding, so the advances add up to the declared size even for an
    // entry that stopped early; a second call adds 0.
    progress_.advance(name_, written_, declared_, declared_ > reported_ ? declared_ - reported_ : 0);
    reported_ = declared_;
}

} // namespace quarrix::archive::detail
