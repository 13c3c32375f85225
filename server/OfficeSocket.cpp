#include "server/OfficeSocket.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/FileLayer.h"

namespace {

// The MD5 digest of Data (RFC 1321).
std::array<uint8_t, 16> Md5(const std::string& Data) {
  static constexpr uint32_t kSines[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::string Message = Data;
  Message += '\x80';
  while (Message.size() % 64 != 56) Message += '\0';
  const uint64_t Bits = static_cast<uint64_t>(Data.size()) * 8;
  for (int I = 0; I < 8; ++I) Message += static_cast<char>((Bits >> (8 * I)) & 0xFF);
  uint32_t State[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t Block = 0; Block < Message.size(); Block += 64) {
    uint32_t Words[16];
    for (int I = 0; I < 16; ++I) {
      Words[I] = 0;
      for (int Byte = 3; Byte >= 0; --Byte)
        Words[I] = (Words[I] << 8) | static_cast<uint8_t>(Message[Block + static_cast<size_t>(I * 4 + Byte)]);
    }
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    for (int I = 0; I < 64; ++I) {
      const int Round = I / 16;
      uint32_t F;
      int G;
      if (Round == 0) {
        F = (B & C) | (~B & D);
        G = I;
      } else if (Round == 1) {
        F = (D & B) | (~D & C);
        G = (5 * I + 1) % 16;
      } else if (Round == 2) {
        F = B ^ C ^ D;
        G = (3 * I + 5) % 16;
      } else {
        F = C ^ (B | ~D);
        G = (7 * I) % 16;
      }
      const uint32_t Sum = A + F + kSines[I] + Words[G];
      const int Shift = kShifts[Round][I % 4];
      A = D;
      D = C;
      C = B;
      B += (Sum << Shift) | (Sum >> (32 - Shift));
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
  }
  std::array<uint8_t, 16> Digest{};
  for (size_t I = 0; I < 16; ++I) Digest[I] = static_cast<uint8_t>(State[I / 4] >> (8 * (I % 4)));
  return Digest;
}

// The path Path as the office reads the name of a file, as UTF-8 text: in the character set of its locale
// (the C library's choice from LC_ALL, LC_CTYPE and LANG, which the office shares with this process), the C
// locale's bytes above 127 taken as ISO-8859-1. Empty when Path is no text in that character set.
std::string OfficePathText(const std::string& Path) {
  std::string Codeset = "ANSI_X3.4-1968";
  if (const locale_t Locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    Codeset = ::nl_langinfo_l(CODESET, Locale);
    ::freelocale(Locale);
  }
  if (Codeset == "ANSI_X3.4-1968") Codeset = "ISO-8859-1";
  const iconv_t Converter = ::iconv_open("UTF-8", Codeset.c_str());
  if (Converter == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string In = Path;
  std::string Text(Path.size() * 4, '\0');  // UTF-8 takes at most 4 bytes for a byte of any character set
  char* From = In.data();
  char* To = Text.data();
  size_t FromLeft = In.size(), ToLeft = Text.size();
  const bool Whole = ::iconv(Converter, &From, &FromLeft, &To, &ToLeft) != static_cast<size_t>(-1) &&
                     ::iconv(Converter, nullptr, nullptr, &To, &ToLeft) != static_cast<size_t>(-1);
  ::iconv_close(Converter);
  if (!Whole || FromLeft != 0) return std::string();
  Text.resize(Text.size() - ToLeft);
  return Text;
}

// Text (UTF-8) as the path of a file URL: each byte of a character but those of Plain in "%" and two
// upper-case hexadecimal digits.
std::string FileUrl(const std::string& Text, const char* Plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Url = "file://";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') ||
        (Byte != 0 && std::strchr(Plain, C) != nullptr)) {
      Url += C;
    } else {
      Url += '%';
      Url += kHex[Byte >> 4];
      Url += kHex[Byte & 15];
    }
  }
  return Url;
}

}  // namespace

std::string OfficeProfileUrl(const std::string& Profile) {
  const std::string Text = OfficePathText(Profile);
  return Text.empty() ? std::string() : FileUrl(Text, "-._~/");
}

namespace {

// The URL the office itself makes of the profile's path, whose digest names its socket: it leaves more
// characters as they are.
std::string OfficeOwnUrl(const std::string& Profile) {
  const std::string Text = OfficePathText(Profile);
  return Text.empty() ? std::string() : FileUrl(Text, "-._~/!$&'()*+,=:@");
}

}  // namespace

std::string OfficeSocketName(const std::string& Profile) {
  const std::string OwnUrl = OfficeOwnUrl(Profile);
  if (OwnUrl.empty()) return std::string();
  const std::u16string Url = Utf8ToUtf16(OwnUrl);
  std::string Bytes;
  for (const char16_t Unit : Url) {
    Bytes += static_cast<char>(Unit & 0xFF);
    Bytes += static_cast<char>(Unit >> 8);
  }
  std::string Name = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
  Name += "/OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
  static constexpr char kHex[] = "0123456789abcdef";
  for (const uint8_t Byte : Md5(Bytes)) {
    if (Byte >= 16) Name += kHex[Byte >> 4];
    Name += kHex[Byte & 15];
  }
  return Name;
}

bool IsStaleOwnSocket(const std::string& Path) {
  struct stat St {};
  if (Path.empty() || ::lstat(Path.c_str(), &St) != 0 || !S_ISSOCK(St.st_mode) || St.st_uid != ::getuid())
    return false;
  sockaddr_un Address{};
  if (Path.size() >= sizeof Address.sun_path) return false;
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Refused = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 &&
                       errno == ECONNREFUSED;
  ::close(Fd);
  return Refused;
}

std::vector<std::string> OfficeProfilesIn(const std::string& ServerFolder) {
  std::vector<std::string> Profiles;
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(ServerFolder, Ec)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.compare(0, std::strlen(kOfficeProfilePrefix), kOfficeProfilePrefix) == 0)
      Profiles.push_back(Entry.path().string());
  }
  return Profiles;
}

void RemoveStaleOfficeSockets(const std::vector<std::string>& Profiles) {
  for (const std::string& Profile : Profiles) {
    const std::string Socket = OfficeSocketName(Profile);
    if (IsStaleOwnSocket(Socket)) ::unlink(Socket.c_str());
  }
}
