#include "core/base/siphash.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace siphash_test {

TEST(SipHash, MatchesTheReferenceVectorAndThePathHashes) {
  // SipHash-2-4 reference: key 00..0f, message 00..0e, fed in two pieces.
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  siphash::Hasher h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4);
  h.write(message.substr(0, 3));
  h.write(message.substr(3));
  EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ULL);

  // SipHash-1-3 with zero keys (the GitHub answer cache's token hash), whole and byte by byte.
  siphash::Hasher whole(0, 0, 1, 3);
  whole.write("abc");
  EXPECT_EQ(whole.finish(), 13851880170939887858ULL);
  siphash::Hasher pieces(0, 0, 1, 3);
  for (const char c : std::string("abc")) pieces.write(std::string(1, c));
  EXPECT_EQ(pieces.finish(), 13851880170939887858ULL);

  // The data-directory hash ignores doubled and trailing separators and "." components.
  for (const char* path : {"/Users/alice/src/webapp", "/Users/alice/./src/webapp",
                           "//Users/alice/src//webapp/"}) {
    EXPECT_EQ(siphash::hash_path(path), 0xe9d671e16f2c79deULL) << path;
  }
  EXPECT_EQ(siphash::hash_path("/") >> 32, 0xbd60acb6ULL);
  EXPECT_NE(siphash::hash_path("/Users/alice/src/web/app"),
            siphash::hash_path("/Users/alice/src/webapp"));
}

}  // namespace siphash_test
}  // namespace korvane
