/*
 * Checks a feedback report, turns its images into uploadable bytes, and maps the report and the
 * service's reply to and from JSON. The work is split in two: validate_payload looks only at what
 * is cheap to check, and decode_feedback_image later does the decoding, measures the real size and
 * settles the type. An image that passed the first step can therefore still fail in the second.
 * The JSON records and the form are built once, on first use, and shared by later calls.
 */
#include "analytics/feedback.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/json/form.hpp"

namespace postwren::beaconry {

namespace json = base::json;

namespace {

// Values are compared exactly, so "image/PNG" is not accepted. The error messages list them in
// this order.
constexpr std::array<std::string_view, 4> kFeedbackTypes = {"bug", "suggestion", "complaint", "other"};
constexpr std::array<std::string_view, 4> kImageTypes = {"image/jpeg", "image/png", "image/webp", "image/gif"};
// The longest Base64 text whose bytes can stay within the image size limit.
constexpr std::size_t kMaxImageBase64 = (kMaxFeedbackImageBytes + 2) / 3 * 4;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& list) {
  std::string out;
  for (auto item : list) out += (out.empty() ? "" : ", ") + std::string(item);
  return out;
}

// Counts the bytes that do not continue a UTF-8 sequence, those not of the form 10xxxxxx: "é" is
// the two bytes C3 A9 and counts as one.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string exceeds_size(const FeedbackImage& image) {
  return fmt::format("Image '{}' exceeds the maximum size of {} MB", image.name,
                     kMaxFeedbackImageBytes / (1024 * 1024));
}

// The type that the bytes themselves show, by their signature.
std::optional<std::string_view> sniffed_type(std::string_view b) {
  if (b.starts_with("\xFF\xD8")) return "image/jpeg";
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // RIFF is a container shared with other formats such as WAV, so the tag at offset 8, after the
  // four size bytes, decides. The length check comes first because substr throws when its start
  // lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

// The last component of a "/"-separated name, empty and "." components skipped;
// nothing when none is left or the last one is "..".
std::optional<std::string_view> last_component(std::string_view name) {
  // "a/b/./" gives "b", and "photos/../cat.png" gives "cat.png", since ".." matters only in last
  // place. An empty name leaves this unset.
  std::optional<std::string_view> last;
  while (true) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  if (last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> type_from_extension(std::optional<std::string_view> component) {
  if (!component) return std::nullopt;
  const auto dot = component->rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".png" gives no type, while
  // "cat.old.PNG" gives image/png.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = base::ascii::to_lower(component->substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return std::nullopt;
}

const json::Record<FeedbackImage>& image_record() {
  static const auto record = json::Record<FeedbackImage>("FeedbackImage")
                                 .required("name", &FeedbackImage::name)
                                 .required("contentType", &FeedbackImage::content_type)
                                 .required("data", &FeedbackImage::data);
  return record;
}

const json::Record<FeedbackPayload>& payload_record() {
  static const auto record = json::Record<FeedbackPayload>("FeedbackPayload")
                                 .required("type", &FeedbackPayload::type)
                                 .required("content", &FeedbackPayload::content)
                                 .optional("contact", &FeedbackPayload::contact)
                                 .optional("rating", &FeedbackPayload::rating)
                                 .optional("context", &FeedbackPayload::context)
                                 .optional("images", &FeedbackPayload::images);
  return record;
}

// Read from the service's reply and written back to the page.
const json::Form<FeedbackResponse>& response_form() {
  static const auto form = json::Form<FeedbackResponse>("FeedbackResponse")
                               .required("id", &FeedbackResponse::id)
                               .required("status", &FeedbackResponse::status);
  return form;
}

}  // namespace

std::expected<void, std::string> validate_payload(const FeedbackPayload& payload) {
  if (!is_one_of(kFeedbackTypes, payload.type)) {
    return std::unexpected(
        fmt::format("Invalid feedback type '{}'. Allowed values: {}", payload.type, joined(kFeedbackTypes)));
  }
  const std::size_t length = code_points(payload.content);
  // The limit is in code points, so 5000 times "é" passes although it takes 10000 bytes. Blanks
  // count as content.
  if (length < 1 || length > kMaxFeedbackContentChars) {
    return std::unexpected(fmt::format("Content must be between 1 and {} characters", kMaxFeedbackContentChars));
  }
  if (payload.rating && (*payload.rating < 1 || *payload.rating > 5)) {
    return std::unexpected(std::string("Rating must be between 1 and 5"));
  }
  // Images are optional; an empty list passes the checks below as well.
  if (!payload.images) return {};
  if (payload.images->size() > kMaxFeedbackImages) {
    return std::unexpected(fmt::format("Maximum {} images allowed", kMaxFeedbackImages));
  }
  // Only the declared type is checked here; the data is not looked at until decode_feedback_image.
  for (const auto& image : *payload.images) {
    if (!is_one_of(kImageTypes, image.content_type)) {
      return std::unexpected(fmt::format("Image '{}' has unsupported type '{}'. Allowed: {}", image.name,
                                         image.content_type, joined(kImageTypes)));
    }
  }
  return {};
}

std::expected<DecodedImage, std::string> decode_feedback_image(const FeedbackImage& image) {
  // A text this long cannot decode to an image within the limit; it is not decoded.
  if (image.data.size() > kMaxImageBase64) return std::unexpected(exceeds_size(image));
  auto bytes = base::base64::decode(image.data);
  if (!bytes) return std::unexpected(fmt::format("Failed to decode image '{}': {}", image.name, bytes.error()));
  // The length check above is not exact. The limit is 5242880 bytes and the longest text allowed
  // has 6990508 characters, which without padding decode to 5242881 bytes, one too many.
  if (bytes->size() > kMaxFeedbackImageBytes) return std::unexpected(exceeds_size(image));

  const auto component = last_component(image.name);
  // The bytes outrank the declaration: PNG data declared as image/jpeg is uploaded as image/png.
  // After validate_payload the declared type is in the list, so the name's extension decides only
  // for images that skipped that check.
  std::optional<std::string_view> type = sniffed_type(*bytes);
  if (!type && is_one_of(kImageTypes, image.content_type)) type = image.content_type;
  if (!type) type = type_from_extension(component);
  if (!type) {
    return std::unexpected(
        fmt::format("Could not determine image type for '{}'. Use jpeg, png, webp, or gif.", image.name));
  }
  // The type and the name may still be views into the image, so they are copied for a result that
  // can outlive it. A name without a usable component, such as "" or "a/..", becomes "image".
  return DecodedImage{std::move(*bytes), std::string(*type), std::string(component.value_or("image"))};
}

json::Value to_value(const FeedbackResponse& response) { return response_form().write(response); }

}  // namespace postwren::beaconry

namespace postwren::base::json {

Result<beaconry::FeedbackImage> Reader<beaconry::FeedbackImage>::read(const Node& node) {
  return beaconry::image_record().read(node);
}
Result<beaconry::FeedbackPayload> Reader<beaconry::FeedbackPayload>::read(const Node& node) {
  return beaconry::payload_record().read(node);
}
// Uses the same form as to_value, so the field names read from the service and those written for
// the page cannot drift apart.
Result<beaconry::FeedbackResponse> Reader<beaconry::FeedbackResponse>::read(const Node& node) {
  return beaconry::response_form().read(node);
}

}  // namespace postwren::base::json
