// The billing reads the overview and the billing screen share: one reader's read is taken
// once by the other (also while it is still under way), never by itself, and not after it
// has gone stale.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/github/github_overview.hpp"

namespace korvane::github {
namespace {
namespace shared_billing_reads_test {

using nlohmann::json;
using Reader = SharedBillingReads::Reader;
using Answer = SharedBillingReads::Answer;

struct Fixture {
  std::chrono::steady_clock::time_point now{};
  SharedBillingReads reads{[this] { return now; }};
  int fetched = 0;

  Answer read(Reader reader, const std::string& key = "k") {
    return reads.read(key, reader, [this] { return Answer(json{{"read", ++fetched}}); });
  }
};

TEST(SharedBillingReads, EachReadIsTakenOnceByTheOtherReaderOnly) {
  Fixture f;
  EXPECT_EQ(f.read(Reader::Overview), Answer(json{{"read", 1}}));
  EXPECT_EQ(f.read(Reader::Billing), Answer(json{{"read", 1}}));   // taken
  EXPECT_EQ(f.read(Reader::Billing), Answer(json{{"read", 2}}));   // gone: reads again
  EXPECT_EQ(f.read(Reader::Billing), Answer(json{{"read", 3}}));   // never its own
  EXPECT_EQ(f.read(Reader::Overview), Answer(json{{"read", 3}}));  // the latest one
  EXPECT_EQ(f.read(Reader::Overview, "other key"), Answer(json{{"read", 4}}));
  EXPECT_EQ(f.fetched, 4);

  // A failed read (nothing) is shared too: both screens asked in the same round.
  int failed = 0;
  EXPECT_EQ(f.reads.read("failing", Reader::Billing, [&] { ++failed; return Answer(); }), Answer());
  EXPECT_EQ(f.reads.read("failing", Reader::Overview, [&] { ++failed; return Answer(); }), Answer());
  EXPECT_EQ(failed, 1);
}

TEST(SharedBillingReads, AReadNobodyTookGoesStale) {
  Fixture f;
  f.read(Reader::Overview);
  f.now += SharedBillingReads::kLifetime - std::chrono::seconds(1);
  EXPECT_EQ(f.read(Reader::Billing), Answer(json{{"read", 1}}));
  f.read(Reader::Overview);
  f.now += SharedBillingReads::kLifetime;
  EXPECT_EQ(f.read(Reader::Billing), Answer(json{{"read", 3}}));
}

TEST(SharedBillingReads, AReadUnderWayIsWaitedForNotRepeated) {
  SharedBillingReads reads;
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<int> fetched{0};
  std::thread overview([&] {
    const Answer a = reads.read("k", Reader::Overview, [&] {
      ++fetched;
      started.set_value();
      release.get_future().wait();
      return Answer(json{{"minutes", 305}});
    });
    EXPECT_EQ(a, Answer(json{{"minutes", 305}}));
  });
  started.get_future().wait();
  auto billing = std::async(std::launch::async, [&] {
    return reads.read("k", Reader::Billing, [&] { ++fetched; return Answer(json{{"minutes", 0}}); });
  });
  EXPECT_EQ(billing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(billing.get(), Answer(json{{"minutes", 305}}));
  overview.join();
  EXPECT_EQ(fetched.load(), 1);
}

}  // namespace shared_billing_reads_test
}  // namespace
}  // namespace korvane::github
