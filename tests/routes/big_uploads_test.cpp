// Eight 60 MB uploads sent at once through sorvel-headless, as the page would
// send them: all are answered, none refused, and the backend's memory stays
// within what its budget of request bodies allows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "server/headless_process.hpp"
#include "model/json_write.hpp"
#include "server/server.hpp"

namespace sorvel {
namespace {

#ifdef SORVEL_HEADLESS_PATH

namespace fs = std::filesystem;
using test::HeadlessProcess;

// An upstream server that reads each request body to its end, keeps nothing
// of it and answers {} on a connection it then closes.
class SinkServer {
 public:
  SinkServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accepting_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::thread([this, fd] { serve(fd); }).detach();
      }
    });
  }
  ~SinkServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepting_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/up"; }
  std::uint64_t bytes_received() const { return received_; }

 private:
  void serve(int fd) {
    std::string head;
    char buf[65536];
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(fd);
      head.append(buf, static_cast<std::size_t>(n));
      end = head.find("\r\n\r\n");
    }
    std::size_t length = 0;
    if (const std::size_t at = head.find("\r\nContent-Length: "); at != std::string::npos)
      length = std::stoull(head.substr(at + 18));
    std::size_t have = head.size() - end - 4;
    while (have < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    received_ += have;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread accepting_;
  std::atomic<std::uint64_t> received_{0};
};

// The peak resident memory of a process so far, in bytes.
std::uint64_t peak_resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST(SorvelHeadless, EightBigUploadsAtOnceAreAllAnsweredWithinTheMemoryBound) {
  std::string dir = (fs::temp_directory_path() / "sorvel-rpc-uploads-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  SinkServer upstream;
  {
    HeadlessProcess process(fs::path(dir) / "data");
    const std::uint16_t port = test::port_from(process.read_line());
    ASSERT_NE(port, 0);
    const std::optional<std::string> token = test::token_written_into(test::body_of(test::get(port, "/")));
    ASSERT_TRUE(token);
    const std::uint64_t idle = peak_resident_bytes(process.pid());

    ApiRequest upload = new_api_request();
    upload.name = "Upload";
    upload.method = HttpMethod::Post;
    upload.url = upstream.url();
    upload.body.body_type = BodyType::RawText;
    upload.body.raw = std::string(60u << 20, 'u');
    nlohmann::ordered_json send = nlohmann::ordered_json::object();
    send["call_id"] = "up";
    send["request"] = api_request_to_json_value(upload);
    const std::string body = json_to_compact_text(send);
    upload.body.raw.clear();

    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 8; ++i)
      replies.push_back(std::async(std::launch::async, [&] { return test::post(port, *token, "/rpc/send", body); }));
    for (auto& reply : replies) {
      const std::string text = reply.get();
      EXPECT_EQ(text.rfind(R"({"ok":true,"response":{"status":200,)", 0), 0u) << text.substr(0, 200);
    }
    EXPECT_EQ(upstream.bytes_received(), 8 * (std::uint64_t{60} << 20));

#ifndef __SANITIZE_ADDRESS__
    // Two bodies fit the budget at a time; while its send runs, each is held
    // as received and as the request's text.
    const std::uint64_t grown = peak_resident_bytes(process.pid()) - idle;
    const std::uint64_t budget = ServerOptions{}.max_body_bytes_in_flight;
    EXPECT_LE(grown, 2 * budget + (64u << 20)) << grown / (1 << 20) << " MB";
#endif
  }
  fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace sorvel
