// The web addresses of the product: settings taken at load, like the support address.
#include <cstdlib>
#include <string>

#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

const char* const kDefaultHomePage = "https://www.morvane.example/";
const char* const kSupportPath = "/morvane-support/";
const char* const kManualPath = "/downloads/morvane_user_manual.pdf";

// An override is taken only when it is a web address: webbrowser.open hands anything else to the
// desktop, which would open local files or programs instead of a page.
std::string checked(const std::string& name, const std::string& value) {
    if (value.empty() || is_web_address(value)) return value;
    log_warning(texts::kLogBadAddressSetting + name + texts::kLogBadAddressReason);
    return "";
}

// The environment (MORVANE_<NAME>) wins over the settings store's value of the same name.
std::string address_setting(const std::string& name) {
    const std::string env_name = "MORVANE_" + name;
    if (const char* env = std::getenv(env_name.c_str()); env && *env) {
        if (std::string value = checked(name, env); !value.empty()) return value;
    }
    py::object stored = py::getattr(mod("settings_store"), name.c_str(), py::none());
    if (!stored.is_none()) return checked(name, py::str(stored));
    return "";
}

std::string site_root(std::string home) {
    while (!home.empty() && home.back() == '/') home.pop_back();
    return home;
}

}  // namespace

void register_settings(py::object cls) {
    std::string home = address_setting("HOME_PAGE_URL");
    if (home.empty()) home = kDefaultHomePage;
    std::string support = address_setting("SUPPORT_PAGE_URL");
    if (support.empty()) support = site_root(home) + kSupportPath;
    std::string manual = address_setting("USER_MANUAL_URL");
    if (manual.empty()) manual = site_root(home) + kManualPath;
    cls.attr("HOME_PAGE_URL") = home;
    cls.attr("SUPPORT_PAGE_URL") = support;
    cls.attr("USER_MANUAL_URL") = manual;
}

}  // namespace wm::help
