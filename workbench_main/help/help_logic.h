// The arithmetic and text rules of help, support and updates, free of Python.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace wm::help {

// The texts of a support mail; "bug" (exact) selects the bug report, any other kind a suggestion.
struct SupportMail {
    std::string title;
    std::string subject;
    std::string body;
    std::string attach_note;
};
SupportMail compose_support_mail(const std::string& kind, const std::string& version,
                                 const std::string& system);

// The "mailto:" link: the address as given, then the already encoded query.
std::string mail_link(const std::string& address, const std::string& encoded_query);

// True for an absolute http or https address with a host; the only kind a web command opens.
bool is_web_address(const std::string& address);

// Status strip texts.
std::string checking_dots(long long steps_taken);
std::string ready_text(const std::string& version);
std::string update_available_text(const std::string& version);

// About box: one side of the shown logo, from the same side of the image file.
int about_logo_side(int image_side);
// A widget scaling that is missing, zero or negative counts as 1.
double effective_scaling(double scaling);
// The common width of both buttons from the measured width of the longer text.
int about_button_width(double text_width, double scaling);
// The About window's preferred width from its content frame's requested width.
int about_preferred_width(int content_width);
// Round to the nearest integer, a value exactly halfway going to the even one.
long long round_half_even(double value);

// The four validation documents, in the order the batch writes, opens and lists them.
struct KitDocument {
    const char* title;
    const char* file_name;
    const char* writer;  // the writer function, bound on the module at load
};
const std::array<KitDocument, 4>& kit_documents();
std::string kit_failure_text(const std::vector<std::string>& titles);

}  // namespace wm::help
