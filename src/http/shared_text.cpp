#include "http/streams.h"

#include "http/websocket_layer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

namespace ombrel::http {

namespace {

// Fast settings: a message is compressed once per tick for every client, and
// snapshots (numbers between repeated names) lose little at the fast level.
constexpr int kLevel = 1;
constexpr int kMemLevel = 8;
// Large messages are cut into pieces compressed side by side, each as
// deflate blocks of its own that end on a sync flush; one after the other
// they are one valid deflate stream (no piece refers back into another). A
// snapshot is compressed at its tick, while every client waits for it, so it
// is spread over every core: pieces of 64 KiB and up lose about 1 % of the
// size against one stream.
constexpr std::size_t kMinPiece = 64 * 1024;
constexpr std::size_t kMaxPieces = 16;
constexpr std::string_view kFlushMarker{"\x00\x00\xff\xff", 4};

// One piece as raw deflate blocks closed by a sync flush (marker included).
std::string deflate_piece(std::string_view text, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, kLevel, Z_DEFLATED, -window_bits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&zs, text.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // The bound leaves room for everything, the flush included.
  const int rc = deflate(&zs, Z_SYNC_FLUSH);
  const bool whole = rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
  out.resize(whole ? zs.total_out : 0);
  deflateEnd(&zs);
  return out;
}

// Below this a frame is cheaper to copy than to pass by reference.
constexpr std::size_t kFrameFileMin = 64 * 1024;

// A sealed in-memory file holding `head` then `payload`; -1 when it could
// not be made. Sealed against writes, so the pages the kernel sends from can
// never change under a frame in flight.
int make_frame_file(std::string_view head, std::string_view payload) {
  const int fd = memfd_create("ws-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const std::size_t total = head.size() + payload.size();
  std::size_t done = 0;
  while (done < total) {
    std::array<iovec, 2> parts{};
    int count = 0;
    if (done < head.size())
      parts[count++] = {const_cast<char*>(head.data() + done), head.size() - done};
    const std::size_t from = done > head.size() ? done - head.size() : 0;
    parts[count++] = {const_cast<char*>(payload.data() + from), payload.size() - from};
    const ssize_t n = pwritev(fd, parts.data(), count, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The caller compresses one piece, these threads the others. They are kept
// for the process: a tick must not wait for threads to start, nor behind the
// blocking work of other routes.
std::size_t compress_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMaxPieces);
}
boost::asio::thread_pool& compress_pool() {
  static auto* pool = new boost::asio::thread_pool(compress_threads() - 1);
  return *pool;
}

}  // namespace

std::string encode_sse_event(std::string_view event, std::string_view data) {
  std::string frame;
  frame.reserve(data.size() + event.size() + 16);
  if (!event.empty()) {
    frame += "event: ";
    frame += event;
    frame += '\n';
  }
  for (;;) {
    auto nl = data.find('\n');
    frame += "data: ";
    frame += data.substr(0, nl);
    frame += '\n';
    if (nl == std::string_view::npos) break;
    data.remove_prefix(nl + 1);
  }
  frame += '\n';
  return frame;
}

std::string deflate_message(std::string_view text, int window_bits) {
  window_bits = std::clamp(window_bits, 9, 15);
  const std::size_t pieces = std::clamp<std::size_t>(text.size() / kMinPiece, 1, compress_threads());
  const std::size_t size = (text.size() + pieces - 1) / pieces;
  std::vector<std::future<std::string>> others;
  for (std::size_t i = 1; i < pieces; ++i) {
    const auto piece = text.substr(i * size, size);
    others.push_back(boost::asio::post(compress_pool(), boost::asio::use_future([piece, window_bits] {
                                         return deflate_piece(piece, window_bits);
                                       })));
  }
  std::string out = deflate_piece(text.substr(0, size), window_bits);
  bool whole = !out.empty();
  for (auto& piece : others) {
    auto bytes = piece.get();
    whole = whole && !bytes.empty();
    out += bytes;
  }
  if (!whole) return {};
  if (out.size() >= kFlushMarker.size() && std::string_view(out).substr(out.size() - 4) == kFlushMarker)
    out.resize(out.size() - 4);
  return out;
}

const std::string& SharedText::sse_event() const {
  std::call_once(sse_once_, [this] { sse_ = encode_sse_event({}, text_); });
  return sse_;
}

const std::string& SharedText::deflated(int window_bits) const {
  const auto slot = static_cast<std::size_t>(std::clamp(window_bits, kMinWindowBits, 15) - kMinWindowBits);
  std::call_once(deflate_once_[slot], [&] { deflated_[slot] = deflate_message(text_, window_bits); });
  return deflated_[slot];
}

SharedText::FrameFile::~FrameFile() { close(fd); }

const SharedText::FrameFile* SharedText::websocket_frame(int window_bits) const {
  const auto slot = window_bits == 0 ? 0 : static_cast<std::size_t>(std::clamp(window_bits, kMinWindowBits, 15) - 8);
  std::call_once(frame_once_[slot], [&] {
    const std::string* payload = &text_;
    if (window_bits != 0)
      if (const auto& zipped = deflated(window_bits); !zipped.empty()) payload = &zipped;
    std::array<std::uint8_t, 10> head{};
    const auto head_size = text_frame_header(head, payload->size(), payload != &text_);
    if (head_size + payload->size() < kFrameFileMin) return;
    const int fd = make_frame_file({reinterpret_cast<const char*>(head.data()), head_size}, *payload);
    if (fd >= 0) frames_[slot] = std::make_unique<FrameFile>(fd, head_size + payload->size());
  });
  return frames_[slot].get();
}

}  // namespace ombrel::http
