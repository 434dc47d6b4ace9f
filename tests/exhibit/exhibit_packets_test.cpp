// The pure parts of the exhibit tools: the PJLink digest and reply texts,
// MAC parsing and the magic packet, the ArtDmx packet, the probe's limit.
#include "exhibit/artnet.h"
#include "exhibit/pjlink.h"
#include "exhibit/wake_probe.h"

#include <gtest/gtest.h>

namespace {

using namespace ombrel::exhibit;

TEST(PjlinkTexts, DigestErrorTextsAndOptionalTexts) {
  // The digest example published with the PJLink protocol.
  EXPECT_EQ(pjlink_digest("498e4a67JBMIAProjectorLink"), "5d8409bc1c3fa39749434aa3a5c38682");
  // The digest is bare MD5 in lower-case hex, so empty input gives the well-known MD5 of nothing.
  EXPECT_EQ(pjlink_digest(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(pjlink_error_text("ERR2"), "값이 범위를 벗어남(ERR2)");
  EXPECT_EQ(pjlink_error_text("ERR4"), "프로젝터 오류(ERR4)");
  // Matching is exact: lower case, a stray blank or the unlisted number 5 yields no error text.
  // ERRA yields none either, as it concerns authentication rather than a command.
  for (const char* not_error : {"ERRA", "err1", " ERR1", "ERR1 ", "ERR5", ""})
    EXPECT_FALSE(pjlink_error_text(not_error)) << not_error;
  EXPECT_FALSE(pjlink_optional_text("ERR1"));
  EXPECT_FALSE(pjlink_optional_text("  \t"));
  // Trimming knows Unicode blanks, here an ideographic space in front and a no-break space behind.
  EXPECT_EQ(pjlink_optional_text("\u3000Hall\u00a0"), "Hall");
}

TEST(WakeOnLan, MacTextsAndThePacket) {
  const MacAddress want{0x50, 0xB7, 0xC3, 0xA7, 0xC9, 0x10};
  // Separators are skipped wherever they stand, even doubled or at the ends; twelve hex digits
  // must remain.
  for (const char* ok : {"50:B7:C3:A7:C9:10", "50-b7-c3-a7-c9-10", "50b7.c3a7.c910", "50B7C3A7C910",
                         "50 B7 C3 A7 C9 10", " 50:B7:C3:A7:C9:10 ", "::50b7c3a7c910--"}) {
    auto m = parse_mac(ok);
    ASSERT_TRUE(m) << ok;
    EXPECT_EQ(*m, want);
  }
  // Tabs and line feeds are not separators, and the error quotes the input untrimmed.
  for (const char* bad : {"50:B7:C3:A7:C9", "50:B7:C3:A7:C9:10:11", "", "50:B7:C3:A7:C9:1G", "50:B7:C3:A7:C9:10\n",
                          "50\tB7C3A7C910"}) {
    auto m = parse_mac(bad);
    ASSERT_FALSE(m) << bad;
    EXPECT_EQ(m.error(), std::string("MAC 주소 형식이 아닙니다: ") + bad + " (예: 50:B7:C3:A7:C9:10)");
  }
  const auto p = wol_packet(want);
  // Six bytes of 0xFF and sixteen copies of the address: 6 + 16 * 6 = 102.
  ASSERT_EQ(p.size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], 0xFF);
  for (int r = 0; r < 16; ++r)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[6 + r * 6 + i], want[i]);
}

TEST(ArtDmx, PacketLayoutPaddingAndLimits) {
  auto one = artnet_dmx_packet(0, 1, {255});
  ASSERT_TRUE(one);
  // After the zero-terminated name come the opcode 0x5000 low byte first, version 14 high byte
  // first, sequence, physical port, universe and length. One channel is padded with a zero to an
  // even count, so the length says 2.
  EXPECT_EQ(*one, (std::vector<std::uint8_t>{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0, 0, 0,
                                             0x00, 0x02, 255, 0}));
  auto full = artnet_dmx_packet(300, 7, std::vector<std::uint8_t>(512, 9));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 18u + 512u);
  EXPECT_EQ((*full)[12], 7);
  // Universe 300 is 0x012C and goes low byte first, while the length 512, 0x0200, goes high byte
  // first.
  EXPECT_EQ((*full)[14], 0x2C);
  EXPECT_EQ((*full)[15], 0x01);
  EXPECT_EQ((*full)[16], 0x02);
  EXPECT_EQ((*full)[17], 0x00);
  auto top = artnet_dmx_packet(32767, 1, {1, 2});
  ASSERT_TRUE(top);
  EXPECT_EQ((*top)[14], 0xFF);
  EXPECT_EQ((*top)[15], 0x7F);
  EXPECT_EQ(artnet_dmx_packet(32768, 1, {1}).error(), "유니버스 번호는 0~32767입니다.");
  EXPECT_EQ(artnet_dmx_packet(0, 1, {}).error(), "DMX 채널 값은 1~512개여야 합니다.");
  EXPECT_EQ(artnet_dmx_packet(0, 1, std::vector<std::uint8_t>(513)).error(), "DMX 채널 값은 1~512개여야 합니다.");
  // The universe is checked first.
  EXPECT_EQ(artnet_dmx_packet(40000, 1, {}).error(), "유니버스 번호는 0~32767입니다.");
}

TEST(TcpProbe, TimeLimitIsClamped) {
  // No value means 1500 ms; given values are held within 200 to 10000 ms.
  EXPECT_EQ(probe_time_limit(std::nullopt).count(), 1500);
  EXPECT_EQ(probe_time_limit(50).count(), 200);
  EXPECT_EQ(probe_time_limit(60000).count(), 10000);
  EXPECT_EQ(probe_time_limit(2500).count(), 2500);
}

}  // namespace
