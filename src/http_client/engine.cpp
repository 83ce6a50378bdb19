#include "http_client/engine.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http_client/transfer_decode.hpp"
#include "http_client/transfer_redirect.hpp"
#include "model/big_buffer.hpp"
#include "model/text.hpp"
#include "platform/root_certs.hpp"

namespace sorvel {

std::string default_user_agent() {
  std::string tag = "linux";
  utsname u{};
  if (uname(&u) == 0) tag += std::string("; ") + u.machine;
  return "Sorvel/0.4.0 (" + tag + ")";
}

namespace {

using Clock = std::chrono::steady_clock;

std::string limit_text(std::uint64_t limit) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  if (limit % MiB == 0 && limit >= MiB) return std::to_string(limit / MiB) + " MiB";
  return std::to_string(limit) + " bytes";
}

// Why a coded body was refused: it names the codings as the server sent them.
std::string undecodable_body_text(const HeaderList& headers) {
  std::string codings;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "content-encoding")) continue;
    if (!codings.empty()) codings += ", ";
    codings += value;
  }
  return "could not decode the body sent with Content-Encoding: " + codings;
}

constexpr const char* kHeaderTooLargeText = "a response header is too large (over 100 KiB)";
constexpr const char* kRequestHeadersTooLargeText = "the request's headers are too large to send";

// Whether the hop's request went out, in part at least: curl counts the
// bytes of the request head it has sent since the hop began.
bool request_sent(CURL* easy) {
  long bytes = 0;
  return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string version_of_status_line(std::string_view line) {
  auto sp = line.find(' ');
  std::string_view v = line.substr(0, sp);
  if (v == "HTTP/2") return "HTTP/2.0";
  if (v == "HTTP/3") return "HTTP/3.0";
  return std::string(v);
}

bool blank_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_iequals(h.first, name); });
}

}  // namespace

struct Running;

struct Engine::Impl {
  EngineOptions opts;
  ProxySettings proxies;
  std::string ca_blob;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex qm;
  std::vector<std::function<void()>> queue;
  bool stopping = false;
  std::atomic<std::uint64_t> next_id{1};
  // Engine thread only:
  std::unordered_map<std::uint64_t, std::unique_ptr<Running>> running;
  // Per origin: running hops that will park their connection in the pool.
  std::unordered_map<std::string, int> keeping;
  // Easy handles of finished transfers, kept with their buffers for the next ones.
  std::vector<CURL*> idle_easy;
  static constexpr std::size_t kIdleEasyMax = 16;

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(qm);
      queue.push_back(std::move(fn));
    }
    curl_multi_wakeup(multi);
  }

  void run();
  void add(std::uint64_t id, TransferRequest request, std::shared_ptr<TransferSink> sink);
  void configure_hop(Running& r);
  void done(Running& r, CURLcode code);
  void finish(Running& r, TransferOutcome outcome);
  void remove(Running& r, bool keep_handle = false);
  void detach(Running& r);
  void release_keep(Running& r);
};

struct Running {
  Engine::Impl* impl = nullptr;
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* slist = nullptr;
  TransferRequest request;
  std::shared_ptr<TransferSink> sink;
  Hop hop;
  std::string origin_key;
  bool added = false;        // in the multi handle
  bool keeps_conn = false;   // counted in Impl::keeping
  int redirects = 0;
  Clock::time_point deadline;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The hop in progress.
  long hop_status = 0;
  std::string hop_version;
  HeaderList hop_headers;
  bool hop_is_redirect = false;

  bool final_head = false;
  // HEAD with a body: curl would send no body under CURLOPT_NOBODY, so the
  // hop goes out as a POST named HEAD and is ended by us once its head is in.
  bool stop_after_head = false;
  bool stopped_after_head = false;
  TransferHead head;
  std::optional<ContentDecoder> decoder;
  std::string body;  // decoded bytes
  std::string fail_reason;  // why the write callback stopped the transfer
  std::uint64_t upload_offset = 0;  // next byte of a streamed body to send
  std::string upload_fail_reason;   // why the read callback stopped the transfer
  bool pause_wanted = false, paused = false;
  TransferTimings timings;

  ~Running() {
    if (easy) curl_easy_cleanup(easy);
    if (slist) curl_slist_free_all(slist);
  }

