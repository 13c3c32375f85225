#include "app/SysInfo.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "archive/ace/arlUnAce2.h"
#include "archive/cab/arlUnCab.h"
#include "archive/rar/UnRarDyn.h"
#include "platform/qvnls/Qvnls.h"
#include "tests/app/AppFixtures.h"

namespace {

TSysInfoSources Sample() {
  TSysInfoSources S;
  S.SystemName = "Linux 6.1";
  S.CurrentDateTime = "2026-05-10 12:00:00";
  S.BuildNumber = "7";
  S.CommandLine = "Scryline -log";
  S.CpuName = "Test CPU";
  S.CpuMHz = "2400";
  S.TotalPhysical = uint64_t{16} << 30;
  S.AvailPhysical = (uint64_t{1} << 30) + 1024;
  S.TotalVirtual = 1048576;
  S.AvailVirtual = 1023;
  S.ScreenDepth = 24;
  S.TempDir = "/tmp";
  S.Locale = {{"Country", "DE", "Deutschland", "DE", "Deutschland"}, {"Language", "de", "", "en", ""}};
  S.SystemFolder = "/usr/lib/";
  S.SystemLibraries = {{"/usr/lib/libz.so.1", "1.2.13", "2023-01-01 00:00:00", true}};
  S.OwnLibraries = {{"/opt/s/libicuuc.so.72", "72.1", "2023-01-02 00:00:00", true}};
  return S;
}

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

bool HasPrefix(const std::vector<std::string>& Lines, const std::string& Prefix) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
}

}  // namespace

TEST(SysInfo, MemorySizes) {
  EXPECT_EQ(MemorySizeText(uint64_t{16} << 30), "16384 Mbytes");
  EXPECT_EQ(MemorySizeText((uint64_t{1} << 30) + 1024), "1048577 Kbytes");
  EXPECT_EQ(MemorySizeText(0), "0 Mbytes");
}

TEST(SysInfo, ReportLines) {
  TSysInfoSources S = Sample();
  std::vector<std::string> L = BuildSystemReport(S);
  EXPECT_EQ(L[0], "Linux 6.1");
  EXPECT_EQ(L[1], "Current date and time: 2026-05-10 12:00:00");
  EXPECT_TRUE(Has(L, "Scryline v.1.0 build 7"));
  EXPECT_TRUE(Has(L, "Command line: 'Scryline -log'"));
  EXPECT_TRUE(Has(L, "Central Processor: Test CPU running at 2400 MHz"));
  EXPECT_TRUE(Has(L, "Total physical memory: 16384 Mbytes"));
  EXPECT_TRUE(Has(L, "Physical memory available: 1048577 Kbytes"));
  EXPECT_TRUE(Has(L, "Bits per pixel on the screen: 24"));
  EXPECT_TRUE(Has(L, "Path designated for temporary files: \"/tmp\""));
  // Equal system and user values give one line; different ones a line each.
  EXPECT_TRUE(Has(L, "Country: DE (Deutschland)"));
  EXPECT_TRUE(Has(L, "System default language: de"));
  EXPECT_TRUE(Has(L, "User default language: en"));
  EXPECT_FALSE(HasPrefix(L, "Language:"));
  // A library in the system folder is named by its file name, others by their path.
  EXPECT_TRUE(Has(L, "'libz.so.1' ver: 1.2.13 2023-01-01 00:00:00"));
  EXPECT_TRUE(Has(L, "'/opt/s/libicuuc.so.72' ver: 72.1 2023-01-02 00:00:00"));
  // No converters, no archive library, no browser: no blocks for them.
  EXPECT_FALSE(Has(L, "Converters:"));
  EXPECT_FALSE(Has(L, "Libraries for supporting archives:"));
  EXPECT_FALSE(Has(L, "Default Web browser:"));

  S.CpuMHz.clear();
  S.Converters = {{true, "impxls.so", "Excel 1.0"}, {false, "imphtm.so", "HTML"}};
  S.ArchiveLibraries = {{"/usr/lib/libarchive.so.13", "", "2023-01-03 00:00:00", true}};
  L = BuildSystemReport(S);
  EXPECT_TRUE(Has(L, "Central Processor: Test CPU"));
  EXPECT_TRUE(Has(L, "[disabled] 'impxls.so' (Excel 1.0)"));
  EXPECT_TRUE(Has(L, "[enabled] 'imphtm.so' (HTML)"));
  EXPECT_TRUE(Has(L, "Libraries for supporting archives:"));
  EXPECT_TRUE(Has(L, "'libarchive.so.13' 2023-01-03 00:00:00"));
  S.CpuName.clear();
  EXPECT_TRUE(Has(BuildSystemReport(S), "Central Processor: Unknown CPU "));
}

