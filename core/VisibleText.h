// The shown form of names: a name read from a damaged or hostile header may hold control characters, which
// a terminal takes as commands (ESC starts a sequence) and a list or log takes as line breaks, so that one
// item reads as two. Wherever a name (or a message that carries one) is shown -- scan's lines, the log,
// the results list, the status line -- it goes through these functions first. What is stored, opened,
// extracted or searched keeps the name's exact characters: only the shown text changes.
//
// The shown form of such a character is its code point in ASCII: "<U+", four upper-case hex digits, ">".
// ESC shows as "<U+001B>", a line feed as "<U+000A>", NEL as "<U+0085>". The characters shown so are the
// C0 controls U+0000..U+001F, DEL U+007F, the C1 controls U+0080..U+009F (U+0085 is a line break) and the
// line and paragraph separators U+2028 and U+2029: everything that acts on a terminal or ends a line.
//
// Why this form: it is plain ASCII, so it shows in every font and terminal (the control pictures
// U+2400..U+2421 are missing from common fonts and then all show as the same box); it tells every
// character apart; and it uses no backslash, which separates folders inside an archive's item names, nor
// any other character that carries a meaning in a path of this system ("/", "|"), so an escape cannot be
// taken for a separator or the other way round. Every other character, any letter of any script included,
// is shown as it is, and a text already shown passes unchanged a second time. Format characters that
// break no line (the bidirectional marks, zero-width characters) stay as well. A name that holds the text
// "<U+001B>" itself shows like one with ESC in its place: the shown form is for reading, never parsed
// back, and the stored name tells them apart.
// Invalid UTF-8 bytes in the 8-bit forms pass unchanged as well: they are no control characters, and the
// names of a file system in another encoding stay as readable as before.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

// True for a character that the shown form replaces.
bool IsHiddenControl(char32_t C);

// Text with every character IsHiddenControl names replaced by its shown form, line breaks included:
// the result is one line. For names and single-line messages; UTF-16 and UTF-8.
std::u16string VisibleText(std::u16string_view Text);
std::string VisibleText(std::string_view Text);

// The same for a message of several lines joined by CR LF, as this system's messages are (a converter's
// errors, a log entry's details): each CR LF pair stays; a lone CR or LF, as a name inside the message may
// hold, and every other such character get their shown form.
std::string VisibleLines(std::string_view Text);
std::u16string VisibleLines(std::u16string_view Text);
