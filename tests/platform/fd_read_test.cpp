/*
 * Checks that an open descriptor is read to its end, into a string or a byte vector, with or
 * without a size limit. One file of 200000 bytes is read without a limit, with a limit of exactly
 * its size and with one byte less. Each read needs a newly opened descriptor, because the one
 * before has left its offset at the end, and the caller does the closing.
 */
#include "platform/fd_read.h"

#include "support/file_text.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace ombrel;
namespace fs = std::filesystem;

TEST(ReadToEnd, WholeFileWithinTheLimitAndRefusalPastIt) {
  const fs::path dir = test::make_temp_dir("ombrel-fd-read");
  std::string content(200000, '\0');
  // As 7 and 256 share no factor, the pattern runs through all 256 byte values, zero included.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  test::write_file(dir / "data", content);
  auto open = [&] { return ::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC); };

  int fd = open();
  std::string text = "kept:";
  ASSERT_TRUE(platform::read_to_end(fd, text));
  ::close(fd);
  // The read appends, so text already in the target survives.
  EXPECT_EQ(text, "kept:" + content);

  fd = open();
  std::vector<std::uint8_t> bytes;
  // The limit is inclusive: a file of exactly that size passes.
  ASSERT_TRUE(platform::read_to_end(fd, bytes, content.size()));
  ::close(fd);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(), content.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

  fd = open();
  // Cleared because a read adds to what the vector holds.
  bytes.clear();
  auto refused = platform::read_to_end(fd, bytes, content.size() - 1);
  ::close(fd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, EFBIG);
  EXPECT_GT(refused.error().bytes, content.size() - 1);  // the size reported counts the refused chunk
  EXPECT_LE(bytes.size(), content.size() - 1);

  auto bad = platform::read_to_end(-1, text);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().error, EBADF);
  fs::remove_all(dir);
}
