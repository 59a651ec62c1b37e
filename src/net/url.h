// Splitting a stream or document address into the parts the socket and the request need.
#pragma once

#include <cstdint>
#include <string>

namespace ktv {

// A parsed "http://user:password@host:port/path" address. Plain record, owned by the caller.
struct tURLParts {
  bool HasLogin = false;  // a user name that is not empty after trimming stood before an "@"
  std::string User;
  std::string Password;
  std::string Host;  // as written: not lower-cased, not looked up
  std::string Path;  // never empty; everything from the first "/" after the host, query and fragment included
  uint16_t Port = 80;
};

// Fills Parts from any text; never fails (a missing or unparsable port gives 80, a missing path "/").
// Only the scheme "http://" (any case) is known and removed. Parts is reset first, so a reused record never
// keeps the credentials of an earlier address.
void ParseURL(const std::string& URL, tURLParts& Parts);

// Replaces every byte below 0x2A (controls, blank and "!" to ")") by "%" and two upper-case hex digits.
// Everything else is copied unchanged, "%" included: an escaped path is escaped again.
std::string EscapeURLPath(const std::string& Path);

}  // namespace ktv
