/*
 * Gives a platform entry its JSON value for this namespace by way of a static infra::config field
 * table. The first call builds the table and later calls share it. An absent source leaves its key
 * out, while the other five keys are written for each entry.
 */
#include "sync/records.hpp"

#include "infra/config/form.hpp"

namespace postwren::sync {

Value to_json(const PlatformMeta& platform) {
  using P = PlatformMeta;
  static const infra::config::Form<P> form = std::move(infra::config::Form<P>("PlatformMeta")
                                                           .required("id", &P::id)
                                                           .required("name", &P::name)
                                                           .required("icon", &P::icon)
                                                           .required("homepage", &P::homepage)
                                                           .required("capabilities", &P::capabilities)
                                                           .optional("source", &P::source)
                                                           .omit_when_absent(&P::source));
  return form.write(platform);
}

}  // namespace postwren::sync
