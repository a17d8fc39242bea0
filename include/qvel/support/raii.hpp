// Owning wrappers for descriptors and C streams.
#pragma once
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace qvel {
// Any negative value counts as empty, so descriptor 0 is owned and closed like any other.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        // release() empties the source before reset() closes the old descriptor, leaving one
        // owner.
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The caller must close the result; the destructor then finds -1 and does nothing.
    int release() { return std::exchange(fd_, -1); }
    // Never pass the descriptor already held: it would be closed, then stored again.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports whether close succeeded.
    bool close() { return fd_ < 0 || ::close(release()) == 0; }

private:
    int fd_ = -1;
};

// fclose also closes the underlying descriptor, so a UniqueFd must release() it once a stream owns
// it.
class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(FILE *fp) : fp_(fp) {}
    UniqueFile(UniqueFile &&o) noexcept : fp_(o.release()) {}
    UniqueFile &operator=(UniqueFile &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;
    ~UniqueFile() { reset(); }
    FILE *get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    FILE *release() { return std::exchange(fp_, nullptr); }
    void reset(FILE *fp = nullptr) {
        // A failed flush goes unnoticed here; writers that care call close() first.
        if (fp_ != nullptr) std::fclose(fp_);
        fp_ = fp;
    }
    // The member is emptied before fclose runs, so even a failed close is not repeated by the
    // destructor.
    bool close() { return fp_ == nullptr || std::fclose(release()) == 0; }

private:
    FILE *fp_ = nullptr;
};
}  // namespace qvel
