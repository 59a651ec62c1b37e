#include "net/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ktv {
namespace {

std::string Request(const std::string& URL) {
  tURLParts parts;
  ParseURL(URL, parts);
  return BuildHTTPGetRequest(parts);
}

std::string Agent() {
  return "User-Agent: Kestrova.TV Player (" + GetProgramVersion() + ")\r\n";
}

TEST(BuildHTTPGetRequest, WritesTheExactRequestText) {
  struct tCase {
    const char* URL;
    std::string Expected;
    const char* Fault;
  } cases[] = {
      {"http://host/dir/x", "GET /dir/x HTTP/1.1\r\nHost: host\r\n" + Agent() + "Connection: close\r\n\r\n",
       "the plain request differs from the fixed text"},
      {"http://host:8000/live.ogg",
       "GET /live.ogg HTTP/1.1\r\nHost: host\r\n" + Agent() + "Connection: close\r\n\r\n",
       "the port must never be added to the Host line"},
      {"http://Aladdin:open sesame@host/a",
       "GET /a HTTP/1.1\r\nHost: host\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n" + Agent() +
           "Connection: close\r\n\r\n",
       "the credentials line is missing, misplaced or wrongly encoded"},
      {"http://user@host/",
       "GET / HTTP/1.1\r\nHost: host\r\nAuthorization: Basic dXNlcjo=\r\n" + Agent() +
           "Connection: close\r\n\r\n",
       "a user without password must send \"user:\""},
      {"http://:secret@host/", "GET / HTTP/1.1\r\nHost: host\r\n" + Agent() + "Connection: close\r\n\r\n",
       "a password without user must not be sent"},
      {"http://host/my stream%41.ogg",
       "GET /my%20stream%2541.ogg HTTP/1.1\r\nHost: host\r\n" + Agent() + "Connection: close\r\n\r\n",
       "the path must be escaped"},
  };
  for (const auto& c : cases) EXPECT_EQ(Request(c.URL), c.Expected) << c.URL << ": " << c.Fault;
}

TEST(BuildHTTPGetRequest, AnAddressCannotAddHeaderLines) {
  tURLParts parts;
  parts.Host = "1.2.3.4\r\nX-Injected: 1";
  parts.Path = "/a\r\nX-Other: 2";
  std::string request = BuildHTTPGetRequest(parts);
  EXPECT_EQ(request.find("\r\nX-"), std::string::npos) << request;
  EXPECT_NE(request.find("Host: 1.2.3.4X-Injected: 1\r\n"), std::string::npos) << request;
}

TEST(BuildHTTPGetRequest, HostLineOfAnIPv6LiteralAndOfHttps) {
  EXPECT_EQ(Request("http://[::1]:8000/tv.ogg"),
            "GET /tv.ogg HTTP/1.1\r\nHost: [::1]\r\n" + Agent() + "Connection: close\r\n\r\n")
      << "an IPv6 literal must stand in brackets on the Host line";
  EXPECT_EQ(Request("https://host:8443/a"), Request("http://host/a"))
      << "TLS changes nothing in the request itself";
}

TEST(GetProgramVersion, IsTheProjectVersionInFourNumbers) {
  const std::string version = GetProgramVersion();
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3)
      << version << ": the build gives four numbers";
  const std::pair<const char*, const char*> cases[] = {
      {"1.1.2.53", "1.1.2.53"},
      {"1.2", "1.2.0.0"},
      {"65535.0.0.1", "65535.0.0.1"},
      {"", "Unknown"},
      {"1.2.3.4.5", "Unknown"},
      {"1.65536", "Unknown"},
      {"1..2", "Unknown"},
      {"1.2.", "Unknown"},
      {"v1.2", "Unknown"},
      {"1.2-beta", "Unknown"},
      {"99999999999999999999", "Unknown"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(FormatProgramVersion(text), expected) << text;
}

}  // namespace
}  // namespace ktv
