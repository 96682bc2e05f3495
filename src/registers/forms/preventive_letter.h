#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "report/report_surface.h"
#include "shell/company_record.h"

namespace veltrano {

inline constexpr const char* kNeedA4Printer = "Impostare come predefinita una stampante A4";

// PREVENTIVE/<year>/<NUMCTT>.PDF below the working folder: the letter of a
// preventive communication, the year that of its batch.
std::string PreventiveLetterPath(const Folders& folders, const MovementRecord& rec);

// DATI_GEN/FIRMA.BMP: the scanned signature put on the letters.
std::string SignaturePath(const Folders& folders);

// Width and height in pixels of a Windows bitmap, from its header; nothing when
// the file is missing or is not a bitmap.
struct PixelSize {
    int width = 0;
    int height = 0;
};
std::optional<PixelSize> BitmapSize(const std::string& path);

// The company block at the head of the documents sent to the customs office:
// name; address (", " and the complement when there is one), followed on the
// letter by ", " and the postcode; town; "Partita IVA ..."; "Codice d'accisa ...".
std::vector<std::string> CompanyBlockLines(const CompanyRecord& company, bool withPostcode);

// The size a scanned signature of `pixels` is printed at: reduced, never
// enlarged, keeping its proportions, to at most `maxWidth` by `maxHeight` points.
struct PrintedSize {
    double width = 0;
    double height = 0;
};
PrintedSize FitSignature(PixelSize pixels, double maxWidth, double maxHeight);

// The lines of `text` as printed within `width` points in the surface's current
// font: its own line breaks kept, words carried to the next line, a word wider
// than the whole line cut.
std::vector<std::string> WrapText(const ReportSurface& surface, const std::string& text,
                                  double width);

// Whom the letter goes to, and where and when it is written.
struct LetterHeading {
    std::string office;  // the supervising customs office, as TA03 describes it
    std::string place;   // the company's town
    double date = 0;     // the day the letter is written; 0: none printed
};

// The addressee of a preventive letter: "Spett.le" and the customs office of
// the company data, its description from TA03 when the table has it.
std::string CustomsOfficeAddressee(const Folders& folders, const CompanyRecord& company);

// The letter of a preventive communication (A4 portrait): the company block, the
// addressee on the right, place and date, the subject, the batch's data as label
// and value pairs, the notes, the closing with the company's name, and the
// scanned signature when `signaturePath` names an existing bitmap. False, with
// nothing drawn, when the page is too narrow for it (kNeedA4Printer).
bool DrawPreventiveLetter(ReportSurface& surface, const CompanyRecord& company,
                          const MovementRecord& rec, const std::string& signaturePath,
                          const LetterHeading& heading = {});

}  // namespace veltrano
