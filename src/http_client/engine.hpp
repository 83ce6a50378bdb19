// The HTTP engine: one curl multi handle (one connection pool) driven by one
// thread of its own. Other threads hand it transfers through a command queue
// and curl_multi_wakeup, and get the results back as Asio asynchronous
// operations that honour cancellation slots.
//
//   Engine engine;                                     // product settings
//   auto outcome = co_await async_perform(engine, request, asio::use_awaitable);
//   auto stream  = co_await async_open_stream(engine, request, asio::use_awaitable);
//   auto chunk   = co_await (*stream)->async_next(asio::use_awaitable);
//
// Cancelling an operation (a cancellation slot bound to its token, e.g. by
// asio::bind_cancellation_slot or an awaitable operator) resumes the waiter at
// once with TransferError::Kind::Cancelled; the transfer is removed from the
// pool and its connection closed, never reused. Emit the cancellation on the
// executor (strand) the waiting coroutine runs on, as Asio requires.
//
// Redirects are followed by the engine (at most 10, http and https only), with
// the method and credential rules of transfer_redirect.hpp. Response bodies
// are decoded by us (transfer_decode.hpp). Every callback of a TransferSink
// runs on the engine thread and must not block.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http_client/curl_proxy.hpp"
#include "http_client/transfer.hpp"

namespace sorvel {

// "Sorvel/0.4.0 (" + short platform tag + ")".
std::string default_user_agent();

struct EngineOptions {
  std::string user_agent = default_user_agent();
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{60'000};  // a request's own timeout replaces it
  int max_idle_per_host = 8;
  // Absent: read from the environment when the engine is built.
  std::optional<ProxySettings> proxies;
  // PEM trusted besides the embedded public roots. Tests only; the product
  // never sets it.
  std::string extra_ca_pem;
};

using TransferOutcome = std::expected<TransferResult, TransferError>;

// Receives the events of one transfer, on the engine thread.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // Streaming sinks get the body in chunks instead of a whole result body.
  virtual bool streaming() const { return false; }
  // The final response head (after redirects); streaming sinks only.
  virtual void on_head(const TransferHead&) {}
  // A decoded body chunk; return false to pause reading until Engine::resume.
  virtual bool on_chunk(std::string_view) { return true; }
  // Exactly once, unless the transfer was cancelled through Engine::cancel.
  virtual void on_done(TransferOutcome outcome) = 0;
};

class Engine {
 public:
  // Throws std::runtime_error when curl cannot be set up.
  explicit Engine(EngineOptions options = {});
  ~Engine();  // fails every running transfer, then stops the thread
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineOptions& options() const;

  // An id for start. It is taken first so that nothing is left to record once
  // the transfer is handed over: by then it may have ended and its waiter
  // resumed (and freed what it owned) on another thread.
  std::uint64_t new_id();
  // Starts a transfer under `id`, which names it for cancel/resume.
  void start(std::uint64_t id, TransferRequest request, std::shared_ptr<TransferSink> sink);
  // Removes the transfer at once (its connection is closed); no more sink calls.
  void cancel(std::uint64_t id);
  // Lets a paused streaming transfer read again.
  void resume(std::uint64_t id);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Asynchronous operations ----

namespace engine_detail {

// Completes `handler` exactly once with a value delivered from any thread, or
// with the failure `cancelled` as soon as its cancellation slot fires (then
// `on_cancel` runs too). The handler always runs on its associated executor.
//
// Once `start` has handed `deliver` on, the handler may run on another thread
// before `start` returns, and a token such as use_awaitable destroys this
// initiation object as it resumes: so `start` runs from a local copy and
// touches nothing of the operation after the hand-over.
template <class T, class Handler>
struct DeliverState {
  std::mutex m;
  std::optional<Handler> handler;
  boost::asio::any_io_executor work;
};

template <class T, class Start, class OnCancel>
struct DeliverInit {
  Start start;
  OnCancel on_cancel;
  typename T::error_type cancelled;

