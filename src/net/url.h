// Splitting a stream or document address into the parts the socket and the request need.
#pragma once

#include <cstdint>
#include <string>

namespace ktv {

// A parsed "http://user:password@host:port/path" (or https) address. Plain record, owned by the caller.
struct tURLParts {
  bool HasLogin = false;  // a user name that is not empty after trimming stood before an "@"
  std::string User;
  std::string Password;
  // As written: not lower-cased, not looked up. An IPv6 literal is kept without its brackets ("::1").
  std::string Host;
  std::string Path;  // never empty; everything from the first "/" after the host, query and fragment included
  uint16_t Port = 80;
  std::string Scheme = "http";  // "http" or "https", lower case

  bool IsSecure() const { return Scheme == "https"; }
};

// The port a scheme's addresses use when they name none: 443 for "https", 80 for anything else.
uint16_t DefaultPort(const std::string& Scheme);

// Fills Parts from any text; never fails (a missing or unparsable port gives the scheme's default, a missing
// path "/"). The schemes "http://" and "https://" (any case) are known and removed; an address without one
// is http. A host in brackets is an IPv6 literal ("http://[::1]:8000/tv.ogg"). Parts is reset first, so a
// reused record never keeps the credentials of an earlier address.
void ParseURL(const std::string& URL, tURLParts& Parts);

// The address written back: scheme, host (an IPv6 literal in brackets), ":" and the port only when it is
// not the scheme's default, and the path. With WithLogin the credentials stand before the host.
std::string FormatURL(const tURLParts& Parts, bool WithLogin = false);

// The host as an address names it: an IPv6 literal in brackets ("[::1]"), anything else as it is.
std::string HostForAddress(const std::string& Host);

// Replaces every byte below 0x2A (controls, blank and "!" to ")") by "%" and two upper-case hex digits.
// Everything else is copied unchanged, "%" included: an escaped path is escaped again.
std::string EscapeURLPath(const std::string& Path);

}  // namespace ktv
