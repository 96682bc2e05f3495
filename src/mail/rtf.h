#pragma once

#include <string>
#include <string_view>

namespace veltrano {

// The message templates are rich-text files. The program writes them with a
// minimal document: Windows-1252 text, characters above 127 as \'xx, those
// outside the code page as \uN?, each line ended by \par.
std::string WriteRtf(std::string_view utf8Text);

// The plain text of a rich-text file, in UTF-8 with "\n" between lines: groups,
// \par and \line, \tab, \'xx (Windows-1252), \uN with its fallback skipped,
// the escaped \\ \{ \}; font and colour tables, style sheets, document
// information, pictures and every \* destination are skipped. Never fails:
// damaged input gives whatever text could be read. Trailing line breaks are
// dropped. Text that is not rich text at all is taken as plain text.
std::string ReadRtf(std::string_view rtf);

}  // namespace veltrano
