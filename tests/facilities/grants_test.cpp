/*
 * Checks the capability granted to the main window. Its permissions list keys of the form
 * facility:operation, which collapse into an allowed map, and permission_catalogue describes each
 * operation per facility. check_access decides from a key and a CallOrigin, meaning the window
 * label and whether the page comes from the app's assets; refusal_text phrases a refusal. The
 * tests pin exact counts, so any grant added or dropped makes them fail.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "grant_set.hpp"
#include "platform/grants.hpp"

namespace twinsift::platform {
namespace {

using config::main_window_capability;
using config::permission_catalogue;

// Every allowed entry must be keyed by its own key and bound to the window pattern main only, with
// no webview patterns and a Local origin. Counts per facility use the text before the colon.
TEST(GrantSet, AllowsTheOperationsOfEachFacilityInTheirCounts) {
  const config::GrantSet& grants = main_window_capability();
  EXPECT_EQ(grants.name, "main_window_capability");
  EXPECT_EQ(grants.allowed.size(), 124u);
  std::map<std::string, int> per_facility;
  for (const auto& [key, entry] : grants.allowed) {
    EXPECT_EQ(entry.key, key);
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entry.webview_patterns.empty()) << key;
    EXPECT_EQ(entry.origin, config::OriginKind::Local) << key;
    ++per_facility[key.substr(0, key.find(':'))];
  }
  // The thirteen window operations that change the window must all be present; 26 further window
  // keys make up the 39 below.
  int window_changes = 0;
  for (const std::string_view change :
       {"window:center", "window:close", "window:maximize", "window:minimize", "window:toggle_maximize",
        "window:unmaximize", "window:show", "window:start_dragging", "window:set_size",
        "window:set_min_size", "window:set_max_size", "window:set_resizable", "window:set_always_on_top"}) {
    window_changes += grants.allowed.contains(change) ? 1 : 0;
  }
  EXPECT_EQ(window_changes, 13);
  // The per-facility counts add up to the 124 allowed entries.
  EXPECT_EQ(per_facility, (std::map<std::string, int>{{"window", 13 + 26},
                                                      {"dialog", 5},
                                                      {"fs", 18},
                                                      {"event", 4},
                                                      {"path", 8},
                                                      {"app", 7},
                                                      {"webview", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"tray", 11},
                                                      {"resources", 1}}));
  EXPECT_TRUE(grants.denied.empty());
  // The fs scope is the single pattern ** with no deny pattern.
  EXPECT_EQ(grants.fs_scope.allow, std::vector<std::string>{"**"});
  EXPECT_TRUE(grants.fs_scope.deny.empty());
}

// The permissions list 129 keys in all. Five appear twice, and 129 - 5 = 124, which is why the
// number of distinct keys equals the size of the allowed map.
TEST(GrantSet, FiveOperationsAreListedTwiceAndCollapseIntoOneEntry) {
  std::map<std::string, int> listings;
  std::size_t total = 0;
  for (const config::Permission& permission : main_window_capability().permissions) {
    for (const std::string& key : permission.keys) {
      ++listings[key];
      ++total;
    }
  }
  EXPECT_EQ(total, 129u);
  std::set<std::string> twice;
  for (const auto& [key, count] : listings) {
    EXPECT_LE(count, 2) << key;
    if (count == 2) twice.insert(key);
  }
  EXPECT_EQ(twice, (std::set<std::string>{"dialog:save", "fs:mkdir", "fs:write", "fs:write_file",
                                          "fs:write_text_file"}));
  EXPECT_EQ(listings.size(), main_window_capability().allowed.size());
}

// Every catalogue key must start with its facility and a colon and must carry a description. Each
// allowed key must be found under its own facility.
TEST(Catalogue, HoldsTwelveFacilitiesAndEveryGrantedOperation) {
  const config::PermissionCatalogue& catalogue = permission_catalogue();
  std::set<std::string> facilities;
  for (const auto& [facility, ops] : catalogue) {
    facilities.insert(facility);
    for (const auto& [key, description] : ops.operations) {
      EXPECT_TRUE(key.starts_with(facility + ":")) << key;
      EXPECT_FALSE(description.empty()) << key;
    }
  }
  // The core group has no operations of its own in our layer: its event operations are "event:".
  EXPECT_EQ(facilities, (std::set<std::string>{"app", "dialog", "event", "fs", "image", "menu", "path",
                                               "resources", "tray", "webview", "window"}));
  for (const auto& [key, entry] : main_window_capability().allowed) {
    const std::string facility = key.substr(0, key.find(':'));
    ASSERT_TRUE(catalogue.contains(facility)) << key;
    EXPECT_TRUE(catalogue.at(facility).operations.contains(key)) << key;
  }
}

// One access case: the key asked for, the calling window's label, whether the page is served from
// the app's assets, and the expected answer.
struct AccessCase {
  std::string_view key;
  std::string_view label;
  bool from_app_assets;
  Access expected;
};

TEST(CheckAccess, GrantsMainPagesFromOurAssetsOnly) {
  // For a facility key, Allowed needs three things: the key must be granted and matched exactly,
  // the label must match main as a whole, and the page must come from the app's assets. The last
  // two keys have no facility prefix and are Allowed even from splash or a foreign page.
  const AccessCase cases[] = {
      // The main page, served by us: every listed operation.
      {"window:set_size", "main", true, Access::Allowed},
      {"window:start_dragging", "main", true, Access::Allowed},
      {"window:title", "main", true, Access::Allowed},
      {"dialog:save", "main", true, Access::Allowed},
      {"fs:mkdir", "main", true, Access::Allowed},
      {"path:desktop_dir", "main", true, Access::Allowed},
      {"event:listen", "main", true, Access::Allowed},
      {"tray:new", "main", true, Access::Allowed},
      // The splash page has no grants.
      {"window:set_size", "splash", true, Access::Refused},
      {"window:center", "splash", true, Access::Refused},
      {"event:listen", "splash", true, Access::Refused},
      {"fs:exists", "splash", true, Access::Refused},
      // A page in the main window that is not ours.
      {"window:set_size", "main", false, Access::Refused},
      {"fs:write_text_file", "main", false, Access::Refused},
      // The label must match as a whole.
      {"window:set_size", "main2", true, Access::Refused},
      {"window:set_size", "", true, Access::Refused},
      // Operations nobody is granted, known or not.
      {"window:set_title", "main", true, Access::Refused},
      {"window:create", "main", true, Access::Refused},
      {"window:set_position", "main", true, Access::Refused},
      {"app:default_window_icon", "main", true, Access::Refused},
      {"app:hide", "main", true, Access::Refused},
      {"webview:create", "main", true, Access::Refused},
      {"window:", "main", true, Access::Refused},
      {"window:set_size ", "main", true, Access::Refused},
      {"WINDOW:set_size", "main", true, Access::Refused},
      {"nope:nope", "main", true, Access::Refused},
      // Program commands are outside the check, from any window or page.
      {"cancel_action", "splash", true, Access::Allowed},
      {"scan_duplicates", "main", false, Access::Allowed},
  };
  for (const AccessCase& c : cases) {
    // The key goes in unchanged, so a trailing space or a change of case counts as a different
    // key.
    const CallOrigin origin{.window_label = std::string(c.label), .from_app_assets = c.from_app_assets};
    EXPECT_EQ(check_access(c.key, origin), c.expected)
        << c.key << " from " << c.label << (c.from_app_assets ? " (ours)" : " (foreign)");
  }
}

TEST(CheckAccess, EveryGrantedKeyPassesForMainAndNoneForSplash) {
  // Over the whole allowed map, each key passes for main with app assets and fails for splash.
  for (const auto& [key, entry] : main_window_capability().allowed) {
    EXPECT_EQ(check_access(key, {.window_label = "main", .from_app_assets = true}), Access::Allowed) << key;
    EXPECT_EQ(check_access(key, {.window_label = "splash", .from_app_assets = true}), Access::Refused) << key;
  }
}

TEST(CheckAccess, RefusalTextNamesTheOperation) {
  // The refusal is the key followed by " not allowed".
  EXPECT_EQ(refusal_text("window:set_title"), "window:set_title not allowed");
}

}  // namespace
}  // namespace twinsift::platform
