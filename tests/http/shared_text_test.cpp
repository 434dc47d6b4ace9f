// The shared encodings of a stream message: the compressed WebSocket payload
// (made in pieces side by side for large texts) must inflate, as a client
// does it, to the very text; a large frame's file must hold that very frame;
// the event form must be what a single send makes.
#include "http/streams.h"
#include "http/websocket_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>

#include <random>
#include <string>

namespace ombrel::http {
namespace {

// What a permessage-deflate client does: the flush marker back on, then raw
// inflate with the negotiated window.
std::string inflate_message(std::string payload, int window_bits) {
  payload.append("\x00\x00\xff\xff", 4);
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -window_bits), Z_OK);
  std::string out;
  char buf[64 * 1024];
  zs.next_in = reinterpret_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  int rc = Z_OK;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
  inflateEnd(&zs);
  return out;
}

std::string snapshot_text(int members) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-1000, 100000);
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += (i ? "," : "") + ("\"tag_" + std::to_string(i) + "\":" + std::to_string(value(rng)));
  return text + "}";
}

TEST(SharedText, CompressedPayloadInflatesToTheTextForEveryWindowAndSize) {
  // Empty, one piece, and several pieces compressed side by side.
  for (int members : {0, 10, 5'000, 120'000}) {
    const auto text = members == 0 ? std::string() : snapshot_text(members);
    SharedText shared(text);
    for (int bits : {9, 12, 15}) {
      SCOPED_TRACE(testing::Message() << members << " members, window bits " << bits);
      const auto& payload = shared.deflated(bits);
      ASSERT_FALSE(payload.empty());
      EXPECT_FALSE(payload.ends_with(std::string("\x00\x00\xff\xff", 4)));
      if (text.size() > 10'000) {
        EXPECT_LT(payload.size(), text.size());
      }
      EXPECT_EQ(inflate_message(payload, bits), text);
      EXPECT_EQ(&shared.deflated(bits), &payload);  // made once, then shared
    }
  }
}

std::string file_bytes(int fd, std::size_t size) {
  std::string out(size + 1, '\0');
  const auto n = pread(fd, out.data(), out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// The file a large frame is sent from holds exactly the frame a connection
// would write from memory: the header (64-bit length form here), then the
// shared payload; and it cannot be written to while clients send from it.
TEST(SharedText, FrameFileHoldsTheWholeFrame) {
  const auto text = snapshot_text(20'000);
  SharedText shared(text);
  for (int bits : {0, 9, 15}) {
    SCOPED_TRACE(testing::Message() << "window bits " << bits);
    const auto* file = shared.websocket_frame(bits);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(shared.websocket_frame(bits), file);  // made once
    const std::string& payload = bits ? shared.deflated(bits) : text;
    std::array<std::uint8_t, 10> head{};
    const auto head_size = text_frame_header(head, payload.size(), bits != 0);
    const auto bytes = file_bytes(file->fd, file->size);
    ASSERT_EQ(bytes.size(), head_size + payload.size());
    EXPECT_EQ(bytes.substr(0, head_size), std::string(reinterpret_cast<const char*>(head.data()), head_size));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), bits ? 0xc1 : 0x81);
    EXPECT_TRUE(bytes.compare(head_size, std::string::npos, payload) == 0);
    if (bits) {
      EXPECT_EQ(inflate_message(bytes.substr(head_size), bits), text);
    }
    EXPECT_LT(pwrite(file->fd, "x", 1, 0), 0);
  }
  // Small frames are copied as they are: no file.
  SharedText small(snapshot_text(10));
  EXPECT_EQ(small.websocket_frame(0), nullptr);
  EXPECT_EQ(small.websocket_frame(15), nullptr);
}

TEST(SharedText, EventFormIsTheSingleSendEncoding) {
  for (std::string text : {"{}", "{\"a\":1}", "line one\nline two", "x\n"}) {
    SharedText shared(text);
    EXPECT_EQ(shared.sse_event(), encode_sse_event({}, text));
  }
  EXPECT_EQ(encode_sse_event({}, "a\nb"), "data: a\ndata: b\n\n");
  EXPECT_EQ(encode_sse_event("ping", "keep-alive"), "event: ping\ndata: keep-alive\n\n");
}

}  // namespace
}  // namespace ombrel::http
