/*
 * Turns errors into text and errno values into errors. name() is generated from the
 * BRISVANE_ERRORS list, and fromErrno maps the errno values it knows, sometimes several to one
 * name.
 */
#include "common/error.hpp"

#include <cerrno>

namespace brisvane {

std::string_view name(Error e) noexcept {
    switch (e) {
#define BRISVANE_ERROR_NAME(n)                                                 \
    case Error::n:                                                             \
        return #n;
        // Expands to one case per listed name, returning its spelling, so a name added to the list
        // gets its case here automatically.
        BRISVANE_ERRORS(BRISVANE_ERROR_NAME)
#undef BRISVANE_ERROR_NAME
    }
    // Reached only by a value outside the list, such as a number cast to Error.
    return "Unexpected";
}

Error fromErrno(int err) noexcept {
    switch (err) {
    case ENOMEM: return Error::OutOfMemory;
    case EACCES:
    case EPERM: return Error::AccessDenied;
    case ENOENT: return Error::FileNotFound;
    case EISDIR: return Error::IsDir;
    case ENOTDIR: return Error::NotDir;
    case EPIPE: return Error::BrokenPipe;
    case ECONNRESET: return Error::ConnectionResetByPeer;
    case ETIMEDOUT: return Error::ConnectionTimedOut;
    case EAGAIN: return Error::WouldBlock;
    case EIO: return Error::InputOutput;
    case ENOSPC: return Error::NoSpaceLeft;
    case EROFS: return Error::ReadOnlyFileSystem;
    case EDQUOT: return Error::DiskQuota;
    case EINVAL: return Error::InvalidArgument;
    case EFBIG: return Error::FileTooBig;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EADDRINUSE: return Error::AddressInUse;
    case EADDRNOTAVAIL: return Error::AddressNotAvailable;
    case ECONNREFUSED: return Error::ConnectionRefused;
    case ENETUNREACH: return Error::NetworkUnreachable;
    case EHOSTUNREACH: return Error::HostUnreachable;
    case ENOTCONN: return Error::SocketNotConnected;
    case ECANCELED: return Error::Canceled;
    case EBADF: return Error::NotOpenForReading;
    // Running out of descriptors or buffers all reads as SystemResources.
    case EMFILE:
    case ENFILE:
    case ENOBUFS: return Error::SystemResources;
    default: break;
    }
    // Any errno not listed above, including 0, becomes Unexpected.
    return Error::Unexpected;
}

} // namespace brisvane