  void on_final_head();
  std::size_t on_body(const char* data, std::size_t size);
};

namespace {

std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* ud) {
  auto& r = *static_cast<Running*>(ud);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    r.hop_headers.clear();
    r.hop_is_redirect = false;
    r.hop_version = version_of_status_line(line);
    auto sp = line.find(' ');
    r.hop_status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return len;
  }
  if (line.empty()) {
    if (r.hop_status / 100 == 1 && r.hop_status != 101) return len;  // interim answer
    bool has_location = has_header(r.hop_headers, "location");
    if (is_redirect_status(r.hop_status) && has_location && r.request.max_redirects >= 0) {
      r.hop_is_redirect = true;
    } else {
      r.on_final_head();
    }
    if (r.stop_after_head) {
      r.stopped_after_head = true;
      return 0;
    }
    return len;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !r.hop_headers.empty()) {
    // Folded continuation of the previous value.
    auto& v = r.hop_headers.back().second;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty()) v += ' ' + std::string(line);
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  r.hop_headers.emplace_back(std::string(name), std::string(value));
  return len;
}

std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* ud) {
  return static_cast<Running*>(ud)->on_body(data, size * n);
}

// A streamed body is read here, on the engine thread, a buffer at a time.
std::size_t read_cb(char* out, std::size_t size, std::size_t n, void* ud) {
  auto& r = *static_cast<Running*>(ud);
  auto got = r.hop.streamed_body->read_at(r.upload_offset, out, size * n);
  if (!got) {
    r.upload_fail_reason = got.error();
    return CURL_READFUNC_ABORT;
  }
  r.upload_offset += *got;
  return *got;
}

// curl rewinds a body it must send again (a reused connection that was gone).
int seek_cb(void* ud, curl_off_t offset, int origin) {
  auto& r = *static_cast<Running*>(ud);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > r.hop.streamed_body->size())
    return CURL_SEEKFUNC_CANTSEEK;
  r.upload_offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace

void Running::on_final_head() {
  final_head = true;
  timings.head = Clock::now();
  head.status = static_cast<std::uint16_t>(hop_status);
  head.headers = hop_headers;
  head.http_version = hop_version;
  head.final_url = hop.url;
  char* ip = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  head.remote_ip = ip ? ip : "";
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &head.remote_port);
  auto origin = url_origin(head.final_url);
  head.tls = origin && origin->scheme == "https";
  head.cert_der_size.reset();
  if (head.tls) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
        info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
      if (X509* cert = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals))) {
        int len = i2d_X509(cert, nullptr);
        if (len > 0) head.cert_der_size = static_cast<std::size_t>(len);
        X509_free(cert);
      }
    }
  }
  std::vector<std::string> codings;
  for (const auto& [name, value] : head.headers)
    if (ascii_iequals(name, "content-encoding")) codings.push_back(value);
  decoder.emplace(codings);
  if (!decoder->active() && !sink->streaming()) {
    // Size the buffer once when the length is announced (and allowed).
    for (const auto& [name, value] : head.headers) {
      if (!ascii_iequals(name, "content-length")) continue;
      char* end = nullptr;
      unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      if (end && *end == 0 && n <= request.max_body_bytes) reserve_big(body, static_cast<std::size_t>(n));
    }
  }

  // Keep at most the configured number of idle connections per host: a
  // transfer that shares its origin with more running ones closes its
  // connection when done instead of parking it in the pool.
  if (keeps_conn && impl->keeping[origin_key] > impl->opts.max_idle_per_host) {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    impl->release_keep(*this);
  }

  if (sink->streaming()) sink->on_head(head);
}

