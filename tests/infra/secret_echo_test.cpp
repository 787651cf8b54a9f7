#include "infra/secret_echo.hpp"

#include <gtest/gtest.h>

namespace postwren::infra::secret_echo {
namespace {

struct Case {
  std::string text;
  std::string secret;
  std::string hidden;
};

TEST(SecretEcho, HidesEveryFormACharacterCanComeBackIn) {
  const Case cases[] = {
      {"user pw, again pw.", "pw", "user ***, again ***."},
      {"pwpw", "pw", "******"},
      // The stars that replace one copy are not searched again.
      {"a*b", "*", "a***b"},
      // A reply labelled Latin-1 that quotes the UTF-8 request.
      {"<string>p\xC3\x83\xC2\xA4ssw\xC3\x83\xC2\xB6rd</string>", "pässwörd", "<string>***</string>"},
      // Character references, for some characters or for all, decimal or hexadecimal.
      {"[p&#228;ssw&#246;rd]", "pässwörd", "[***]"},
      {"&#112;&#228;&#115;&#115;&#119;&#246;&#114;&#100;", "pässwörd", "***"},
      {"p&#xe4;ssw&#XF6;rd p&#xE4;ssw&#Xf6;rd", "pässwörd", "*** ***"},
      // Percent-encoded, in either case of hexadecimal digits, also the Latin-1 reading.
      {"pw=p%C3%A4ssw%c3%b6rd&x=1", "pässwörd", "pw=***&x=1"},
      {"%70%C3%A4%73%73%77%C3%B6%72%64", "pässwörd", "***"},
      {"p%C3%83%C2%A4ssw%C3%83%C2%B6rd", "pässwörd", "***"},
      // As XML-escaped when sent, that form percent-encoded, a blank as "+".
      {"<string>a&amp;b c%d</string>", "a&b c%d", "<string>***</string>"},
      {"?q=a%26amp%3Bb+c%25d", "a&b c%d", "?q=***"},
      {"a&#38;b c&#x25;d and a&b c%d", "a&b c%d", "*** and ***"},
      // A "%" of the secret as itself or encoded.
      {"%41 %2541", "%41", "*** ***"},
      // The longest copy is hidden, the entity whole.
      {"a&amp;", "a&", "***"},
      // What is no whole copy stays.
      {"pässwör, p&#228 ssword, p%C3ssw, p%ZZ", "pässwörd", "pässwör, p&#228 ssword, p%C3ssw, p%ZZ"},
      {"nothing to hide", "", "nothing to hide"},
  };
  for (const auto& c : cases) EXPECT_EQ(hide(c.text, c.secret), c.hidden) << c.text;
}

TEST(SecretEcho, HidesBase64AloneAndInsideLongerEncodedTexts) {
  const Case cases[] = {
      {"auth cMOkc3N3w7ZyZA== ok", "pässwörd", "auth *** ok"},
      // "s3cret!" encoded with nothing, "x" or "xy" before the secret: only the
      // characters that hold bits of its neighbours stay.
      {"czNjcmV0IQ==", "s3cret", "***IQ=="},
      {"eHMzY3JldCE=", "s3cret", "eH***CE="},
      {"eHlzM2NyZXQh", "s3cret", "eHl***Qh"},
      // Of its XML-escaped form as sent: "a&amp;b" is "YSZhbXA7Yg==".
      {"YSZhbXA7Yg==", "a&b", "***"},
      // The pieces of a short secret are too short to tell.
      {"eGFiYw== YWJj", "abc", "eGFiYw== ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(hide(c.text, c.secret), c.hidden) << c.text;
}

}  // namespace
}  // namespace postwren::infra::secret_echo
