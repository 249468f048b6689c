// Opening a link asks the desktop's registered applications: a link no application takes is
// refused, so its caller can end what waited for it.

#include "shim/uikit/URLOpener.h"

#include "support/TempDir.h"
#include "support/XdgFolders.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using velamo_test::TempDir;
using velamo_test::XdgFolders;

// One desktop set-up, the link opened under it and the answer expected from openURL().
struct Association {
    const char* name;
    const char* file;  // under the test's XDG root; empty: no file at all
    const char* text;
    const char* url;
    bool opened;
};

void PrintTo(const Association& a, std::ostream* os) { *os << a.name; }

class URLOpenerSystem : public ::testing::TestWithParam<Association> {};

TEST_P(URLOpenerSystem, AnswersWhetherAnApplicationTakesTheScheme) {
    const Association& a = GetParam();
    TempDir root;
    // Without a file the XDG folders lie under an empty root, so no application is registered for
    // the scheme.
    if (a.file[0] != '\0') {
        root.write(a.file, a.text);
    }
    // Declared after root, so it is destroyed before the folder it was given.
    XdgFolders folders(root.path());
    shim::URLOpener opener;
    opener.useSystemHandlers();
    EXPECT_EQ(opener.openURL(a.url), a.opened);
    // The link is recorded whether or not an application took it.
    EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{a.url});
}

// A default, a cache entry and an added association each count as a handler; a removed one does
// not. Schemes are compared whole and in any case: "WeiXin" finds the entry for weixin, while an
// entry for "weixinx" doesn't answer for it. "weixin=;" is a list with no application in it, and
// "wap/pay" has no scheme to look up even though weixin has a handler.
INSTANTIATE_TEST_SUITE_P(
    Files, URLOpenerSystem,
    ::testing::Values(
        Association{"NoApplicationAtAll", "", "", "weixin://wap/pay?prepayid=9", false},
        Association{"UsersDefault", "config/mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/weixin=wechat.desktop\n", "weixin://wap/pay", true},
        Association{"SystemCache", "share/applications/mimeinfo.cache",
                    "[MIME Cache]\nx-scheme-handler/weixin=wechat.desktop;\n", "weixin://wap/pay", true},
        Association{"SchemeMatchesInAnyCase", "data/applications/mimeapps.list",
                    "[Added Associations]\nx-scheme-handler/weixin=wechat.desktop;\n", "WeiXin://wap/pay", true},
        Association{"OtherSchemeOnly", "config/mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/weixinx=other.desktop\nx-scheme-handler/http=b.desktop\n",
                    "weixin://wap/pay", false},
        Association{"RemovedAssociation", "xdg/mimeapps.list",
                    "[Removed Associations]\nx-scheme-handler/weixin=wechat.desktop;\n", "weixin://wap/pay", false},
        Association{"EmptyList", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/weixin=;\n",
                    "weixin://wap/pay", false},
        Association{"NoScheme", "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/weixin=w.desktop\n",
                    "wap/pay", false}),
    [](const ::testing::TestParamInfo<Association>& info) { return std::string(info.param.name); });

} // namespace
