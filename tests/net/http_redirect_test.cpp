#include "net/http_redirect.h"

#include <gtest/gtest.h>

namespace ktv {
namespace {

TEST(HttpStatusCode, ReadsTheThreeDigitsAfterTheFirstWord) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1 302 Found", 302},
      {"HTTP/1.0 301", 301},
      {"ICY 200 OK", 200},
      {"HTTP/1.1  307 x", 307},
      {"XX200 OK", 0},
      {"HTTP/1.1 3021 Long", 0},
      {"HTTP/1.1 30", 0},
      {"HTTP/1.1 abc", 0},
      {"HTTP/1.1 099 x", 0},
      {"", 0},
  };
  for (const auto& [line, code] : cases) EXPECT_EQ(HttpStatusCode(line), code) << line;
  for (int code : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectStatus(code)) << code;
  for (int code : {200, 300, 304, 305, 306, 309, 404}) EXPECT_FALSE(IsRedirectStatus(code)) << code;
}

TEST(ResolveLocation, ResolvesAsABrowserDoes) {
  tURLParts base;
  ParseURL("http://user:pw@radio.test:8000/dir/sub/live.ogg?x=1", base);
  const struct {
    const char* Location;
    const char* Expected;
    const char* Fault;
  } cases[] = {
      {"https://other.test/a.ogg", "https://other.test/a.ogg", "an absolute https address"},
      {"  HTTP://Other.test:81/a  ", "http://Other.test:81/a", "the scheme in any case, blanks around"},
      {"http://u:p@other.test/a", "http://u:p@other.test/a", "credentials the Location brings itself"},
      {"//cdn.test/x.ogg", "http://cdn.test/x.ogg", "a scheme-relative address takes the current scheme"},
      {"/top.ogg", "http://radio.test:8000/top.ogg", "an absolute path keeps host and port"},
      {"next.ogg", "http://radio.test:8000/dir/sub/next.ogg", "a relative path from the current folder"},
      {"../up.ogg", "http://radio.test:8000/dir/up.ogg", "a parent folder"},
      {"./a/../b/./c.ogg", "http://radio.test:8000/dir/sub/b/c.ogg", "dot segments left in the path"},
      {"../../../../x", "http://radio.test:8000/x", "more parents than folders must stop at the root"},
      {"?y=2", "http://radio.test:8000/dir/sub/live.ogg?y=2", "a query alone replaces the query"},
      {"/a/./b/../c?q=/../", "http://radio.test:8000/a/c?q=/../", "dot segments in the query are data"},
      {"ftp://other.test/a", "", "another scheme is nothing to ask"},
      {"mailto:x@y", "", "a scheme without a host"},
      {"http:relative", "", "http without a host"},
      {"", "", "an empty Location"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveLocation(base, c.Location), c.Expected) << c.Location << ": " << c.Fault;
  tURLParts literal;
  ParseURL("https://[::1]:8443/a/b", literal);
  EXPECT_EQ(ResolveLocation(literal, "c"), "https://[::1]:8443/a/c") << "an IPv6 host keeps its brackets";
}

TEST(RedirectChain, FollowsFiveHopsAndRefusesTheSixth) {
  tRedirectChain chain("http://start.test/0");
  for (int hop = 1; hop <= tRedirectChain::kMaxRedirects; ++hop) {
    ASSERT_TRUE(chain.Follow("/" + std::to_string(hop))) << hop;
    EXPECT_EQ(chain.Parts().Path, "/" + std::to_string(hop));
    EXPECT_EQ(chain.Hops(), hop);
  }
  EXPECT_FALSE(chain.Follow("/6")) << "a sixth hop must be refused";
  EXPECT_EQ(chain.Parts().Path, "/5") << "a refused hop leaves the chain where it was";
}

TEST(RedirectChain, RefusesLoops) {
  const struct {
    std::vector<const char*> Locations;  // the last one closes the loop
    const char* Fault;
  } cases[] = {
      {{"/0"}, "an address sending to itself"},
      {{"/1", "/0"}, "back to the start"},
      {{"https://start.test/1", "http://START.test/0"}, "host case and scheme changes hid the loop"},
      {{"/1", "/2", "/1"}, "a loop that does not pass the start"},
  };
  for (const auto& c : cases) {
    tRedirectChain chain("http://start.test/0");
    for (size_t i = 0; i + 1 < c.Locations.size(); ++i) ASSERT_TRUE(chain.Follow(c.Locations[i])) << c.Fault;
    EXPECT_FALSE(chain.Follow(c.Locations.back())) << c.Fault;
  }
  tRedirectChain chain("http://start.test/0");
  EXPECT_TRUE(chain.Follow("https://start.test/0")) << "the same path over https is another address";
}

TEST(RedirectChain, CredentialsStayOnlyWithTheirServer) {
  const struct {
    const char* Start;
    const char* Location;
    bool Kept;
    const char* Fault;
  } cases[] = {
      {"https://user:secret@radio.test/a", "/b", true, "a path on the same server"},
      {"https://user:secret@radio.test/a", "https://RADIO.test:443/b", true, "host case, the default port"},
      {"https://user:secret@radio.test/a", "http://radio.test/b", false, "https to http sent them in clear"},
      {"https://user:secret@radio.test/a", "//radio.test/b", true, "scheme-relative keeps https"},
      {"http://user:secret@radio.test/a", "https://radio.test/b", false, "another scheme is another server"},
      {"http://user:secret@radio.test/a", "http://radio.test:8080/b", false, "another port"},
      {"http://user:secret@radio.test:8000/a", "http://radio.test/b", false, "back to the default port"},
      {"http://user:secret@radio.test/a", "http://cdn.test/b", false, "another host"},
  };
  for (const auto& c : cases) {
    tRedirectChain chain(c.Start);
    ASSERT_TRUE(chain.Follow(c.Location)) << c.Fault;
    EXPECT_EQ(chain.Parts().HasLogin, c.Kept) << c.Fault;
    EXPECT_EQ(chain.Parts().User, c.Kept ? "user" : "") << c.Fault;
    EXPECT_EQ(chain.Parts().Password, c.Kept ? "secret" : "") << c.Fault;
  }
  tRedirectChain chain("https://user:secret@radio.test/a");
  ASSERT_TRUE(chain.Follow("http://radio.test/b"));
  ASSERT_TRUE(chain.Follow("https://radio.test/c"));
  EXPECT_FALSE(chain.Parts().HasLogin) << "dropped credentials do not come back";
  ASSERT_TRUE(chain.Follow("http://other:pw@radio.test/e"));
  EXPECT_EQ(chain.Parts().User, "other") << "a Location's own credentials are used";
}

}  // namespace
}  // namespace ktv
