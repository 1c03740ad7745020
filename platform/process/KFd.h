// A file descriptor that is closed when its owner goes: the pipes and pidfds of started programs.
#pragma once

#include <unistd.h>

class KFd {
public:
    KFd() = default;
    explicit KFd(int fd) : mFd(fd) {}
    KFd(const KFd&) = delete;
    KFd& operator=(const KFd&) = delete;
    KFd(KFd&& other) noexcept : mFd(other.Release()) {}
    KFd& operator=(KFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ~KFd() { Reset(); }

    int Get() const { return mFd; }
    explicit operator bool() const { return mFd >= 0; }
    // Closes the descriptor held (if any) and holds `fd` instead.
    void Reset(int fd = -1)
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = fd;
    }
    // Gives the descriptor up without closing it.
    int Release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }

private:
    int mFd = -1;
};
