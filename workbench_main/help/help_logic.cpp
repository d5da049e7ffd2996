/*
 * Works out the texts, address checks and sizes used by the help windows and the status strip,
 * with no Python objects and no state that changes between calls. Callers pass in versions, counts
 * or measured widths and get plain strings and integers back. The fixed wording comes from
 * texts.h. The button width passes through effective_scaling and then round_half_even, while the
 * other sizes are computed on their own.
 */
#include "help/help_logic.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "help/texts.h"
#include "text_rules.h"

namespace wm::help {

SupportMail compose_support_mail(const std::string& kind, const std::string& version,
                                 const std::string& system) {
    // The match is case-sensitive, so "Bug" falls through to the suggestion texts.
    if (kind == texts::kBugKind) {
        return {texts::kBugTitle, texts::kBugSubjectPrefix + version,
                texts::kBugBodyHead + version + texts::kBodySystem + system + texts::kBugBodyTail,
                texts::kBugAttachNote};
    }
    return {texts::kSuggestionTitle, texts::kSuggestionSubjectPrefix + version,
            texts::kSuggestionBodyHead + version + texts::kBodySystem + system +
                texts::kSuggestionBodyTail,
            texts::kSuggestionAttachNote};
}

std::string mail_link(const std::string& address, const std::string& encoded_query) {
    return "mailto:" + address + "?" + encoded_query;
}

bool is_web_address(const std::string& address) {
    const std::string lower = ascii_lower(address);
    for (const std::string scheme : {"https://", "http://"}) {
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        if (lower.rfind(scheme, 0) != 0) continue;
        const std::string rest = address.substr(scheme.size());
        if (rest.empty() || rest[0] == '/') return false;
        // One space, tab or line break anywhere refuses the address. The unsigned char parameter
        // keeps iscntrl and isspace defined for bytes above 127.
        return std::none_of(address.begin(), address.end(), [](unsigned char c) {
            return std::iscntrl(c) || std::isspace(c);
        });
    }
    return false;
}

std::string checking_dots(long long steps_taken) {
    // Adding 4 before the second modulo keeps the count within 0 to 3 for negative input too: 5
    // gives 1 dot, -1 gives 3.
    return std::string(static_cast<size_t>(((steps_taken % 4) + 4) % 4), '.');
}

std::string ready_text(const std::string& version) {
    return texts::kReadyPrefix + version + texts::kReadySuffix;
}

std::string update_available_text(const std::string& version) {
    return texts::kUpdateAvailablePrefix + version + texts::kUpdateAvailableSuffix;
}

int about_logo_side(int image_side) {
    // Same arithmetic as the Python it mirrors: integer halving, then a float product cut.
    const double scaled = static_cast<double>(image_side / 2) * 1.2;
    // A side of 65 halves to 32, scales to 38.4 and is cut to 38; a side of 0 or 1 gives 0 and is
    // raised to 1.
    return std::max(1, static_cast<int>(scaled));
}

double effective_scaling(double scaling) {
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(scaling > 0.0)) return 1.0;
    return scaling;
}

long long round_half_even(double value) {
    const double floor_v = std::floor(value);
    const double diff = value - floor_v;
    long long base = static_cast<long long>(floor_v);
    if (diff > 0.5) return base + 1;
    if (diff < 0.5) return base;
    // Exactly halfway: 2.5 has base 2 and stays 2, 3.5 has base 3 and becomes 4, and -2.5 has
    // floor -3 and becomes -2.
    return (base % 2 == 0) ? base : base + 1;
}

int about_button_width(double text_width, double scaling) {
    // A text 100 wide at scaling 1.25 gives 80 + 28 = 108.
    const long long width = round_half_even(text_width / effective_scaling(scaling) + 28.0);
    return static_cast<int>(std::max<long long>(1, width));
}

int about_preferred_width(int content_width) { return std::max(1, content_width) + 56; }

const std::array<KitDocument, 4>& kit_documents() {
    static const std::array<KitDocument, 4> documents{{
        {"1. Declaration of Conformity", "1_Declaration_of_Conformity.pdf",
         "create_doc_conformity_pdf"},
        {"2. Part 11 Whitepaper", "2_Part11_Data_Integrity_Whitepaper.pdf",
         "create_part11_whitepaper_pdf"},
        {"3. IQ Protocol", "3_Installation_Qualification_Protocol.pdf", "create_iq_protocol_pdf"},
        {"4. OQ Protocol", "4_Operational_Qualification_Protocol.pdf", "create_oq_protocol_pdf"},
    }};
    return documents;
}

std::string kit_failure_text(const std::vector<std::string>& titles) {
    // The line break goes in before every title but the first, so the text has no trailing one; an
    // empty list returns the heading alone.
    std::string text = texts::kKitNotCreated;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (i) text += "\n";
        text += "- " + titles[i];
    }
    return text;
}

}  // namespace wm::help
