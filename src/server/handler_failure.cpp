#include "server/handler_failure.hpp"

// The kernel's struct tcp_info, with the byte counts that glibc's lacks.
#include <netinet/in.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

#include "server/descriptor_shortage.hpp"

namespace sorvel {

FailureAnswer answer_to_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (std::optional<boost::system::error_code> code = error_code_of(e); code && is_descriptor_shortage(*code))
      return {503, "Server busy: no file descriptor free to finish the call"};
    return {500, e.what()};
  } catch (...) {
    return {500, "Unexpected failure"};
  }
}

bool reply_begun(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
    return true;
  int queued = 0;  // sent but not acknowledged, and not yet sent
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return true;
  return info.tcpi_bytes_acked > 0 || queued > 0;
}

}  // namespace sorvel