  template <class Handler>
  void operator()(Handler handler) {
    namespace asio = boost::asio;
    using State = DeliverState<T, Handler>;
    auto st = std::make_shared<State>();
    auto slot = asio::get_associated_cancellation_slot(handler);
    st->work = asio::prefer(asio::any_io_executor(asio::get_associated_executor(handler)),
                            asio::execution::outstanding_work.tracked);
    st->handler.emplace(std::move(handler));
    std::function<void(T)> deliver = [st](T value) {
      std::optional<Handler> h;
      asio::any_io_executor ex;
      {
        std::lock_guard lock(st->m);
        if (!st->handler) return;
        h.emplace(std::move(*st->handler));
        st->handler.reset();
        ex = std::move(st->work);
        st->work = {};
      }
      auto run = [h = std::move(*h), value = std::move(value)]() mutable {
        asio::get_associated_cancellation_slot(h).clear();
        std::move(h)(std::move(value));
      };
      asio::post(ex, std::move(run));
    };
    if (slot.is_connected()) {
      // The transfer is stopped before the waiter resumes, and delivering is
      // the last use of this handler: the resumed waiter clears the slot.
      slot.template emplace<std::function<void(asio::cancellation_type)>>(
          [deliver, on_cancel = on_cancel, cancelled = cancelled](asio::cancellation_type type) mutable {
            if (type == asio::cancellation_type::none) return;
            on_cancel();
            deliver(T(std::unexpected(cancelled)));
          });
    }
    Start run_start = std::move(start);
    run_start(std::move(deliver));
  }
};

template <class T, class Token, class Start, class OnCancel>
auto async_deliver(Start start, OnCancel on_cancel, typename T::error_type cancelled, Token&& token) {
  return boost::asio::async_initiate<Token, void(T)>(
      DeliverInit<T, Start, OnCancel>{std::move(start), std::move(on_cancel), std::move(cancelled)}, token);
}

inline TransferError cancelled_error() { return {TransferError::Kind::Cancelled, "request cancelled"}; }

// Buffered sink: the whole result at the end.
class PerformSink final : public TransferSink {
 public:
  explicit PerformSink(std::function<void(TransferOutcome)> deliver) : deliver_(std::move(deliver)) {}
  void on_done(TransferOutcome outcome) override { deliver_(std::move(outcome)); }

 private:
  std::function<void(TransferOutcome)> deliver_;
};

}  // namespace engine_detail

// Runs one buffered transfer: completes with the whole response or a failure.
template <class Token>
auto async_perform(Engine& engine, TransferRequest request, Token&& token) {
  const std::uint64_t id = engine.new_id();
  return engine_detail::async_deliver<TransferOutcome>(
      [&engine, id, request = std::move(request)](std::function<void(TransferOutcome)> deliver) mutable {
        engine.start(id, std::move(request), std::make_shared<engine_detail::PerformSink>(std::move(deliver)));
      },
      [&engine, id] { engine.cancel(id); }, engine_detail::cancelled_error(),
      std::forward<Token>(token));
}

// A response read as it arrives (server-sent events and the like). Dropping
// the last reference cancels the transfer; the engine must outlive it.
class ResponseStream {
 public:
  using Chunk = std::expected<std::optional<std::string>, TransferError>;  // nullopt: body ended

  ~ResponseStream();
  const TransferHead& head() const { return head_; }

  // The next decoded body chunk (chunks queued meanwhile are joined). A
  // cancelled read cancels the whole transfer.
  template <class Token>
  auto async_next(Token&& token);

  struct State;  // engine-side sink and queue

  ResponseStream(std::shared_ptr<State> state, TransferHead head)
      : state_(std::move(state)), head_(std::move(head)) {}

 private:
  std::shared_ptr<State> state_;
  TransferHead head_;
};

using StreamOpen = std::expected<std::shared_ptr<ResponseStream>, TransferError>;

struct ResponseStream::State final : TransferSink {
  Engine* engine = nullptr;
  std::uint64_t id = 0;
  std::mutex m;
  bool have_head = false, ended = false, paused = false, cancelled = false;
  TransferHead head;
  std::optional<TransferError> error;
  std::string queued;
  std::function<void(StreamOpen)> head_waiter;
  std::function<void(Chunk)> chunk_waiter;
  std::weak_ptr<State> self;

  static constexpr std::size_t kPauseAt = 1 << 20;

  bool streaming() const override { return true; }
  void on_head(const TransferHead& h) override;
  bool on_chunk(std::string_view data) override;
  void on_done(TransferOutcome outcome) override;
  void wait_head(std::function<void(StreamOpen)> deliver);
  void wait_chunk(std::function<void(Chunk)> deliver);
  void cancel();
};

template <class Token>
auto ResponseStream::async_next(Token&& token) {
  auto self = state_;
  return engine_detail::async_deliver<Chunk>(
      [self](std::function<void(Chunk)> deliver) { self->wait_chunk(std::move(deliver)); },
      [self] { self->cancel(); }, engine_detail::cancelled_error(),
      std::forward<Token>(token));
}

// Starts a streaming transfer and completes once the final head has arrived.
template <class Token>
auto async_open_stream(Engine& engine, TransferRequest request, Token&& token) {
  auto state = std::make_shared<ResponseStream::State>();
  state->engine = &engine;
  state->id = engine.new_id();
  state->self = state;
  return engine_detail::async_deliver<StreamOpen>(
      [&engine, state, request = std::move(request)](std::function<void(StreamOpen)> deliver) mutable {
        state->wait_head(std::move(deliver));
        engine.start(state->id, std::move(request), state);
      },
      [state] { state->cancel(); }, engine_detail::cancelled_error(),
      std::forward<Token>(token));
}

}  // namespace sorvel
