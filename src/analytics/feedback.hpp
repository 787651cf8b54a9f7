// A user's feedback report as the feedback page sends it, its checks, the decoding of
// its images, and the service's reply to an upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"

namespace postwren::beaconry {

struct FeedbackImage {
  std::string name;          // as the user chose it; may carry a path
  std::string content_type;  // as declared
  std::string data;          // standard Base64 with padding
};

struct FeedbackPayload {
  std::string type;
  std::string content;
  std::optional<std::string> contact;
  std::optional<std::uint8_t> rating;
  std::optional<base::json::Value> context;
  std::optional<std::vector<FeedbackImage>> images;
};

// An image ready for upload: its bytes, the type they show, and a bare file name.
struct DecodedImage {
  std::string bytes;
  std::string mime_type;
  std::string file_name;
};

struct FeedbackResponse {
  std::int64_t id = 0;
  std::string status;
};

inline constexpr std::size_t kMaxFeedbackContentChars = 5000;
inline constexpr std::size_t kMaxFeedbackImages = 5;
inline constexpr std::size_t kMaxFeedbackImageBytes = 5 * 1024 * 1024;

// The first failing check, in order: type, content length in code points, rating,
// image count, each image's declared type.
std::expected<void, std::string> validate_payload(const FeedbackPayload& payload);

// Decodes the Base64, caps the size, finds the type from the bytes (else the
// declaration, else the name's extension) and takes the name's last path component.
std::expected<DecodedImage, std::string> decode_feedback_image(const FeedbackImage& image);

// The reply as a JSON object {"id", "status"}.
base::json::Value to_value(const FeedbackResponse& response);

}  // namespace postwren::beaconry

namespace postwren::base::json {

template <>
struct Reader<beaconry::FeedbackImage> {
  static Result<beaconry::FeedbackImage> read(const Node& node);
};
template <>
struct Reader<beaconry::FeedbackPayload> {
  static Result<beaconry::FeedbackPayload> read(const Node& node);
};
template <>
struct Reader<beaconry::FeedbackResponse> {
  static Result<beaconry::FeedbackResponse> read(const Node& node);
};

}  // namespace postwren::base::json
