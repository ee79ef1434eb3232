/*
 * Holds the project's single list of failures and the result types that carry them.
 * BRISVANE_ERRORS is an X-macro: it applies whatever macro it is given to each name, so both the
 * enum here and name() in error.cpp are expanded from it. Functions return Result<T> or Status,
 * build failures with fail(), and turn system errors into names with fromErrno. A name added to
 * the list therefore needs no other edit to be declared and printable.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace brisvane {

// Every failure the system can report, named as the logs name it. Add new
// names in their group; `name()` is generated from this list, so the two
// never drift apart.
#define BRISVANE_ERRORS(X)                                                     \
    /* memory and general */                                                   \
    X(OutOfMemory)                                                             \
    X(Unexpected)                                                              \
    X(Overflow)                                                                \
    X(InvalidArgument)                                                         \
    X(InvalidCharacter)                                                        \
    /* protocol codec */                                                       \
    X(InvalidInput)                                                            \
    X(NotEnoughData)                                                           \
    /* streams, files and the console */                                      \
    X(StreamTooLong)                                                           \
    X(EndOfStream)                                                             \
    X(InputOutput)                                                             \
    X(AccessDenied)                                                            \
    X(BrokenPipe)                                                              \
    X(SystemResources)                                                         \
    X(OperationAborted)                                                        \
    X(LockViolation)                                                           \
    X(WouldBlock)                                                              \
    X(ConnectionResetByPeer)                                                   \
    X(ProcessNotFound)                                                         \
    X(IsDir)                                                                   \
    X(ConnectionTimedOut)                                                      \
    X(NotOpenForReading)                                                       \
    X(NotOpenForWriting)                                                       \
    X(SocketNotConnected)                                                      \
    X(Canceled)                                                                \
    X(FileNotFound)                                                            \
    X(FileTooBig)                                                              \
    X(NoSpaceLeft)                                                             \
    X(NameTooLong)                                                             \
    X(NotDir)                                                                  \
    X(NotAFile)                                                                \
    X(ReadOnlyFileSystem)                                                      \
    X(DiskQuota)                                                               \
    X(ThreadQuotaExceeded)                                                     \
    /* sockets */                                                              \
    X(AddressInUse)                                                            \
    X(AddressNotAvailable)                                                     \
    X(ConnectionRefused)                                                       \
    X(NetworkUnreachable)                                                      \
    X(HostUnreachable)                                                         \
    X(ConnectionClosed)                                                        \
    /* frames */                                                               \
    X(InvalidMagic)                                                            \
    X(BodyTooLarge)                                                            \
    /* data files */                                                           \
    X(SyntaxError)                                                             \
    X(UnexpectedEndOfInput)                                                    \
    X(InvalidEscapeSequence)                                                   \
    X(InvalidFormat)                                                           \
    X(DuplicateField)                                                          \
    X(TooDeep)                                                                 \
    X(MissingField)                                                            \
    X(UnknownField)                                                            \
    X(InvalidId)                                                               \
    X(MissingPlayerSection)                                                    \
    X(InsufficientTokens)                                                      \
    /* request routes */                                                       \
    X(DuplicateRoute)                                                          \
    X(NotARequest)                                                             \
    /* dispatch and hotfix fetch */                                            \
    X(UnknownVersion)                                                          \
    X(InvalidUrl)                                                              \
    X(NoHost)                                                                  \
    X(UnknownHostName)                                                         \
    X(NameServerFailure)                                                       \
    X(NoAddressFound)                                                          \
    X(TlsHandshakeFailed)                                                      \
    X(NoDataReceived)                                                          \
    X(InvalidResponse)                                                         \
    X(EmptyResponse)                                                           \
    X(InvalidBase64)                                                           \
    X(Base64DecodeError)                                                       \
    X(ProtobufDecodeError)                                                     \
    X(EmptyUrls)

// The enum is 16 bits wide, and each name's number is its position in the list, starting at 0 for
// OutOfMemory. So a value-initialized Error{} is OutOfMemory, and inserting a name shifts the
// number of every name after it; only the names stay put.
enum class Error : std::uint16_t {
// Each X(n) becomes "n,", and the comma left after the last name is allowed in an enum.
#define BRISVANE_ERROR_ENUM(n) n,
    BRISVANE_ERRORS(BRISVANE_ERROR_ENUM)
#undef BRISVANE_ERROR_ENUM
};

// The bare name, e.g. "InvalidInput".
std::string_view name(Error e) noexcept;

// A Result<T> holds either the value or one Error, and Status is the same for calls that produce
// nothing, where success is a plain `return {};`. Callers test the result as a bool and read
// .error() on failure. Results of different value types do not convert into each other, so passing
// an error on is written `return fail(other.error());`, as atomic_file.cpp does.
template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Returns a std::unexpected, which converts to any Result<T> or Status, so `return
// fail(Error::X);` works whatever the function's value type.
inline std::unexpected<Error> fail(Error e) noexcept { return std::unexpected<Error>(e); }

// Maps an errno value to the closest error name.
Error fromErrno(int err) noexcept;

} // namespace brisvane
