// What the server answers for a route handler that threw, in its stead: 503
// "Server busy: ..." when it ran out of file descriptors (the call may pass
// when made again), else 500 with the exception's message. Only a reply
// that has not begun can be given: once the handler has written a byte, all
// that is left is to close the connection, and the peer sees a reply cut
// short (a length not reached, or a chunked body without its last chunk).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sorvel {

struct FailureAnswer {
  std::uint16_t status;
  std::string message;
};

FailureAnswer answer_to_failure(std::exception_ptr failure);

// Whether anything has been written on the connected TCP socket `fd`, by the
// kernel's count (bytes acknowledged by the peer plus bytes still queued), so
// that every writer is covered. True when the kernel cannot tell.
bool reply_begun(int fd);

}  // namespace sorvel
