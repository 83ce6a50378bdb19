/*
 * Exercises the stream session layer without a network: the bounded frame log and its sequence
 * numbers, polling after a given sequence number, stopping and ending sessions, sending through
 * the outbox, the registry's freeing of ended sessions, and the merged-text limit. Each test
 * builds a fresh RealtimeRuntime and registers sessions through add_session, so no task runs and
 * every frame comes from a call the test makes. Frames are pushed and session fields are touched
 * with the session's mutex held. Results are read back through rt.poll, which returns the frames
 * whose seq is greater than the one given.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include "model/text.hpp"
#include "realtime/stream_session.hpp"
#include "realtime_fixture.hpp"

namespace sorvel {
namespace {

using test::frame_lines;

// A registered session with no task, as a start leaves it before the task runs.
std::shared_ptr<StreamSession> add_session(test::RealtimeRuntime& rt, const std::string& id, std::string kind,
                                           bool with_outbox) {
  // The second argument is the status label the session shows until something changes it.
  auto session = make_stream_session(std::move(kind), "Connecting...");
  // Only sessions given an outbox here have a sender, which is what a send writes to; the SSE
  // sessions in these tests never get one.
  if (with_outbox) session->sender = make_ws_outbox(rt.executor());
  // The null task means nothing runs for this session, so its frames and status change only
  // through the calls each test makes.
  register_stream_session(rt.registry(), id, session, nullptr);
  return session;
}

// Pushes n "in/text" frames whose data is 1 to n in decimal. The mutex is held for the whole
// batch, so a poll on another thread sees either none of them or all of them.
void push_n(StreamSession& session, std::size_t n) {
  std::lock_guard lock(session.mutex);
  for (std::size_t i = 0; i < n; ++i) push_stream_event(session, "in", "text", std::to_string(i + 1));
}

TEST(StreamLog, BoundAndNumbering) {
  struct Case {
    std::size_t pushes;
    std::size_t held;
    std::uint64_t first_seq;
  };
  // The cases show the count bound: the log holds up to 1000 frames and sheds 200 of the oldest
  // once it goes over. 1001 pushes keep seq 201..1001 (801 frames), 1200 refill it to 1000, and
  // 1201 shed again to 401..1201.
  const Case cases[] = {
      {1, 1, 1}, {999, 999, 1}, {1000, 1000, 1}, {1001, 801, 201}, {1200, 1000, 201}, {1201, 801, 401},
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    auto session = add_session(rt, "s", "ws", false);
    push_n(*session, c.pushes);
    auto reply = rt.poll("s");
    EXPECT_EQ(reply.total_frames, c.held) << c.pushes;
    ASSERT_EQ(reply.new_frames.size(), c.held) << c.pushes;
    EXPECT_EQ(reply.new_frames.front().seq, c.first_seq) << c.pushes;
    // The last seq always equals the number of pushes: dropping old frames never renumbers the
    // ones kept.
    EXPECT_EQ(reply.new_frames.back().seq, c.pushes) << c.pushes;
    for (std::size_t i = 1; i < reply.new_frames.size(); ++i)
      EXPECT_EQ(reply.new_frames[i].seq, reply.new_frames[i - 1].seq + 1);
  }
}

TEST(StreamLog, BoundInBytes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // data bytes of each push, in order
    std::size_t held;                // frames held afterwards
  };
  const std::size_t MiB = 1u << 20;
  // One frame larger than the byte limit is still kept as the only frame, and pushing it drops
  // everything older.
  const Case cases[] = {
      {"small frames stay", {MiB, MiB, MiB}, 3},
      {"forty 1 MiB frames", std::vector<std::size_t>(40, MiB), 31},
      {"one huge frame is kept alone", {MiB, 40 * MiB}, 1},
      {"a huge frame pushes out everything before it", {40 * MiB, 1}, 1},
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    auto session = add_session(rt, "s", "ws", false);
    {
      std::lock_guard lock(session->mutex);
      for (std::size_t size : c.sizes) push_stream_event(*session, "in", "text", std::string(size, 'x'));
    }
    auto reply = rt.poll("s");
    EXPECT_EQ(reply.total_frames, c.held) << c.name;
    ASSERT_FALSE(reply.new_frames.empty()) << c.name;
    // Sequence numbers keep counting pushes, not held frames, so the last seq equals the number of
    // pushes even after drops.
    EXPECT_EQ(reply.new_frames.back().seq, c.sizes.size()) << c.name;  // numbering goes on
    std::size_t bytes = 0;
    for (const auto& f : reply.new_frames) bytes += f.data.size();
    // A lone frame may exceed kStreamLogByteLimit, so the byte bound is checked only when more
    // than one frame is held.
    if (c.held > 1) {
      EXPECT_LE(bytes, kStreamLogByteLimit) << c.name;
    }
    std::lock_guard lock(session->mutex);
    // log_bytes may count more than the data, so it only has to be at least the summed data sizes.
    EXPECT_GE(session->log_bytes, bytes) << c.name;
  }
}

TEST(StreamLog, FrameFields) {
  test::RealtimeRuntime rt;
  auto session = add_session(rt, "s", "sse", false);
  {
    std::lock_guard lock(session->mutex);
    push_stream_event(*session, "sys", "open", "héllo");  // 6 bytes, 5 characters
    // This variant pushes with direction "in", as the expected line "in/update/" shows. An empty
    // payload gives size_bytes 0.
    push_stream_event_in(*session, "update", "");
  }
  auto reply = rt.poll("s");
  ASSERT_EQ(reply.new_frames.size(), 2u);
  EXPECT_EQ(reply.new_frames[0].size_bytes, 6u);
  EXPECT_EQ(reply.new_frames[1].size_bytes, 0u);
  EXPECT_EQ(frame_lines(reply), (std::vector<std::string>{"sys/open/héllo", "in/update/"}));
  // The timestamp is a wall-clock time of day with milliseconds, such as 14:03:27.512.
  const std::regex time_format("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}");
  for (const auto& f : reply.new_frames) EXPECT_TRUE(std::regex_match(f.timestamp, time_format)) << f.timestamp;
  // A frame's elapsed_ms is taken when it is pushed, so it cannot be later than the session's
  // elapsed time at the poll that follows.
  EXPECT_LE(reply.new_frames[0].elapsed_ms, reply.elapsed_ms);
}

TEST(StreamPoll, AfterSeq) {
  struct Case {
    std::uint64_t after;
    std::vector<std::uint64_t> seqs;
  };
  // Only frames with seq strictly greater than after are returned. An after at or past the last
  // seq, including UINT64_MAX, gives nothing and does not wrap around, while total_frames and kind
  // are the same whatever after is.
  const Case cases[] = {
      {0, {1, 2, 3}}, {1, {2, 3}}, {2, {3}}, {3, {}}, {99, {}}, {UINT64_MAX, {}},
  };
  test::RealtimeRuntime rt;
  auto session = add_session(rt, "s", "ws", false);
  push_n(*session, 3);
  for (const Case& c : cases) {
    auto reply = rt.poll("s", c.after);
    std::vector<std::uint64_t> seqs;
    for (const auto& f : reply.new_frames) seqs.push_back(f.seq);
    EXPECT_EQ(seqs, c.seqs) << c.after;
    EXPECT_TRUE(reply.exists);
    EXPECT_EQ(reply.total_frames, 3u);
    EXPECT_EQ(reply.kind, "ws");
  }
}

TEST(StreamPoll, UnknownIdIsIdle) {
  test::RealtimeRuntime rt;
  // An unknown id gives a default-constructed reply whose status label is "Idle", not an error.
  EXPECT_EQ(rt.poll("nope", 0), StreamPollReply{});
  EXPECT_EQ(rt.poll("nope", 0).status_label, "Idle");
}

TEST(StreamStop, StatusAndFrames) {
  struct Case {
    const char* name;
    bool ended_before;  // the task had ended on its own
    int stops;
    std::string status;
    std::vector<std::string> frames;
  };
  // A stop adds one close frame, and a second stop adds nothing. A session whose task had already
  // ended keeps its own status and close frame instead of taking the stop's.
  const Case cases[] = {
      {"live", false, 1, "Disconnected", {"sys/close/Disconnected by client"}},
      {"twice", false, 2, "Disconnected", {"sys/close/Disconnected by client"}},
      {"ended", true, 1, "Closed", {"sys/close/Remote peer closed socket"}},
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    auto session = add_session(rt, "s", "ws", true);
    if (c.ended_before) end_stream_session(*session, "Closed", "sys", "close", "Remote peer closed socket");
    for (int i = 0; i < c.stops; ++i) stop_stream_session(rt.registry(), "s");
    auto reply = rt.poll("s");
    EXPECT_FALSE(reply.connected) << c.name;
    EXPECT_EQ(reply.status_label, c.status) << c.name;
    EXPECT_EQ(frame_lines(reply), c.frames) << c.name;
    std::lock_guard lock(session->mutex);
    // The sender is cleared in every case, including when the task had already ended, so later
    // sends cannot reach the outbox.
    EXPECT_FALSE(session->sender) << c.name;
  }
}

TEST(StreamStop, UnknownIdChangesNothing) {
  test::RealtimeRuntime rt;
  auto session = add_session(rt, "s", "ws", true);
  // A stop for an id that is not registered leaves the registered session connected and adds no
  // frame.
  stop_stream_session(rt.registry(), "other");
  auto reply = rt.poll("s");
  EXPECT_TRUE(reply.connected);
  EXPECT_TRUE(reply.new_frames.empty());
}

// Ended sessions are left as they were and each live session gets exactly one close frame, even
// across two calls. This includes the SSE session, which has no outbox.
TEST(StreamStop, AllStopsEveryLiveSessionOnce) {
  test::RealtimeRuntime rt;
  auto ws = add_session(rt, "w", "ws", true);
  auto sse = add_session(rt, "s", "sse", false);
  auto ended = add_session(rt, "e", "ws", true);
  end_stream_session(*ended, "Closed", "sys", "close", "Remote peer closed socket");
  stop_all_stream_sessions(rt.registry());
  stop_all_stream_sessions(rt.registry());
  const std::pair<const char*, std::vector<std::string>> expected[] = {
      {"w", {"sys/close/Disconnected by client"}},
      {"s", {"sys/close/Disconnected by client"}},
      {"e", {"sys/close/Remote peer closed socket"}},
  };
  for (const auto& [id, frames] : expected) {
    auto reply = rt.poll(id);
    EXPECT_FALSE(reply.connected) << id;
    EXPECT_EQ(frame_lines(reply), frames) << id;
  }
  std::lock_guard lock(ws->mutex);
  EXPECT_FALSE(ws->sender);
}

TEST(StreamSend, Outcomes) {
  enum class Setup { None, Sse, Ws, WsStopped, WsEnded };
  struct Case {
    const char* name;
    Setup setup;
    std::string error;  // empty: success
  };
  // The error text tells the cases apart: no session at all, a session with no sender (SSE or
  // stopped), or a sender whose task has ended.
  const Case cases[] = {
      {"unknown", Setup::None, "WebSocket session not active."},
      {"sse", Setup::Sse, "WebSocket is disconnected."},
      {"ws after stop", Setup::WsStopped, "WebSocket is disconnected."},
      {"ws whose task ended", Setup::WsEnded, "Failed to send WebSocket message."},
      {"live ws", Setup::Ws, ""},
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    std::shared_ptr<StreamSession> session;
    if (c.setup == Setup::Sse) session = add_session(rt, "s", "sse", false);
    if (c.setup == Setup::Ws || c.setup == Setup::WsStopped || c.setup == Setup::WsEnded)
      session = add_session(rt, "s", "ws", true);
    if (c.setup == Setup::WsStopped) stop_stream_session(rt.registry(), "s");
    if (c.setup == Setup::WsEnded) end_stream_session(*session, "Closed", "sys", "close", "x");
    // For an unknown id the reply is default-constructed, so the count here is 0.
    std::size_t frames_before = rt.poll("s").new_frames.size();
    auto sent = send_stream_message(rt.registry(), "s", "hi ✓");
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << c.name;
      auto reply = rt.poll("s");
      ASSERT_EQ(reply.new_frames.size(), frames_before + 1) << c.name;
      EXPECT_EQ(frame_lines(reply).back(), "out/message/hi ✓");
      // "hi ✓" is 2 ASCII bytes, a space and a 3-byte check mark, which makes 6 bytes.
      EXPECT_EQ(reply.new_frames.back().size_bytes, 6u);
    } else {
      ASSERT_FALSE(sent) << c.name;
      EXPECT_EQ(sent.error(), c.error) << c.name;
      // A failed send logs no frame.
      EXPECT_EQ(rt.poll("s").new_frames.size(), frames_before) << c.name;
    }
  }
}

// Registering under an id that is taken replaces the old session. The new one numbers its frames
// from 1 and takes its kind from itself.
TEST(StreamRegistry, ReplacedSessionStartsAgainAtSeqOne) {
  test::RealtimeRuntime rt;
  auto old_session = add_session(rt, "s", "ws", true);
  push_n(*old_session, 5);
  stop_stream_session(rt.registry(), "s");
  auto fresh = add_session(rt, "s", "sse", false);
  push_n(*fresh, 1);
  auto reply = rt.poll("s");
  EXPECT_EQ(reply.kind, "sse");
  ASSERT_EQ(reply.new_frames.size(), 1u);
  EXPECT_EQ(reply.new_frames[0].seq, 1u);
  std::lock_guard lock(old_session->mutex);
  // The old session keeps the state its stop gave it after it has been unlisted.
  EXPECT_EQ(old_session->status_label, "Disconnected");
}

// Sessions registered and stopped one after the other, each holding
// `frames` frames of `bytes` bytes; their handles are kept only weakly.
std::vector<std::weak_ptr<StreamSession>> start_and_stop(test::RealtimeRuntime& rt, int count, int frames,
                                                         std::size_t bytes, const std::string& prefix = "s") {
  // Each session is stopped before the next one is registered, so the ended sessions are ordered
  // oldest first by index.
  std::vector<std::weak_ptr<StreamSession>> out;
  for (int i = 0; i < count; ++i) {
    std::string id = prefix + std::to_string(i);
    auto session = add_session(rt, id, "ws", true);
    {
      std::lock_guard lock(session->mutex);
      for (int f = 0; f < frames; ++f) push_stream_event(*session, "in", "text", std::string(bytes, 'x'));
    }
    stop_stream_session(rt.registry(), id);
    out.push_back(session);
  }
  return out;
}

TEST(StreamRegistry, EndedSessionsAreFreedOldestFirst) {
  struct Case {
    const char* name;
    int sessions;
    int frames;
    std::size_t bytes;
    int kept;  // the newest `kept` ended sessions stay
  };
  // At most 64 ended sessions are kept, and the newest are kept while their frames fit under the
  // byte bound.
  const Case cases[] = {
      {"count bound", 70, 1, 10, 64},
      {"under both bounds", 10, 1, 10, 10},
      {"bytes bound", 20, 4, 1u << 20, 3},  // each holds 4 MiB of frames: three fit in 16 MiB
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    auto live = add_session(rt, "live", "ws", true);  // never evicted, however old
    auto ended = start_and_stop(rt, c.sessions, c.frames, c.bytes);
    // For example, 70 sessions with 64 kept gives first_kept 6: s0 to s5 are gone and s6 to s69
    // remain.
    const int first_kept = c.sessions - c.kept;
    for (int i = 0; i < c.sessions; ++i) {
      auto reply = rt.poll("s" + std::to_string(i));
      EXPECT_EQ(reply.exists, i >= first_kept) << c.name << " " << i;
      // An expired weak pointer shows that the registry held the last reference, so eviction freed
      // the session and not only its id.
      EXPECT_EQ(ended[i].expired(), i < first_kept) << c.name << " " << i;  // freed, not just unlisted
      if (!reply.exists) {
        EXPECT_EQ(reply, StreamPollReply{}) << c.name;  // as for an unknown id
      }
    }
    EXPECT_TRUE(rt.poll("live").connected) << c.name;
  }
}

TEST(StreamRegistry, SessionsThatEndOnTheirOwnCountToo) {
  test::RealtimeRuntime rt;
  std::vector<std::weak_ptr<StreamSession>> ended;
  for (int i = 0; i < 70; ++i) {
    auto session = add_session(rt, "e" + std::to_string(i), "ws", true);
    // Ending a session by itself frees nothing. The count is enforced when the next session is
    // registered.
    end_stream_session(*session, "Closed", "sys", "close", "Remote peer closed socket");
    ended.push_back(session);
  }
  // The next start frees what is over the bound.
  add_session(rt, "next", "ws", true);
  int alive = 0;
  for (const auto& w : ended) alive += !w.expired();
  // 70 ended sessions over a bound of 64 means the oldest 6 (e0 to e5) are freed.
  EXPECT_EQ(alive, 64);
  EXPECT_FALSE(rt.poll("e0").exists);
  EXPECT_TRUE(rt.poll("e69").exists);
}

TEST(StreamTask, AnUnexpectedErrorEndsTheSession) {
  struct Case {
    const char* name;
    bool stopped_first;
    std::string status;
    std::vector<std::string> frames;
  };
  // An exception from a live task ends the session with an error frame holding what(). If the
  // session was stopped first, the stop's close frame and status stand and the error adds nothing.
  const Case cases[] = {
      {"live", false, "Closed with Error", {"sys/error/Session error: boom"}},
      {"stopped", true, "Disconnected", {"sys/close/Disconnected by client"}},
  };
  for (const Case& c : cases) {
    test::RealtimeRuntime rt;
    // The gate is shared with the coroutine so that the throw happens only after the test has
    // registered the session and, in one case, stopped it.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto strand = boost::asio::make_strand(rt.executor());
    auto session = make_stream_session("ws", "Connecting WebSocket...");
    session->sender = make_ws_outbox(strand);
    // The task and the outbox use the same strand, so the coroutine and the outbox writes run one
    // at a time.
    auto task = std::make_shared<SessionTask>(strand);
    spawn_stream_task(session, task, [](std::shared_ptr<std::atomic<bool>> gate) -> boost::asio::awaitable<void> {
      while (!*gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      throw std::runtime_error("boom");
      co_return;
    }(gate));
    // Registration comes after the spawn. The gate keeps the coroutine from throwing before the
    // session is known to the registry.
    register_stream_session(rt.registry(), "t", session, task);
    if (c.stopped_first) stop_stream_session(rt.registry(), "t");
    *gate = true;
    auto reply = rt.wait_ended("t");
    EXPECT_FALSE(reply.connected) << c.name;
    EXPECT_EQ(reply.status_label, c.status) << c.name;
    EXPECT_EQ(frame_lines(reply), c.frames) << c.name;
    auto sent = send_stream_message(rt.registry(), "t", "x");
    EXPECT_FALSE(sent) << c.name;  // nobody would read the queue
  }
}

TEST(StreamStatus, Text) {
  struct Case {
    std::uint16_t code;
    std::string text;
  };
  // Known codes get their standard reason phrase, and any other code gets the "<unknown status
  // code>" placeholder.
  const Case cases[] = {
      {101, "101 Switching Protocols"}, {200, "200 OK"}, {404, "404 Not Found"},
      {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"},
  };
  for (const Case& c : cases) EXPECT_EQ(stream_status_text(c.code), c.text) << c.code;
}

TEST(StreamMergedText, StopsGrowingAtItsLimit) {
  test::RealtimeRuntime rt;
  auto session = add_session(rt, "s", "sse", false);
  // Each piece is 1,000,002 bytes, so ten appends would give 10,000,020 bytes, past the limit
  // named in the frame below.
  std::string piece;  // 333,334 times "✓" (3 bytes each): the limit falls inside a character
  for (int i = 0; i < 333'334; ++i) piece += "\xE2\x9C\x93";
  {
    std::lock_guard lock(session->mutex);
    for (int i = 0; i < 10; ++i) append_merged_text(*session, piece);
  }
  auto reply = rt.poll("s");
  EXPECT_LE(reply.merged_text.size(), kMergedTextLimit);
  // The cut drops less than one 4-byte character, so the kept text lies within 4 bytes of the
  // limit.
  EXPECT_GT(reply.merged_text.size(), kMergedTextLimit - 4);
  // Earlier text is never trimmed: only the tail past the limit is left out.
  EXPECT_EQ(reply.merged_text.substr(0, piece.size()), piece);
  // Cut on a character boundary: the text is still valid UTF-8.
  EXPECT_EQ(utf8_lossy(reply.merged_text), reply.merged_text);
  ASSERT_EQ(reply.new_frames.size(), 1u);  // said once
  EXPECT_EQ(frame_lines(reply)[0], "sys/error/Merged text reached 8 MiB; later text is not added to it.");
}

TEST(StreamPoll, ElapsedKeepsGrowingAfterTheEnd) {
  test::RealtimeRuntime rt;
  auto session = add_session(rt, "s", "ws", false);
  {
    std::lock_guard lock(session->mutex);
    // Moving started back makes elapsed times measurable without sleeping.
    session->started -= std::chrono::seconds(5);  // as if started five seconds ago
  }
  stop_stream_session(rt.registry(), "s");
  auto reply = rt.poll("s");
  ASSERT_EQ(reply.new_frames.size(), 1u);
  unsigned __int128 frame_elapsed = reply.new_frames[0].elapsed_ms;
  {
    std::lock_guard lock(session->mutex);
    session->started -= std::chrono::seconds(5);
  }
  auto later = rt.poll("s");
  // The session's elapsed time is measured from started at each poll, so it keeps growing after
  // the stop. A frame's elapsed time is fixed when the frame is pushed.
  EXPECT_GE(later.elapsed_ms, reply.elapsed_ms + 5000);
  EXPECT_EQ(later.new_frames[0].elapsed_ms, frame_elapsed);
  EXPECT_GE(frame_elapsed, 5000u);
}

}  // namespace
}  // namespace sorvel
