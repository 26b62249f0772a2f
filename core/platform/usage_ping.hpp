#pragma once
// The anonymous usage ping: one GET of "<service>/ping?<query>" per start of the main
// window, whose answer nobody reads. Whether it is sent at all is the page's switch; this
// only builds and sends the request it asks for.

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::usage_ping {

// The values of the query, sent in this order.
struct Ping {
  std::string v;         // application version
  std::string os;        // OS type, lower case
  std::string osv;       // OS version
  std::string arch;      // processor architecture
  std::string lang;      // locale
  std::string features;  // names joined by ",", or "none"
  std::string client;    // "app"
  std::string env;       // "prod"
  std::string id;        // install id
};

// "v=…&os=…&…&id=…", form-encoded: a blank becomes "+", a comma "%2C".
std::string query(const Ping& ping);

// KORVANE_USAGE_PING_URL (https, or http to a loopback address: tests point it at a
// stand-in), else the maker's service; never ends with "/".
Expected<std::string, ServiceError> service_base();

// Sends the ping to `base` + "/ping". Error (Network): why no answer came.
Expected<void, ServiceError> send(std::string_view base, const Ping& ping);

}  // namespace korvane::usage_ping
