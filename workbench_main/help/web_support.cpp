// Web pages, the support and suggestion mails, the online user manual and the watermark set-up.
#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

using namespace pybind11::literals;

// The commands open only the product's configured addresses, read from the class settings.
void open_setting_page(const py::object& self, const char* setting) {
    mod("webbrowser").attr("open")(self.attr(setting));
}

void online_documentation(py::object self, py::object) { open_setting_page(self, "HOME_PAGE_URL"); }

void online_technical_supports(py::object self) { open_setting_page(self, "SUPPORT_PAGE_URL"); }

std::string system_text() {
    py::object platform = mod("platform");
    return py::str(platform.attr("system")()).cast<std::string>() + " " +
           py::str(platform.attr("release")()).cast<std::string>();
}

// Subject and body are percent-encoded (blank %20, never "+"), so no text of the version or the
// system can add fields to the link or end it early.
std::string encoded_query(const std::string& subject, const std::string& body) {
    py::list pairs;
    pairs.append(py::make_tuple("subject", subject));
    pairs.append(py::make_tuple("body", body));
    return py::str(mod("urlencode")(pairs, "quote_via"_a = mod("quote")));
}

void open_support_email(py::object self, py::object kind_value) {
    const std::string kind = py::str(kind_value);
    const std::string version = py::str(mod("APP_VERSION"));
    const SupportMail mail = compose_support_mail(kind, version, system_text());
    const std::string address = py::str(self.attr("SUPPORT_EMAIL"));
    mod("SupportEmailDialog")(
        "parent"_a = self.attr("main"), "title"_a = mail.title, "email"_a = self.attr("SUPPORT_EMAIL"),
        "subject"_a = mail.subject, "body"_a = mail.body,
        "mailto_url"_a = mail_link(address, encoded_query(mail.subject, mail.body)),
        "website_url"_a = self.attr("SUPPORT_PAGE_URL"), "attach_note"_a = mail.attach_note);
}

void report_a_bug(py::object self) { self.attr("_open_support_email")(texts::kBugKind); }

void suggest_an_improvement(py::object self) { self.attr("_open_support_email")("suggestion"); }

void open_user_manual(py::object self, py::object) {
    py::object address = self.attr("USER_MANUAL_URL");
    std::string failure;
    try {
        // A false answer means no browser could be started: that is a failure, not an opening.
        if (py::bool_(mod("webbrowser").attr("open")(address)))
            log_info(texts::kLogManualOpened + py::str(address).cast<std::string>());
        else
            failure = texts::kNoBrowser;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        failure = error_text(err);
    }
    if (failure.empty()) return;
    log_error(texts::kLogManualFailed + failure);
    notice(self, texts::kConnectionErrorTitle, texts::kConnectionErrorText);
}

void open_watermark_setup(py::object self) {
    try {
        py::object store = mod("settings_store");
        py::object options = store.attr("load_options")();
        store.attr("open_watermark_popup")(self.attr("main"), options);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        const std::string message = error_text(err);
        log_error(texts::kLogWatermarkFailed + message);
        notice(self, texts::kWatermarkTitle, texts::kWatermarkFailedPrefix + message);
    }
}

}  // namespace

void register_web_support(py::object cls) {
    def(cls, "online_documentation", &online_documentation, py::arg("event") = py::none());
    def(cls, "online_technical_supports", &online_technical_supports);
    def(cls, "report_a_bug", &report_a_bug);
    def(cls, "suggest_an_improvement", &suggest_an_improvement);
    def(cls, "_open_support_email", &open_support_email, py::arg("kind"));
    def(cls, "open_user_manual", &open_user_manual, py::arg("event") = py::none());
    def(cls, "open_watermark_setup", &open_watermark_setup);
}

}  // namespace wm::help
