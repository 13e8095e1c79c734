/*
 * Blocking helpers that move whole messages over a stream socket. Each loops over short sends or
 * receives until every byte has gone, retries calls interrupted by a signal (EINTR), and reports
 * an error or a closed peer as false. WriteTwo sends a header and a body in one sendmsg and
 * finishes any remainder through WriteAll. SendWithFd and ReadWithFd carry one descriptor as
 * SCM_RIGHTS ancillary data with the first chunk, then move the rest as plain bytes. MSG_NOSIGNAL
 * keeps a write to a closed peer from raising SIGPIPE.
 */
#pragma once
// Whole-message reads and writes on a stream socket, and file descriptors
// passed with a message.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ovx::kernel::wire {

// A send that returns 0 counts as failure, the same as an error, so the loop can never spin
// without making progress.
inline bool WriteAll(int fd, const void* data, size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size) {
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool WriteTwo(int fd, const void* head, size_t headSize, const void* body, size_t bodySize) {
    iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
    msghdr message{};
    message.msg_iov = parts;
    // With an empty body only the header vector is passed, so no zero-length second part reaches
    // sendmsg.
    message.msg_iovlen = bodySize ? 2 : 1;
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    size_t sent = static_cast<size_t>(n);
    // sendmsg may stop anywhere in either part. With headSize 36 and 20 bytes sent, WriteAll sends
    // the last 16 header bytes and then the whole body. With 50 bytes sent, the first 14 body
    // bytes are skipped and the rest follow.
    if (sent < headSize) {
        return WriteAll(fd, static_cast<const char*>(head) + sent, headSize - sent) && WriteAll(fd, body, bodySize);
    }
    sent -= headSize;
    return WriteAll(fd, static_cast<const char*>(body) + sent, bodySize - sent);
}

// recv returning 0 means the peer closed the connection. That ends the read with false, like an
// error, and leaves the buffer partly filled.
inline bool ReadAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size) {
        ssize_t n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends `size` bytes with a file descriptor attached.
inline bool SendWithFd(int fd, const void* data, size_t size, int passed) {
    iovec part{const_cast<void*>(data), size};
    // The buffer is sized and aligned for exactly one int in one control message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // The descriptor travels only with the first sendmsg; any bytes that call left unsent follow
    // without it.
    return static_cast<size_t>(n) == size || WriteAll(fd, static_cast<const char*>(data) + n, size - static_cast<size_t>(n));
}

// Reads `size` bytes; a descriptor that came with them lands in *passed.
inline bool ReadWithFd(int fd, void* data, size_t size, int* passed) {
    *passed = -1;
    iovec part{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Descriptors arrive only with the first recvmsg, and MSG_CMSG_CLOEXEC marks them
    // close-on-exec. If several SCM_RIGHTS headers are present, the last one's descriptor is kept.
    if (n <= 0) return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(passed, CMSG_DATA(header), sizeof(int));
    }
    size_t got = static_cast<size_t>(n);
    return got == size || ReadAll(fd, static_cast<char*>(data) + got, size - got);
}

}  // namespace ovx::kernel::wire