TEST(SysInfo, CollectedFactsOfThisSystem) {
  const TSysInfoSources S = CollectSysInfoSources(nullptr, 32);
  EXPECT_FALSE(S.SystemName.empty());
  EXPECT_GT(S.TotalPhysical, 0u);
  EXPECT_TRUE(S.Program.Readable);
  EXPECT_EQ(S.ScreenDepth, 32);
  EXPECT_FALSE(BuildSystemReport(S).empty());
}

// The date line and the module lines were ISO ("2024-01-02 17:30:00") whatever the locale: they are written
// as the log and the results list write dates, in the locale's short form.
TEST(SysInfo, DatesAreWrittenAsTheLogAndTheListWriteThem) {
  const char* SavedTz = std::getenv("TZ");
  const std::string KeepTz = SavedTz ? SavedTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const icu::Locale Saved = icu::Locale::getDefault();
  UErrorCode Status = U_ZERO_ERROR;
  const time_t Moment = 1704216600;  // 2024-01-02 17:30:00 UTC
  const struct {
    const char* Locale;
    const char* Text;
  } Rows[] = {{"de_DE", "02.01.24 17:30"}, {"ru_RU", "02.01.2024 17:30"}, {"en_US", "1/2/24 17:30"}};
  for (const auto& Row : Rows) {
    icu::Locale::setDefault(icu::Locale(Row.Locale), Status);
    EXPECT_EQ(ReportDateTime(Moment), Row.Text) << Row.Locale;
  }
  // What the report collects: the current moment and the program file's time, in that form.
  icu::Locale::setDefault(icu::Locale("de_DE"), Status);
  const TSysInfoSources S =
      CollectSysInfoSources(nullptr, 32, [] { return std::vector<TArchiveLibraryFile>(); });
  for (const std::string& Text : {S.CurrentDateTime, S.Program.DateTime}) {
    EXPECT_NE(Text.find('.'), std::string::npos) << Text;
    EXPECT_EQ(Text.find('-'), std::string::npos) << Text;
  }
  icu::Locale::setDefault(Saved, Status);
  if (SavedTz)
    setenv("TZ", KeepTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The report named the locale's character set ("UTF-8") where the search reads 8-bit text in the ANSI and
// OEM code pages, left the country empty, and listed no archive library even when one was loaded.
TEST(SysInfo, CodePagesCountryAndArchiveLibrariesAreThoseInUse) {
  const std::optional<std::string> SavedLcAll =
      std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL")) : std::nullopt;
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ASSERT_TRUE(qvnls::SetSystemCodePages(1251, 866));
  // A loaded library named as an archive library is listed by its path (any loadable file will do).
  TTempFolder Folder;
  const std::filesystem::path Cabinet = std::filesystem::path(Folder.Path) / "cabinet.so";
  std::filesystem::copy_file(std::string(SCRYLINE_TEST_PLUGINS) + "/impraw.so", Cabinet);
  void* Handle = dlopen(Cabinet.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(Handle, nullptr) << dlerror();

  const TSysInfoSources S = CollectSysInfoSources(nullptr, 24);
  const std::vector<std::string> Report = BuildSystemReport(S);
  qvnls::ResetSystemCodePages();
  if (SavedLcAll)
    setenv("LC_ALL", SavedLcAll->c_str(), 1);
  else
    unsetenv("LC_ALL");
  dlclose(Handle);

  auto Line = [&Report](const std::string& Start) {
    for (const std::string& L : Report)
      if (L.rfind(Start, 0) == 0) return L;
    return std::string();
  };
  EXPECT_NE(Line("Codepage: ").find("1251 (windows-1251)"), std::string::npos) << Line("Codepage");
  EXPECT_NE(Line("OEM codepage: ").find("866"), std::string::npos) << Line("OEM codepage");
  EXPECT_EQ(Line("Codepage: ").find("UTF-8"), std::string::npos);
  const std::string Country = Line("User default country: ") + Line("Country: ");
  EXPECT_NE(Country.find("Germany (Deutschland)"), std::string::npos) << Country;
  EXPECT_TRUE(std::any_of(S.ArchiveLibraries.begin(), S.ArchiveLibraries.end(),
                          [&](const TModuleInfo& M) { return M.FileName == Cabinet.string(); }));
  EXPECT_NE(std::find(Report.begin(), Report.end(), "Libraries for supporting archives:"), Report.end());
  // The build number is the version and the build's own number.
  EXPECT_EQ(ProgramBuildNumber().rfind(ProgramVersion() + ".", 0), 0u);
  EXPECT_GT(ProgramBuildNumber().size(), ProgramVersion().size() + 1);
  EXPECT_EQ(Line("Scryline v.1.0 build "), "Scryline v.1.0 build " + ProgramBuildNumber());
}

// The report named the language by its locale code ("C", "ru"), gave the two-letter country as the country
// code instead of the telephone code, and the archive libraries appeared only once an archive search had
// bound them. A locale this system does not have gives no telephone code: its code is not checked.
TEST(SysInfo, LanguageByNameCountryCodeAndArchiveLibrariesBoundForTheReport) {
  const std::optional<std::string> SavedLcAll =
      std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL")) : std::nullopt;
  const std::string Library = std::string(SCRYLINE_TEST_PLUGINS) + "/impraw.so";
  struct TCase {
    const char* Locale;
    const char* Language;  // the user's language line, by its English and native names
    const char* Code;      // the user's country code: the country's telephone code
  };
  const TCase Cases[] = {
      {"ru_RU.UTF-8", "Russian (\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9)", "7"},
      {"de_DE.UTF-8", "German (Deutsch)", "49"},
      {"de_AT.UTF-8", "German (Deutsch)", "43"},
      {"C", "English", ""},
  };
  std::vector<std::string> Missing;
  for (const TCase& C : Cases) {
    const locale_t Installed = newlocale(LC_ALL_MASK, C.Locale, static_cast<locale_t>(nullptr));
    if (Installed != static_cast<locale_t>(nullptr)) freelocale(Installed);
    setenv("LC_ALL", C.Locale, 1);
    int Loads = 0;
    const TSysInfoSources S = CollectSysInfoSources(nullptr, 24, [&] {
      ++Loads;
      return std::vector<TArchiveLibraryFile>{{"UnAceV2.so", ""}, {"UnRar3.so", Library}};
    });
    const std::vector<std::string> Report = BuildSystemReport(S);
    auto Line = [&Report](const std::string& Start) {
      for (const std::string& L : Report)
        if (L.rfind(Start, 0) == 0) return L.substr(Start.size());
      return std::string();
    };
    SCOPED_TRACE(C.Locale);
    const std::string Language = Line("User default language: ") + Line("Language: ");
    EXPECT_EQ(Language, C.Language);
    const std::string Code = Line("User default country code: ") + Line("Country code: ");
    if (Installed != static_cast<locale_t>(nullptr))
      EXPECT_EQ(Code, C.Code);
    else
      Missing.push_back(C.Locale);
    EXPECT_TRUE(HasPrefix(Report, "Country code: ") || HasPrefix(Report, "User default country code: "));
    EXPECT_EQ(Loads, 1);
    // An archive library that an earlier search of this process mapped is named as well.
    ASSERT_FALSE(S.ArchiveLibraries.empty());
    EXPECT_EQ(S.ArchiveLibraries[0].FileName, Library);
    EXPECT_TRUE(Has(Report, "Libraries for supporting archives:"));
  }
  if (SavedLcAll)
    setenv("LC_ALL", SavedLcAll->c_str(), 1);
  else
    unsetenv("LC_ALL");
  // The package locales-all has them all.
  if (!Missing.empty())
    GTEST_SKIP() << "telephone codes not checked for locales not installed: " << Missing[0];
}

// With no archive library bound yet (no archive searched), the report binds the three beside the program
// and names them.
TEST(SysInfo, ArchiveLibrariesBesideTheProgramAreBoundForTheReport) {
  UnloadUnAceDll();
  UnloadCabinetDll();
  UnloadUnRarDll();
  ASSERT_FALSE(UnRarDllLoaded());
  const TSysInfoSources S = CollectSysInfoSources(nullptr, 24);
  std::set<std::string> Names;
  for (const TModuleInfo& M : S.ArchiveLibraries)
    if (M.Readable) Names.insert(std::filesystem::path(M.FileName).filename().string());
  EXPECT_EQ(Names, (std::set<std::string>{"UnAceV2.so", "UnRar3.so", "cabinet.so"}));
  EXPECT_TRUE(UnRarDllLoaded());
  EXPECT_TRUE(Has(BuildSystemReport(S), "Libraries for supporting archives:"));
}

// The report never named the default web browser: it is the program of the desktop entry that the desktop
// opens web links with.
TEST(SysInfo, DefaultWebBrowserIsTheProgramOfTheDesktopsHttpHandler) {
  const char* const Vars[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                              "XDG_DATA_HOME", "XDG_DATA_DIRS",   "XDG_CURRENT_DESKTOP",
                              "PATH"};
  std::vector<std::optional<std::string>> Saved;
  for (const char* Var : Vars)
    Saved.push_back(std::getenv(Var) ? std::optional<std::string>(std::getenv(Var)) : std::nullopt);
  TTempFolder Root;
  const std::string Bin = Root / "bin", Apps = Root / "data/applications", Config = Root / "config";
  for (const std::string& Folder : {Bin, Apps, Config}) std::filesystem::create_directories(Folder);
  for (const std::string& Program : {Bin + "/my browser", Bin + "/plainbrowser"}) {
    WriteFileBytes(Program, "#!/bin/sh\n");
    std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  }
  WriteFileBytes(Apps + "/quoted.desktop", "[Desktop Entry]\nName=Q\nExec=\"" + Bin + "/my browser\" %u\n");
  WriteFileBytes(Apps + "/plain.desktop", "[Desktop Entry]\r\nExec=plainbrowser %U\r\n");
  WriteFileBytes(Apps + "/gone.desktop", "[Desktop Entry]\nExec=" + Bin + "/nothing %u\n");
  setenv("HOME", Root.Path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (Root / "none").c_str(), 1);
  setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (Root / "none").c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "Test", 1);
  setenv("PATH", Bin.c_str(), 1);

  struct TCase {
    const char* Name;
    std::string UserList, DesktopList, Cache;  // mimeapps.list, test-mimeapps.list, mimeinfo.cache
    std::string Browser;                       // empty: no browser block
  };
  const std::string Http = "x-scheme-handler/http=";
  const TCase Cases[] = {
      {"a quoted program with a blank", "[Default Applications]\n" + Http + "quoted.desktop\n", "", "",
       Bin + "/my browser"},
      {"a bare name found in PATH",
       "[Added Associations]\n" + Http + "quoted.desktop\n[Default Applications]\n" + Http +
           "missing.desktop;plain.desktop\n",
       "", "", Bin + "/plainbrowser"},
      {"the desktop's own list first", "[Default Applications]\n" + Http + "quoted.desktop\n",
       "[Default Applications]\n" + Http + "plain.desktop\n", "", Bin + "/plainbrowser"},
      {"no default: the installed entries", "", "",
       "[MIME Cache]\n" + Http + "missing.desktop;quoted.desktop;\n", Bin + "/my browser"},
      {"the default's program is not there", "[Default Applications]\n" + Http + "gone.desktop\n", "", "",
       ""},
      {"nothing handles web links", "", "", "", ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFileBytes(Config + "/mimeapps.list", C.UserList);
    WriteFileBytes(Config + "/test-mimeapps.list", C.DesktopList);
    WriteFileBytes(Apps + "/mimeinfo.cache", C.Cache);
    const TSysInfoSources S =
        CollectSysInfoSources(nullptr, 24, [] { return std::vector<TArchiveLibraryFile>{}; });
    const std::vector<std::string> Report = BuildSystemReport(S);
    if (C.Browser.empty()) {
      EXPECT_FALSE(Has(Report, "Default Web browser:"));
    } else {
      EXPECT_EQ(S.WebBrowser.FileName, C.Browser);
      const auto At = std::find(Report.begin(), Report.end(), "Default Web browser:");
      ASSERT_NE(At, Report.end());
      ASSERT_NE(At + 1, Report.end());
      EXPECT_EQ((At + 1)->rfind("'" + C.Browser + "' ", 0), 0u) << *(At + 1);
    }
  }
  for (size_t I = 0; I < Saved.size(); ++I)
    if (Saved[I])
      setenv(Vars[I], Saved[I]->c_str(), 1);
    else
      unsetenv(Vars[I]);
}
