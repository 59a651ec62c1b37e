#include <gtest/gtest.h>

#include "net/url.h"

namespace ktv {
namespace {

struct tParseCase {
  const char* URL;
  bool HasLogin;
  const char* User;
  const char* Password;
  const char* Host;
  uint16_t Port;
  const char* Path;
  const char* Fault;  // what a wrong result would mean
};

const tParseCase kParseCases[] = {
    {"http://host", false, "", "", "host", 80, "/", "a bare host must get port 80 and path /"},
    {"HTTP://host:8000/live.ogg", false, "", "", "host", 8000, "/live.ogg", "scheme removal depends on case"},
    {"hTtP://host/x", false, "", "", "host", 80, "/x", "mixed-case scheme kept in the host"},
    {"  http://host/x \r\n", false, "", "", "host", 80, "/x", "blanks and line ends around the address kept"},
    {"host:8000/s", false, "", "", "host", 8000, "/s", "an address without scheme parsed differently"},
    {"user:pw@host:8080/a", true, "user", "pw", "host", 8080, "/a", "credentials not split from the host"},
    {"http:// user : pw @host/a", true, "user", "pw", "host", 80, "/a",
     "blanks around user or password kept"},
    {"http://user@host/", true, "user", "", "host", 80, "/", "a user without password must still log in"},
    {"http://:secret@host/", false, "", "secret", "host", 80, "/",
     "a password alone must not count as a login"},
    {"http:// @host/", false, "", "", "host", 80, "/", "a blank user name counted as a login"},
    {"http://u:p:q@host/", true, "u", "p:q", "host", 80, "/", "a colon inside the password split it"},
    {"http://host/path@x", false, "", "", "host", 80, "/path@x", "an @ in the path taken for credentials"},
    {"http://a@b@host/", true, "a", "", "b@host", 80, "/", "only the first @ separates the credentials"},
    {"http://host:abc/x", false, "", "", "host", 80, "/x", "a port that is no number must give 80"},
    {"http://host:/x", false, "", "", "host", 80, "/x", "an empty port must give 80"},
    {"http://host:", false, "", "", "host", 80, "/", "an empty port at the end must give 80 and path /"},
    {"http://host: 8000/x", false, "", "", "host", 80, "/x", "the port text is not trimmed"},
    {"http://host:70000/x", false, "", "", "host", 4464, "/x", "a port over 65535 keeps its low 16 bits"},
    {"http://host:65536", false, "", "", "host", 0, "/", "65536 wraps to 0"},
    {"http://host:99999999999/x", false, "", "", "host", 80, "/x", "a port beyond 32 bits is no number"},
    {"http://host/a:b", false, "", "", "host", 80, "/a:b", "a colon only in the path taken for a port"},
    {"http://host:81/a:b?q=1#f", false, "", "", "host", 81, "/a:b?q=1#f", "query or fragment lost"},
    {"http://Host.Example:8000", false, "", "", "Host.Example", 8000, "/", "the host must keep its case"},
    {"http://host/a%20b", false, "", "", "host", 80, "/a%20b", "escapes in the path decoded"},
    {"ftp://host/x", false, "", "", "ftp", 80, "//host/x", "only the http scheme is known"},
    {"", false, "", "", "", 80, "/", "an empty address must still give path /"},
    {"@", false, "", "", "", 80, "/", "a lone @ must give an empty record"},
    {"http://", false, "", "", "", 80, "/", "a scheme alone"},
};

TEST(ParseURL, SplitsAddressesIntoTheirParts) {
  for (const tParseCase& c : kParseCases) {
    tURLParts parts;
    ParseURL(c.URL, parts);
    SCOPED_TRACE(std::string("URL \"") + c.URL + "\": " + c.Fault);
    EXPECT_EQ(parts.HasLogin, c.HasLogin);
    EXPECT_EQ(parts.User, c.User);
    EXPECT_EQ(parts.Password, c.Password);
    EXPECT_EQ(parts.Host, c.Host);
    EXPECT_EQ(parts.Port, c.Port);
    EXPECT_EQ(parts.Path, c.Path);
  }
}

TEST(ParseURL, AReusedRecordKeepsNoEarlierCredentials) {
  tURLParts parts;
  ParseURL("http://user:secret@first/a", parts);
  ASSERT_TRUE(parts.HasLogin);
  ParseURL("http://second:8000/b", parts);
  EXPECT_FALSE(parts.HasLogin);
  EXPECT_EQ(parts.User, "");
  EXPECT_EQ(parts.Password, "") << "the password of the first address must not travel to the second";
  EXPECT_EQ(parts.Host, "second");
}

struct tEscapeCase {
  std::string Path, Expected;
  const char* Fault;
};

TEST(EscapeURLPath, EscapesOnlyBytesBelowTheAsterisk) {
  const tEscapeCase cases[] = {
      {"/my stream.ogg", "/my%20stream.ogg", "a blank must become %20"},
      {"/a%20b", "/a%2520b", "a percent sign must be escaped again"},
      {"!\"#$%&'()", "%21%22%23%24%25%26%27%28%29", "the characters from ! to ) must all be escaped"},
      {"*+,/:;=?@[]~", "*+,/:;=?@[]~", "bytes from * upwards must stay"},
      {std::string("\r\n\t\x01", 4), "%0D%0A%09%01", "control bytes must be escaped with upper-case digits"},
      {std::string("a\0b", 3), "a%00b", "a NUL byte must be escaped, not end the text"},
      {"\x7f\x80\xff\xc3\xa9", "\x7f\x80\xff\xc3\xa9", "bytes from 0x7F up (UTF-8 too) must stay unchanged"},
      {"", "", "an empty path stays empty"},
  };
  for (const tEscapeCase& c : cases) EXPECT_EQ(EscapeURLPath(c.Path), c.Expected) << c.Fault;
}

TEST(ParseURL, KnowsHttpsAndIPv6Literals) {
  const struct {
    const char* URL;
    const char* Scheme;
    const char* Host;
    uint16_t Port;
    const char* Path;
    const char* Written;  // FormatURL of the record
    const char* Fault;
  } cases[] = {
      {"https://host/live.ogg", "https", "host", 443, "/live.ogg", "https://host/live.ogg",
       "https must default to port 443 and keep its scheme"},
      {"HTTPS://host:8443", "https", "host", 8443, "/", "https://host:8443/",
       "the https scheme depends on case"},
      {"hTTps://host:443/x", "https", "host", 443, "/x", "https://host/x", "the default port written back"},
      {"https://host:abc/x", "https", "host", 443, "/x", "https://host/x",
       "an unparsable port must fall back to the scheme's default"},
      {"https://host:80/x", "https", "host", 80, "/x", "https://host:80/x",
       "port 80 is no default for https and must be written"},
      {"http://host:443/x", "http", "host", 443, "/x", "http://host:443/x",
       "port 443 is no default for http and must be written"},
      {"host:8000/s", "http", "host", 8000, "/s", "http://host:8000/s", "an address without scheme is http"},
      {"http://[::1]:8000/tv.ogg", "http", "::1", 8000, "/tv.ogg", "http://[::1]:8000/tv.ogg",
       "the colons of an IPv6 literal taken for the port"},
      {"https://[2001:db8::7]/a:b", "https", "2001:db8::7", 443, "/a:b", "https://[2001:db8::7]/a:b",
       "an IPv6 literal without port, a colon in the path"},
      {"http://u:p@[::1]:81/", "http", "::1", 81, "/", "http://[::1]:81/", "credentials before a literal"},
      {"http://[::1]", "http", "::1", 80, "/", "http://[::1]/", "a bare literal"},
      {"http://[::1]:/x", "http", "::1", 80, "/x", "http://[::1]/x", "an empty port after a literal"},
      {"http://[::1/x", "http", "[", 80, "/x", "http://[/x", "an unclosed bracket is no literal"},
      {"http://host/[::1]", "http", "host", 80, "/[::1]", "http://host/[::1]",
       "brackets in the path taken for a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("URL \"") + c.URL + "\": " + c.Fault);
    tURLParts parts;
    ParseURL(c.URL, parts);
    EXPECT_EQ(parts.Scheme, c.Scheme);
    EXPECT_EQ(parts.IsSecure(), std::string(c.Scheme) == "https");
    EXPECT_EQ(parts.Host, c.Host);
    EXPECT_EQ(parts.Port, c.Port);
    EXPECT_EQ(parts.Path, c.Path);
    EXPECT_EQ(FormatURL(parts), c.Written);
  }
}

TEST(FormatURL, WritesCredentialsOnlyWhenAsked) {
  tURLParts parts;
  ParseURL("https://user:secret@[::1]:8443/x", parts);
  EXPECT_EQ(FormatURL(parts), "https://[::1]:8443/x") << "the address shown must not carry the password";
  EXPECT_EQ(FormatURL(parts, true), "https://user:secret@[::1]:8443/x");
  tURLParts again;
  ParseURL(FormatURL(parts, true), again);
  EXPECT_EQ(again.User, "user");
  EXPECT_EQ(again.Password, "secret");
  EXPECT_EQ(again.Host, "::1");
  EXPECT_EQ(again.Port, 8443);
}

}  // namespace
}  // namespace ktv