std::size_t Running::on_body(const char* data, std::size_t size) {
  if (hop_is_redirect || !final_head) return size;  // body of a redirect: dropped
  const std::uint64_t limit = request.max_body_bytes;
  auto too_large = [&] {
    fail_reason = "response body larger than " + limit_text(limit);
    return std::size_t{0};
  };
  std::string_view in(data, size);
  if (sink->streaming()) {
    if (pause_wanted) {
      pause_wanted = false;
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    std::string out;
    auto st = decoder->feed(in, out, UINT64_MAX);
    if (st != ContentDecoder::Status::Ok) {
      fail_reason = undecodable_body_text(head.headers);
      return 0;
    }
    if (!out.empty() && !sink->on_chunk(out)) pause_wanted = true;
    return size;
  }
  if (!decoder->active()) {
    if (body.size() + size > limit) return too_large();
    grow_big(body, size);
    body.append(in);
    return size;
  }
  // A body that does not decode is a failed read: shown raw it would pass
  // for the answer.
  auto st = decoder->feed(in, body, limit);
  if (st == ContentDecoder::Status::TooLarge) return too_large();
  if (st == ContentDecoder::Status::Corrupt) {
    fail_reason = undecodable_body_text(head.headers);
    return 0;
  }
  return size;
}

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto& im = *impl_;
  im.opts = std::move(options);
  im.proxies = im.opts.proxies ? *im.opts.proxies : proxy_settings_from_env();
  im.ca_blob = std::string(embedded_root_certificates());
  if (!im.opts.extra_ca_pem.empty()) im.ca_blob += "\n" + im.opts.extra_ca_pem;
  im.multi = curl_multi_init();
  if (!im.multi) throw std::runtime_error("curl_multi_init failed");
  // Pool size overall; the per-host idle cap is enforced per transfer.
  curl_multi_setopt(im.multi, CURLMOPT_MAXCONNECTS, 64L);
  im.thread = std::thread([&im] { im.run(); });
}

