/*
 * Tests for the checks around page-callable services: which window labels may call them, which
 * URLs the opener accepts, the closed list of service names, and the scripts injected into each
 * page along with their token and hashes.
 */
#include "services.h"

#include <gtest/gtest.h>

#include "assets.h"
#include "scripts.h"

// The label must be exactly "main" or start with "main-"; matching is case-sensitive, and nothing
// may come before "main".
TEST(WindowLabels, OnlyMainWindowsMayCallServices) {
  for (const char* ok : {"main", "main-1765632000000", "main-"})
    EXPECT_TRUE(pagora::mayCallServices(ok)) << ok;
  for (const char* refused : {"", "Main", "mainx", "main_1", "other", "popup-main", " main"}) {
    EXPECT_FALSE(pagora::mayCallServices(refused)) << refused;
  }
}

// Only http and https URLs with "//", plus mailto and tel, are opened; a leading space or the
// program's own scheme is refused like any other input.
TEST(Opener, AllowsOnlyMailTelAndWeb) {
  for (const char* ok :
       {"https://example.com/a?b", "http://example.com", "mailto:a@example.com", "tel:+123"}) {
    EXPECT_TRUE(pagora::openerAllows(ok)) << ok;
  }
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "ftp://x", "data:text/html,x", "",
                              "https:example.com", "smb://host/share", " https://x", "pagora://localhost/"}) {
    EXPECT_FALSE(pagora::openerAllows(refused)) << refused;
  }
}

TEST(Services, ClosedList) {
  pagora::Service s;
  for (const char* listed :
       {"window.minimize", "window.toggleMaximize", "window.close", "window.startDragging", "webview.create",
        "opener.openUrl", "event.emit", "app.version"}) {
    EXPECT_TRUE(pagora::serviceByName(listed, s)) << listed;
  }
  // Launch commands are not services, so launch_file_name is refused here, as are an empty name
  // and a bare prefix such as "window".
  for (const char* unlisted : {"shell.execute", "fs.readAnyPath", "launch_file_name", "", "window"}) {
    EXPECT_FALSE(pagora::serviceByName(unlisted, s)) << unlisted;
  }
}

// Each hash must equal scriptHashSource of the same source. The token and the label, escaped as a
// JSON string, appear only in the first script, and tokensEqual refuses a token of a different
// length.
TEST(InjectedScripts, HashesMatchSourcesAndCarryTheToken) {
  auto token = pagora::randomToken();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, pagora::randomToken());
  auto scripts = pagora::makeInjectedScripts(token, "main-\"x");
  ASSERT_EQ(scripts.sources.size(), 3u);
  ASSERT_EQ(scripts.hashes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scripts.hashes[i], pagora::scriptHashSource(scripts.sources[i]));
  EXPECT_NE(scripts.sources[0].find("\"" + token + "\""), std::string::npos);
  EXPECT_NE(scripts.sources[0].find("\"main-\\\"x\""), std::string::npos) << "label is a JSON string literal";
  EXPECT_EQ(scripts.sources[1].find(token), std::string::npos) << "only the channel knows the token";
  EXPECT_EQ(scripts.sources[2].find(token), std::string::npos);
  EXPECT_TRUE(pagora::tokensEqual(token, token));
  EXPECT_FALSE(pagora::tokensEqual(token, token.substr(1)));
  EXPECT_FALSE(pagora::tokensEqual(token, std::string(token.size(), '0')));
}
