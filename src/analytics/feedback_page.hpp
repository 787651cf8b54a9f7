// The feedback page's template: markup, style sheet and script in one text, with the
// placeholders {{title}} and {{config}}. Generated at build time from
// feedback_page.html.
#pragma once

#include <string_view>

namespace postwren::beaconry {

extern const std::string_view kFeedbackPageTemplate;

}  // namespace postwren::beaconry