Engine::~Engine() {
  {
    std::lock_guard lock(impl_->qm);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

const EngineOptions& Engine::options() const { return impl_->opts; }

std::uint64_t Engine::new_id() { return impl_->next_id++; }

void Engine::start(std::uint64_t id, TransferRequest request, std::shared_ptr<TransferSink> sink) {
  auto start = Clock::now();
  impl_->post([this, id, start, request = std::move(request), sink = std::move(sink)]() mutable {
    impl_->add(id, std::move(request), std::move(sink));
    if (auto it = impl_->running.find(id); it != impl_->running.end()) it->second->timings.start = start;
  });
}

void Engine::cancel(std::uint64_t id) {
  impl_->post([this, id] {
    auto it = impl_->running.find(id);
    if (it == impl_->running.end()) return;
    impl_->remove(*it->second);
    impl_->running.erase(it);
  });
}

void Engine::resume(std::uint64_t id) {
  impl_->post([this, id] {
    auto it = impl_->running.find(id);
    if (it == impl_->running.end()) return;
    Running& r = *it->second;
    r.pause_wanted = false;
    if (r.paused) {
      r.paused = false;
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
    }
  });
}

void Engine::Impl::run() {
  for (;;) {
    std::vector<std::function<void()>> cmds;
    bool stop;
    {
      std::lock_guard lock(qm);
      cmds.swap(queue);
      stop = stopping;
    }
    // Commands queued before the stop still run: a start among them gets
    // its answer from the shutdown below instead of none at all.
    for (auto& c : cmds) c();
    if (stop) break;
    int still = 0;
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Running* r = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &r);
      if (r) done(*r, msg->data.result);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Shutting down: what was queued while stopping runs too, then every
  // transfer still running fails.
  std::vector<std::function<void()>> late;
  {
    std::lock_guard lock(qm);
    late.swap(queue);
  }
  for (auto& c : late) c();
  for (auto& [id, r] : running) {
    remove(*r);
    r->sink->on_done(std::unexpected(TransferError{TransferError::Kind::Cancelled, "the HTTP engine stopped"}));
  }
  running.clear();
  for (CURL* e : idle_easy) curl_easy_cleanup(e);
  idle_easy.clear();
}

void Engine::Impl::add(std::uint64_t id, TransferRequest request, std::shared_ptr<TransferSink> sink) {
  auto r = std::make_unique<Running>();
  r->impl = this;
  r->id = id;
  r->sink = std::move(sink);
  r->request = std::move(request);
  r->hop = Hop{r->request.method, r->request.url, r->request.headers, r->request.body, r->request.streamed_body};
  auto timeout = r->request.timeout.count() > 0 ? r->request.timeout : opts.total_timeout;
  r->deadline = Clock::now() + timeout;
  if (!idle_easy.empty()) {
    r->easy = idle_easy.back();
    idle_easy.pop_back();
  } else {
    r->easy = curl_easy_init();
  }
  Running& ref = *r;
  running.emplace(id, std::move(r));
  configure_hop(ref);
}

void Engine::Impl::configure_hop(Running& r) {
  CURL* e = r.easy;
  curl_easy_reset(e);
  if (r.slist) {
    curl_slist_free_all(r.slist);
    r.slist = nullptr;
  }
  r.hop_status = 0;
  r.hop_headers.clear();
  r.hop_is_redirect = false;
  r.errbuf[0] = 0;
  r.upload_offset = 0;

  auto origin = url_origin(r.hop.url);
  if (!origin) {
    finish(r, std::unexpected(TransferError{TransferError::Kind::Protocol, "invalid URL: " + r.hop.url}));
    return;
  }
  r.origin_key = origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);

  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(r.deadline - Clock::now());
  if (remaining.count() <= 0) {
    finish(r, std::unexpected(TransferError{TransferError::Kind::Timeout, "operation timed out"}));
    return;
  }
  auto connect = std::min(remaining, opts.connect_timeout);

  curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(e, CURLOPT_URL, r.hop.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer removed during its name lookup must not wait for the lookup
  // thread: that would stall this thread, and so every other transfer.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.errbuf);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, opts.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Trust only the embedded roots (and a test CA): no system file or folder.
  // curl copies a CA blob into every transfer's connection settings, so it
  // is given only where TLS can happen: https hops and https proxies.
  curl_blob blob{ca_blob.data(), ca_blob.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  if (origin->scheme == "https") curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  // The proxy choice is ours; "" keeps curl from reading the environment itself.
  std::string proxy = proxy_for_scheme(proxies, origin->scheme);
  if (ascii_lower(proxy).starts_with("https://")) curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxies.no_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);

  const std::string& m = r.hop.method;
  const bool expects_body = m == "POST" || m == "PUT" || m == "PATCH";
  const bool has_body = r.hop.body || r.hop.streamed_body;
  r.stop_after_head = m == "HEAD" && has_body;
  r.stopped_after_head = false;
  if (m == "HEAD" && !has_body) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.hop.streamed_body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.hop.streamed_body->size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, read_cb);
    curl_easy_setopt(e, CURLOPT_READDATA, &r);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seek_cb);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &r);
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (r.hop.body || expects_body) {
    // A method that carries a body says so even when it is empty.
    static const char empty[] = "";
    const char* data = r.hop.body ? r.hop.body->data() : empty;
    curl_off_t len = r.hop.body ? static_cast<curl_off_t>(r.hop.body->size()) : 0;
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, len);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    if (m != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Header rows as given. curl drops a row written "name:" with nothing
  // after it, so an empty value is written "name;" as curl wants.
  for (const auto& [name, value] : r.hop.headers) {
    std::string line = blank_value(value) ? name + ";" : name + ": " + value;
    r.slist = curl_slist_append(r.slist, line.c_str());
  }
  if (!has_header(r.hop.headers, "accept-encoding"))
    r.slist = curl_slist_append(r.slist, ("Accept-Encoding: " + std::string(kAcceptEncoding)).c_str());
  // No "Expect: 100-continue" round trip unless asked for, and no default
  // form Content-Type under a body that has none.
  if (!has_header(r.hop.headers, "expect")) r.slist = curl_slist_append(r.slist, "Expect:");
  if (!has_header(r.hop.headers, "content-type")) r.slist = curl_slist_append(r.slist, "Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.slist);

  ++keeping[r.origin_key];
  r.keeps_conn = true;
  r.added = true;
  curl_multi_add_handle(multi, e);
}

void Engine::Impl::release_keep(Running& r) {
  if (!r.keeps_conn) return;
  r.keeps_conn = false;
  if (auto it = keeping.find(r.origin_key); it != keeping.end() && --it->second <= 0) keeping.erase(it);
}

// Takes the hop out of the multi handle; the easy handle stays for a next hop.
void Engine::Impl::detach(Running& r) {
  if (!r.added) return;
  r.added = false;
  curl_multi_remove_handle(multi, r.easy);
  release_keep(r);
}

void Engine::Impl::remove(Running& r, bool keep_handle) {
  if (!r.easy) return;
  // Removing a transfer cut short closes its connection (curl never pools a
  // connection with a partial response); cleaning up the handle frees the rest.
  detach(r);
  if (keep_handle && idle_easy.size() < kIdleEasyMax) {
    curl_easy_reset(r.easy);
    idle_easy.push_back(r.easy);
  } else {
    curl_easy_cleanup(r.easy);
  }
  r.easy = nullptr;
}

void Engine::Impl::done(Running& r, CURLcode code) {
  curl_off_t namelookup = 0, connect = 0, appconnect = 0;
  long connects = 0;
  curl_easy_getinfo(r.easy, CURLINFO_NAMELOOKUP_TIME_T, &namelookup);
  curl_easy_getinfo(r.easy, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(r.easy, CURLINFO_APPCONNECT_TIME_T, &appconnect);
  curl_easy_getinfo(r.easy, CURLINFO_NUM_CONNECTS, &connects);
  if (connects > 0 && connect > 0) {
    r.timings.new_connection = true;
    auto origin = url_origin(r.hop.url);
    bool direct_ip = origin && is_ip_literal(origin->host) && proxy_for_scheme(proxies, origin->scheme).empty();
    double dns = direct_ip ? 0.0 : static_cast<double>(namelookup) / 1000.0;
    double tcp = static_cast<double>(connect) / 1000.0 - dns;
    double tls = appconnect > connect ? static_cast<double>(appconnect - connect) / 1000.0 : 0.0;
    r.timings.dns_ms += dns;
    r.timings.tcp_ms += std::max(tcp, 0.0);
    r.timings.tls_ms += tls;
  }

  if (code != CURLE_OK && r.stopped_after_head) code = CURLE_OK;

  auto describe = [&] { return r.errbuf[0] ? std::string(r.errbuf) : std::string(curl_easy_strerror(code)); };

  if (code != CURLE_OK) {
    TransferError err;
    if (!r.upload_fail_reason.empty()) err = {TransferError::Kind::Protocol, r.upload_fail_reason};
    else if (!r.fail_reason.empty()) err = {TransferError::Kind::Read, r.fail_reason};
    else if (r.final_head) err = {TransferError::Kind::Read, describe()};
    // curl refuses with its out-of-memory code, before any other failure
    // could show it, on a fresh or reused connection, both a response header
    // line over 100 KiB and a request head over its own limit (1 MiB), which
    // it then never sends: whether the request went out tells them apart.
    else if (code == CURLE_OUT_OF_MEMORY)
      err = {TransferError::Kind::Protocol, request_sent(r.easy) ? kHeaderTooLargeText : kRequestHeadersTooLargeText};
    else if (code == CURLE_OPERATION_TIMEDOUT) err = {TransferError::Kind::Timeout, describe()};
    else if (is_connect_failure(code) || connect == 0) err = {TransferError::Kind::Connect, describe()};
    else err = {TransferError::Kind::Protocol, describe()};
    finish(r, std::unexpected(std::move(err)));
    return;
  }

  if (r.hop_is_redirect) {
    if (++r.redirects > r.request.max_redirects) {
      finish(r, std::unexpected(TransferError{TransferError::Kind::Protocol,
                                              "too many redirects (more than " + std::to_string(r.request.max_redirects) + ")"}));
      return;
    }
    std::string raw_location;
    for (const auto& [name, value] : r.hop_headers)
      if (ascii_iequals(name, "location")) raw_location = value;
    auto location = resolve_location(r.hop.url, raw_location);
    if (!location) {
      finish(r, std::unexpected(TransferError{TransferError::Kind::Protocol, "redirect without a usable location"}));
      return;
    }
    auto next = next_hop(r.hop, r.hop_status, *location, r.request.credential_headers);
    if (!next) {
      finish(r, std::unexpected(TransferError{TransferError::Kind::Protocol, next.error()}));
      return;
    }
    detach(r);
    r.hop = std::move(*next);
    configure_hop(r);
    return;
  }

  if (!r.final_head) {
    finish(r, std::unexpected(TransferError{TransferError::Kind::Protocol, "no response head received"}));
    return;
  }

  TransferResult result;
  if (!r.sink->streaming() && r.decoder && r.decoder->active()) {
    // A coded stream cut short is as broken as one with bad bytes.
    auto st = r.decoder->finish(r.body, r.request.max_body_bytes);
    if (st == ContentDecoder::Status::TooLarge) {
      finish(r, std::unexpected(TransferError{TransferError::Kind::Read,
                                              "response body larger than " + limit_text(r.request.max_body_bytes)}));
      return;
    }
    if (st == ContentDecoder::Status::Corrupt) {
      finish(r, std::unexpected(TransferError{TransferError::Kind::Read, undecodable_body_text(r.head.headers)}));
      return;
    }
    result.body = std::move(r.body);
  } else {
    result.body = std::move(r.body);
    bool coded = std::any_of(r.head.headers.begin(), r.head.headers.end(), [](const auto& h) {
      return ascii_iequals(h.first, "content-encoding") && !ascii_iequals(h.second, "identity") && !h.second.empty();
    });
    result.body_decoded = !coded || (r.decoder && r.decoder->active());
  }
  r.timings.end = Clock::now();
  result.head = std::move(r.head);
  result.timings = r.timings;
  finish(r, std::move(result));
}

void Engine::Impl::finish(Running& r, TransferOutcome outcome) {
  if (!outcome && outcome.error().kind == TransferError::Kind::Read) r.timings.end = Clock::now();
  auto sink = r.sink;
  auto id = r.id;
  remove(r, true);
  running.erase(id);  // destroys r
  sink->on_done(std::move(outcome));
}

// ---- ResponseStream ----

ResponseStream::~ResponseStream() { state_->cancel(); }

void ResponseStream::State::on_head(const TransferHead& h) {
  std::function<void(StreamOpen)> waiter;
  {
    std::lock_guard lock(m);
    have_head = true;
    head = h;
    waiter = std::move(head_waiter);
    head_waiter = nullptr;
  }
  if (waiter) {
    auto me = self.lock();
    waiter(std::make_shared<ResponseStream>(me, h));
  }
}

bool ResponseStream::State::on_chunk(std::string_view data) {
  std::function<void(Chunk)> waiter;
  bool more = true;
  {
    std::lock_guard lock(m);
    if (chunk_waiter) {
      waiter = std::move(chunk_waiter);
      chunk_waiter = nullptr;
    } else {
      queued.append(data);
      more = queued.size() < kPauseAt;
      if (!more) paused = true;
    }
  }
  if (waiter) waiter(std::optional<std::string>(std::string(data)));
  return more;
}

void ResponseStream::State::on_done(TransferOutcome outcome) {
  std::function<void(StreamOpen)> hw;
  std::function<void(Chunk)> cw;
  {
    std::lock_guard lock(m);
    ended = true;
    if (!outcome) error = outcome.error();
    hw = std::move(head_waiter);
    head_waiter = nullptr;
    if (queued.empty()) {
      cw = std::move(chunk_waiter);
      chunk_waiter = nullptr;
    }
  }
  if (hw) {
    // Ended before a streaming head (failure, or the engine stopping).
    hw(std::unexpected(error.value_or(TransferError{TransferError::Kind::Protocol, "no response head received"})));
  }
  if (cw) {
    if (error) cw(std::unexpected(*error));
    else cw(std::optional<std::string>());
  }
}

void ResponseStream::State::wait_head(std::function<void(StreamOpen)> deliver) {
  std::lock_guard lock(m);
  head_waiter = std::move(deliver);
}

void ResponseStream::State::wait_chunk(std::function<void(Chunk)> deliver) {
  std::unique_lock lock(m);
  if (!queued.empty()) {
    std::string data = std::move(queued);
    queued.clear();
    bool resume = paused && !ended;
    paused = false;
    lock.unlock();
    if (resume) engine->resume(id);
    deliver(std::optional<std::string>(std::move(data)));
    return;
  }
  if (ended) {
    auto err = error;
    lock.unlock();
    if (err) deliver(std::unexpected(*err));
    else deliver(std::optional<std::string>());
    return;
  }
  chunk_waiter = std::move(deliver);
}

void ResponseStream::State::cancel() {
  std::unique_lock lock(m);
  if (ended || cancelled) return;
  cancelled = true;
  ended = true;
  error = engine_detail::cancelled_error();
  head_waiter = nullptr;
  chunk_waiter = nullptr;
  auto e = engine;
  auto i = id;
  lock.unlock();
  e->cancel(i);
}

}  // namespace sorvel
