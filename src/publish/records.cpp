/*
 * Writes a platform list entry as a JSON value through one field table, which is built on the
 * first call and shared by later ones. The table pairs each key with its member, so a new
 * PlatformMeta field reaches the JSON only once it is named there.
 */
#include "publish/records.hpp"

#include "base/json/form.hpp"

namespace postwren::publish {

Value to_value(const PlatformMeta& platform) {
  using P = PlatformMeta;
  static const base::json::Form<P> form = std::move(base::json::Form<P>("PlatformMeta")
                                                        .required("id", &P::id)
                                                        .required("name", &P::name)
                                                        .required("icon", &P::icon)
                                                        .required("homepage", &P::homepage)
                                                        .required("capabilities", &P::capabilities)
                                                        .optional("source", &P::source)
                                                        .omit_when_absent(&P::source));
  return form.write(platform);
}

}  // namespace postwren::publish
