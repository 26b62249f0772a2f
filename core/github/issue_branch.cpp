/*
 * Builds a branch name from an issue's title and creates the branch through the Git backend. The
 * title is decoded one code point at a time, lower-cased, sorted into kept characters and
 * separators, and encoded again as UTF-8. Both the case mapping and the sorting use one
 * process-wide locale for characters beyond ASCII. Creating the branch is a separate call that
 * takes a finished name, checks it, picks the start and only then touches the repository.
 */
#include "core/github/issue_branch.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "core/git/git_args.hpp"

namespace korvane::issues {

namespace {

// The character classes and case mapping of Unicode, as the C library knows them; null when
// the system has no UTF-8 locale (then only ASCII is classified, and every other character
// is kept as a letter).
locale_t unicode_ctype() {
  // Made once, on first use and safely across threads, then kept for the life of the process, so
  // no caller may free it.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) {
      l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }
    return l;
  }();
  return loc;
}

// The next code point of `s` from `i` (advanced past it); an invalid sequence is one U+FFFD
// per byte, which the slug treats as a separator.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Checked before the continuation bytes are read, so byte(i + k) never runs past the end of the
  // text.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3
      // 41 gives U+FFFD, then 'A'.
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9,
    // "é".
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // A value that fits a shorter form is refused: C0 AF would decode to 0x2F, a plain "/", in two
  // bytes.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t to_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  const locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(nullptr)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  // Tested before the locale, because without one every other non-ASCII character counts as a
  // letter and broken bytes would enter the slug.
  if (cp == 0xFFFD) return false;
  const locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(nullptr)) return true;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string slugify_for_branch(std::uint64_t number, std::string_view title) {
  std::string slug;
  bool pending_hyphen = false;
  for (std::size_t i = 0; i < title.size();) {
    const char32_t cp = to_lower(next_code_point(title, i));
    if (!is_alphanumeric(cp)) {
      // The hyphen is only noted here and written before the next kept character, so a run gives
      // one and the start gives none: "Fix:  a bug" becomes "fix-a-bug".
      pending_hyphen = !slug.empty();
      continue;
    }
    if (pending_hyphen) slug += '-';
    pending_hyphen = false;
    append_utf8(slug, cp);
  }
  if (slug.size() > kBranchSlugMaxBytes) {
    // slug[cut] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's lead byte: a two-byte character at bytes 49 and 50 goes entirely,
    // leaving 49 bytes. The cut can also leave a hyphen last, so trimming comes after it.
    std::size_t cut = kBranchSlugMaxBytes;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(slug[cut]))) --cut;
    slug.resize(cut);
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return "issue-" + std::to_string(number) + "-" + slug;
}

Expected<void, ServiceError> create_issue_branch(const GitBackend& backend, const std::string& name,
                                                bool checkout, const std::optional<std::string>& start) {
  if (auto bad = git::check_branch_name(name)) return unexpected(ServiceError::git(std::move(*bad)));
  // An empty start counts as none given.
  std::string from = start.value_or("");
  if (from.empty()) {
    auto head = backend.head_info();
    from = head ? head->name : "HEAD";
  }
  if (auto made = backend.create_branch(name, from); !made) return unexpected(ServiceError::git(made.error().kind(), made.error().message()));
  if (!checkout) return {};
  // The branch already exists at this point and stays when the checkout fails, so the error does
  // not mean that nothing was created.
  if (auto switched = backend.checkout_branch(name); !switched) {
    return unexpected(ServiceError::git(switched.error().kind(), switched.error().message()));
  }
  return {};
}

}  // namespace korvane::issues
