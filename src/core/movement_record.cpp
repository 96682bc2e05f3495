/*
 * Converts a MovementRecord to and from its fixed 552-byte stored layout, one field per Layout
 * offset and width, and blanks, trims or pads its nine text fields. decode keeps texts as GetText
 * returns them, while decodeTrimmed strips leading and trailing blanks as it decodes; both go
 * through one field list in decodeWith. forEachText is the single list of text fields, with their
 * widths, shared by MovementBlank, MovementTrim and MovementPad.
 */
#include "core/movement_record.h"

#include <algorithm>

#include "core/cp1252.h"
#include "core/record_file.h"

namespace veltrano {

using L = MovementRecord::Layout;

Bytes MovementRecord::encode() const {
    // Starts zeroed at full size, so the span handed to encodeInto always holds kSize bytes.
    Bytes out(kSize, 0);
    encodeInto(out);
    return out;
}

void MovementRecord::encodeInto(MutableByteSpan out) const {
    // Clears the whole record first, so the gaps between fields, such as bytes 12 to 15 before
    // DATFLU, stay zero; `out` must hold at least kSize bytes.
    std::fill(out.begin(), out.begin() + kSize, std::uint8_t{0});
    PutInt32(out, L::NUMMOV, NUMMOV);
    PutInt32(out, L::NUMRIF, NUMRIF);
    PutInt32(out, L::NUMAUX, NUMAUX);
    PutDouble(out, L::DATFLU, DATFLU);
    PutInt32(out, L::NUMFLU, NUMFLU);
    PutText(out, L::TIPRET, L::wTIPRET, TIPRET);
    PutText(out, L::TIPOPE, L::wTIPOPE, TIPOPE);
    PutText(out, L::TIPREC, L::wTIPREC, TIPREC);
    PutText(out, L::CODPAE, L::wCODPAE, CODPAE);
    PutDouble(out, L::DATMOV, DATMOV);
    PutInt32(out, L::NUMCTT, NUMCTT);
    PutText(out, L::TIPMOV, L::wTIPMOV, TIPMOV);
    PutText(out, L::NUMDOC, L::wNUMDOC, NUMDOC);
    PutText(out, L::TBIRRA, L::wTBIRRA, TBIRRA);
    PutDouble(out, L::DATPRE, DATPRE);
    PutDouble(out, L::LITPRE, LITPRE);
    PutDouble(out, L::GRAPRE, GRAPRE);
    PutDouble(out, L::RESPRE, RESPRE);
    PutInt32(out, L::INIZIO, INIZIO);
    PutInt32(out, L::FINALE, FINALE);
    PutDouble(out, L::LITRII, LITRII);
    PutDouble(out, L::GRAREA, GRAREA);
    PutText(out, L::LMOSTO, L::wLMOSTO, LMOSTO);
    PutText(out, L::ANNOTA, L::wANNOTA, ANNOTA);
    PutDouble(out, L::KIWATT, KIWATT);
    PutDouble(out, L::MECUBI, MECUBI);
    PutDouble(out, L::KILOGR, KILOGR);
    PutDouble(out, L::ELITRI, ELITRI);
}

namespace {

// One list of fields for both decodes: `text` is called as text(span, offset, width) and gives the
// UTF-8 string of that field.
template <typename Text>
MovementRecord decodeWith(ByteSpan in, Text text) {
    MovementRecord r;
    r.NUMMOV = GetInt32(in, L::NUMMOV);
    r.NUMRIF = GetInt32(in, L::NUMRIF);
    r.NUMAUX = GetInt32(in, L::NUMAUX);
    r.DATFLU = GetDouble(in, L::DATFLU);
    r.NUMFLU = GetInt32(in, L::NUMFLU);
    r.TIPRET = text(in, L::TIPRET, L::wTIPRET);
    r.TIPOPE = text(in, L::TIPOPE, L::wTIPOPE);
    r.TIPREC = text(in, L::TIPREC, L::wTIPREC);
    r.CODPAE = text(in, L::CODPAE, L::wCODPAE);
    r.DATMOV = GetDouble(in, L::DATMOV);
    r.NUMCTT = GetInt32(in, L::NUMCTT);
    r.TIPMOV = text(in, L::TIPMOV, L::wTIPMOV);
    r.NUMDOC = text(in, L::NUMDOC, L::wNUMDOC);
    r.TBIRRA = text(in, L::TBIRRA, L::wTBIRRA);
    r.DATPRE = GetDouble(in, L::DATPRE);
    r.LITPRE = GetDouble(in, L::LITPRE);
    r.GRAPRE = GetDouble(in, L::GRAPRE);
    r.RESPRE = GetDouble(in, L::RESPRE);
    r.INIZIO = GetInt32(in, L::INIZIO);
    r.FINALE = GetInt32(in, L::FINALE);
    r.LITRII = GetDouble(in, L::LITRII);
    r.GRAREA = GetDouble(in, L::GRAREA);
    r.LMOSTO = text(in, L::LMOSTO, L::wLMOSTO);
    r.ANNOTA = text(in, L::ANNOTA, L::wANNOTA);
    r.KIWATT = GetDouble(in, L::KIWATT);
    r.MECUBI = GetDouble(in, L::MECUBI);
    r.KILOGR = GetDouble(in, L::KILOGR);
    r.ELITRI = GetDouble(in, L::ELITRI);
    return r;
}

std::string trimmedText(ByteSpan b, std::size_t off, std::size_t n) {
    // Every byte up to 0x20 is stripped from both ends on the stored Windows-1252 bytes, so only
    // the kept part is converted.
    std::string_view s = GetRawString(b, off, n);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return Cp1252ToUtf8(s);
}

}  // namespace

MovementRecord MovementRecord::decode(ByteSpan in) {
    return decodeWith(in, GetText);
}

MovementRecord MovementRecord::decodeTrimmed(ByteSpan in) {
    return decodeWith(in, trimmedText);
}

namespace {

template <typename F>
void forEachText(MovementRecord& r, F f) {
    f(r.TIPRET, L::wTIPRET);
    f(r.TIPOPE, L::wTIPOPE);
    f(r.TIPREC, L::wTIPREC);
    f(r.CODPAE, L::wCODPAE);
    f(r.TIPMOV, L::wTIPMOV);
    f(r.NUMDOC, L::wNUMDOC);
    f(r.TBIRRA, L::wTBIRRA);
    f(r.LMOSTO, L::wLMOSTO);
    f(r.ANNOTA, L::wANNOTA);
}

}  // namespace

void MovementBlank(MovementRecord& rec) {
    // Numbers return to zero, then each text becomes its full stored width of spaces, e.g. 30
    // spaces for NUMDOC.
    rec = MovementRecord{};
    forEachText(rec, [](std::string& s, std::size_t width) { s.assign(width, ' '); });
}

std::vector<MovementRecord> ReadTrimmedMovements(const RecordFile& file) {
    std::vector<MovementRecord> out;
    // One decoded record per stored record, in file order.
    out.reserve(file.count());
    for (std::size_t k = 0; k < file.count(); ++k) {
        out.push_back(MovementRecord::decodeTrimmed(file.record(k)));
    }
    return out;
}

void MovementTrim(MovementRecord& rec) {
    // The width is unused here: trimming does not depend on it.
    forEachText(rec, [](std::string& s, std::size_t) { s = TrimText(s); });
}

void MovementPad(MovementRecord& rec) {
    forEachText(rec, [](std::string& s, std::size_t width) { PadTextInPlace(s, width); });
}

}  // namespace veltrano
