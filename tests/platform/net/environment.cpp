// libcurl's global set-up, once before any test starts a thread (as the program's main does).
#include <curl/curl.h>

#include <gtest/gtest.h>

namespace
{
class CurlEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};

[[maybe_unused]] ::testing::Environment* const curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);
} // namespace
