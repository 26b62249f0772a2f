// Request bodies streamed from a file: what arrives is the file, every send starts from its
// first byte, and a file that turns out shorter than announced ends the request with a message.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/unique_fd.hpp"
#include "core/platform/http_client.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane {
namespace {
namespace http_file_body_test {

using korvane::testing::HttpStub;
using korvane::testing::TempRepo;

std::filesystem::path write_file(const TempRepo& dir, const std::string& name, const std::string& text) {
  const auto path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(FileBody, ArrivesWholeOnEverySendAndAShrunkFileIsAnError) {
  TempRepo dir;
  HttpStub stub;
  stub.on("POST", "/up", testing::Response{201, {}, "{}"});
  std::string content(300'000, 'x');
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i % 251);
  const auto path = write_file(dir, "blob.bin", content);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.ok());

  http::Request request;
  request.method = "POST";
  request.url = stub.base_url() + "/up";
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.body_file = http::Request::FileBody{fd.get(), content.size()};
  for (int round = 0; round < 2; ++round) {
    const auto response = http::send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 201);
  }
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.body, content);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(content.size()));
  }

  // Claimed longer than it is: the length already went out, so the request must fail.
  request.body_file->size = content.size() + 10;
  const auto short_file = http::send(request);
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().message, "The file being sent became shorter while it was read");
  EXPECT_EQ(short_file.error().kind, ServiceErrorKind::Other);
}

}  // namespace http_file_body_test
}  // namespace
}  // namespace korvane
