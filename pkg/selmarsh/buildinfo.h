// Build metadata and build settings, fixed when the build is configured: taken from the git
// checkout of the sources (fixed texts outside one) and from the CMake cache.
#pragma once

namespace korvane::selmarsh {

extern const char* const buildVersion;  // "YYYYMM.N-gSHA7"
extern const char* const buildDate;     // "Mon Jan 16 16:56:27 UTC 2023"
extern const char* const buildBranch;
extern const char* const buildSHA;      // 40 hexadecimal digits
extern const char* const buildUser;

// The support contact address (KORVANE_SUPPORT_EMAIL) and site (KORVANE_SUPPORT_SITE).
extern const char* const supportEmail;
extern const char* const supportSite;

}  // namespace korvane::selmarsh
