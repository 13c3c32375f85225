#include "app/Startup.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/StrUtils.h"
#include "core/WideFormat.h"
#include "platform/qvnls/Qvnls.h"

TEST(Startup, RefusesAnOldNationalLanguageLayer) {
  EXPECT_EQ(CheckQvnlsVersion(21016),
            "Unsupported version of QVNLS.DLL.\r\nVersion 021017 or higher is needed.");
  EXPECT_EQ(CheckQvnlsVersion(0), CheckQvnlsVersion(21016));
}

TEST(Startup, AcceptsOurOwnLayer) {
  EXPECT_FALSE(CheckQvnlsVersion(21017));
  EXPECT_FALSE(CheckQvnlsVersion(qvnls::GetVersion()));
}

TEST(Startup, CodePagesFollowTheCharacterTypeLocale) {
  const struct {
    const char *All, *CType, *Lang;
    const char* Locale;
    int32_t Ansi, Oem;
  } Rows[] = {
      {nullptr, "ru_RU.UTF-8", nullptr, "ru_RU", 1251, 866},
      {nullptr, "ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU", 1251, 866},  // LC_CTYPE before LANG
      {"pl_PL.UTF-8", "ru_RU.UTF-8", nullptr, "pl_PL", 1250, 852},  // LC_ALL before both
      {"", "", "el_GR.UTF-8", "el_GR", 1253, 737},                  // empty variables do not count
      {nullptr, nullptr, "sr_RS@latin", "sr_Latn_RS", 1250, 852},
      {nullptr, nullptr, "de_DE@euro", "de_DE", 1252, 850},
      {nullptr, "C.UTF-8", "ru_RU.UTF-8", "", 1252, 850},  // the C locale: the Western pair
      {nullptr, nullptr, nullptr, "", 1252, 850},
  };
  const std::string Saved = uloc_getDefault();
  for (const auto& Row : Rows) {
    auto Env = [&Row](const char* Var) {
      const std::string Name = Var;
      return Name == "LC_ALL"     ? Row.All
             : Name == "LC_CTYPE" ? Row.CType
             : Name == "LANG"     ? Row.Lang
                                  : nullptr;
    };
    const std::string Locale = CharacterTypeLocale(Env);
    EXPECT_EQ(Locale, Row.Locale);
    UErrorCode Error = U_ZERO_ERROR;
    uloc_setDefault(Locale.empty() ? "en_US_POSIX" : Locale.c_str(), &Error);
    qvnls::ResetSystemCodePages();
    EXPECT_EQ(qvnls::GetWindowsCodePage(qvnls::kLocaleSystemDefault), Row.Ansi) << Row.Locale;
    EXPECT_EQ(qvnls::GetOEMCodePage(qvnls::kLocaleSystemDefault), Row.Oem) << Row.Locale;
  }
  UErrorCode Error = U_ZERO_ERROR;
  uloc_setDefault(Saved.c_str(), &Error);
  qvnls::ResetSystemCodePages();
}

// Sizes are grouped with the separator of the user's locale: the C library's conventions of the locale the
// environment names for numbers, read in UTF-8 whatever codeset the name gives.
TEST(Startup, NumberConventionsFollowTheLocale) {
  for (const char* Needed : {"de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "de_CH.UTF-8"}) {
    locale_t Probe = newlocale(LC_NUMERIC_MASK, Needed, static_cast<locale_t>(0));
    if (Probe == static_cast<locale_t>(0))
      GTEST_SKIP() << Needed << " is not installed (Debian: locales-all)";
    freelocale(Probe);
  }
  const struct {
    const char* Name;
    char16_t Thousands, Decimal;
    const char* Grouped;
  } Rows[] = {
      {"de_DE.UTF-8", u'.', u',', "1.234.567"},
      {"de_DE", u'.', u',', "1.234.567"},          // no codeset: read in UTF-8 all the same
      {"ru_RU.KOI8-R", u'\u202F', u',', nullptr},  // a no-break space, not the codeset's byte
      {"ru_RU.UTF-8", u'\u202F', u',', "1\u202F234\u202F567"},
      {"de_CH.UTF-8", u'\u2019', u'.', "1\u2019234\u2019567"},
      {"en_US.UTF-8", u',', u'.', "1,234,567"},
      {"C", u',', u'.', "1,234,567"},
      {"C.UTF-8", u',', u'.', nullptr},
      {"POSIX", u',', u'.', nullptr},
      {"xx_YY.UTF-8", u',', u'.', nullptr},  // not installed: the defaults
      {"", u',', u'.', nullptr},             // the environment below names nothing
  };
  const char* Vars[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::map<std::string, std::string> Saved;
  for (const char* Var : Vars)
    if (const char* Value = std::getenv(Var)) Saved[Var] = Value;
  for (const char* Var : Vars) unsetenv(Var);
  for (const auto& Row : Rows) {
    const TFormatSettings S = LocaleFormatSettings(Row.Name);
    EXPECT_EQ(S.ThousandSeparator, Row.Thousands) << Row.Name;
    EXPECT_EQ(S.DecimalSeparator, Row.Decimal) << Row.Name;
    if (Row.Grouped == nullptr) continue;
    SetFormatSettings(S);
    EXPECT_EQ(IntToStrGrouped(1234567), Row.Grouped) << Row.Name;
    EXPECT_EQ(IntToStrGrouped(999), "999") << Row.Name;
  }
  // The environment: LC_ALL before LC_NUMERIC before LANG; an empty variable does not count.
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(LocaleFormatSettings("").ThousandSeparator, u',');
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  EXPECT_EQ(LocaleFormatSettings("").ThousandSeparator, u'.');
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(LocaleFormatSettings("").ThousandSeparator, u'\u202F');
  setenv("LC_ALL", "", 1);
  UseLocaleFormatSettings();
  EXPECT_EQ(IntToStrGrouped(1234567), "1.234.567");
  for (const char* Var : Vars) unsetenv(Var);
  for (const auto& [Var, Value] : Saved) setenv(Var.c_str(), Value.c_str(), 1);
  SetFormatSettings(TFormatSettings());
}
