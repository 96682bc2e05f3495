#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/movement_view.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// A stored record as the year files hold it: texts padded with spaces.
Bytes Stored(MovementRecord r) {
    MovementPad(r);
    return r.encode();
}

// Every text the view reads is the text the whole-record decoding gives, and the
// filter comparison agrees with comparing that text: beyond ASCII the stored
// Windows-1252 byte and its UTF-8 form differ, so a comparison of the raw bytes
// with the typed UTF-8 would miss "BIRRA ROSSÀ" and match its raw byte instead.
TEST(MovementView, TextsAndFiltersAgreeWithTheDecodedRecord) {
    struct Case {
        const char* name;
        std::string lot;     // UTF-8 as written
        std::string filter;  // UTF-8 as typed
        bool matches;
    };
    const std::string rawAgrave = std::string("ROSS") + '\xC0';  // Windows-1252 bytes
    const Case cases[] = {
        {"ascii", "L2023-7", "L2023-7", true},
        {"ascii other", "L2023-7", "L2023-70", false},
        {"padded both ends", "  L9  ", "L9", true},
        {"accented", "BIRRA ROSSÀ", "BIRRA ROSSÀ", true},
        {"accented unaccented filter", "BIRRA ROSSÀ", "BIRRA ROSSA", false},
        {"euro sign", "LOTTO €1", "LOTTO €1", true},
        {"raw byte typed", "ROSSÀ", rawAgrave, false},
        {"blank", "", "", true},
    };
    for (const Case& c : cases) {
        MovementRecord r;
        MovementBlank(r);
        r.LMOSTO = c.lot;
        r.ANNOTA = "  nota  con  spazi\t";
        const Bytes bytes = Stored(r);
        const MovementView v{ByteSpan{bytes}};
        const MovementRecord decoded = MovementRecord::decodeTrimmed(ByteSpan{bytes});
        EXPECT_EQ(v.text(L::LMOSTO, L::wLMOSTO), decoded.LMOSTO) << c.name;
        EXPECT_EQ(v.text(L::ANNOTA, L::wANNOTA), decoded.ANNOTA) << c.name;
        EXPECT_EQ(v.text(L::ANNOTA, L::wANNOTA), "nota  con  spazi") << c.name;
        EXPECT_EQ(v.stored(L::LMOSTO, L::wLMOSTO), Utf8ToCp1252(decoded.LMOSTO)) << c.name;
        EXPECT_EQ(v.textIs(L::LMOSTO, L::wLMOSTO, c.filter), c.matches) << c.name;
        EXPECT_EQ(v.textIs(L::LMOSTO, L::wLMOSTO, c.filter), decoded.LMOSTO == c.filter) << c.name;
    }
}

// The trim skips padding a block at a time: it must find the last text byte
// wherever it lies against the blocks, past inner runs of spaces longer than a
// block, and still drop other blanks (a tab, a zero) before the padding.
TEST(MovementView, StoredTrimFindsTheTextWhereverTheBlocksFall) {
    MovementRecord r;
    MovementBlank(r);
    const Bytes blank = Stored(r);
    for (std::size_t last = 0; last <= L::wANNOTA; ++last) {
        for (const char* shape : {"x", "x\t", "x\0", "inner"}) {
            Bytes bytes = blank;
            bytes[L::ANNOTA] = static_cast<std::uint8_t>(L::wANNOTA);
            std::memset(bytes.data() + L::ANNOTA + 1, ' ', L::wANNOTA);
            if (last > 0) {
                std::uint8_t* field = bytes.data() + L::ANNOTA + 1;
                field[last - 1] = 'x';
                if (std::string_view(shape) == "x\t" && last < L::wANNOTA) field[last] = '\t';
                if (std::string_view(shape) == "x\0" && last < L::wANNOTA) field[last] = 0;
                if (std::string_view(shape) == "inner") field[0] = 'a';  // then spaces, then x
            }
            const MovementView v{ByteSpan{bytes}};
            const std::string_view raw = GetRawString(ByteSpan{bytes}, L::ANNOTA, L::wANNOTA);
            EXPECT_EQ(v.stored(L::ANNOTA, L::wANNOTA), TrimText(raw)) << last << " " << shape;
        }
    }
}

// Every text field of the record, of any length byte (beyond the width too) and
// any mix of blanks, control bytes and letters beyond ASCII, against trimming the
// plain way.
TEST(MovementView, StoredTrimAgreesWithThePlainTrimOnEveryField) {
    const std::uint8_t alphabet[] = {' ',  ' ', ' ',  ' ',  0,    '\t', 0x20,
                                     0x21, 'A', 0x7F, 0x80, 0xE8, 0xFF};
    std::mt19937 rng(5);
    MovementRecord r;
    MovementBlank(r);
    const Bytes blank = Stored(r);
    struct Field {
        std::size_t offset, width;
    };
    for (const Field f : {Field{L::NUMDOC, L::wNUMDOC}, Field{L::TBIRRA, L::wTBIRRA},
                          Field{L::LMOSTO, L::wLMOSTO}, Field{L::ANNOTA, L::wANNOTA}}) {
        for (int round = 0; round < 400; ++round) {
            Bytes bytes = blank;
            bytes[f.offset] = static_cast<std::uint8_t>(rng() % (f.width + 20));
            // Mostly padding, with a text somewhere in it, and noise beyond the field.
            for (std::size_t k = 0; k < f.width; ++k)
                bytes[f.offset + 1 + k] = ' ';
            const std::size_t from = rng() % f.width, size = rng() % (f.width - from + 1);
            for (std::size_t k = from; k < from + size; ++k)
                bytes[f.offset + 1 + k] = alphabet[rng() % sizeof alphabet];
            for (std::size_t k = f.offset + 1 + f.width; k < bytes.size(); ++k)
                bytes[k] = static_cast<std::uint8_t>(rng());
            const std::string_view raw = GetRawString(ByteSpan{bytes}, f.offset, f.width);
            EXPECT_EQ(MovementView{ByteSpan{bytes}}.stored(f.offset, f.width), TrimText(raw))
                << f.offset << " round " << round;
        }
    }
}

// The kind is the first character of the trimmed TIPMOV; a blank one, a zero
// length or a control byte is no kind at all.
TEST(MovementView, KindOfStoredTipmov) {
    struct Case {
        std::uint8_t length;
        std::uint8_t byte;
        char kind;
    };
    const Case cases[] = {{1, 'C', 'C'},  {1, 'e', 'e'},   {1, ' ', '\0'},
                          {0, 'C', '\0'}, {1, 0x01, '\0'}, {9, 'Z', 'Z'}};
    for (const Case& c : cases) {
        MovementRecord r;
        MovementBlank(r);
        Bytes bytes = Stored(r);
        bytes[L::TIPMOV] = c.length;  // a damaged length is clamped to the width
        bytes[L::TIPMOV + 1] = c.byte;
        const MovementView v{ByteSpan{bytes}};
        EXPECT_EQ(v.kind(), c.kind) << int(c.length) << " " << int(c.byte);
        const std::string decoded = MovementRecord::decodeTrimmed(ByteSpan{bytes}).TIPMOV;
        EXPECT_EQ(v.kind() != '\0', !decoded.empty());
        if (!decoded.empty()) {
            EXPECT_EQ(v.kind(), decoded.front());
        }
    }
}

// Numbers are read from their own bytes whatever the rest holds: a date whose
// bytes are damaged reads as the decoded record reads it (not a number here),
// and the fields around it stay intact.
TEST(MovementView, DamagedDateBytesReadAsTheRecordHoldsThem) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = "C";
    r.LITRII = 1234.5;
    r.INIZIO = -7;
    r.NUMRIF = 42;
    Bytes bytes = Stored(r);
    std::memset(bytes.data() + L::DATMOV, 0xFF, 8);
    const MovementView v{ByteSpan{bytes}};
    const MovementRecord decoded = MovementRecord::decodeTrimmed(ByteSpan{bytes});
    EXPECT_TRUE(std::isnan(v.date()));
    EXPECT_TRUE(std::isnan(decoded.DATMOV));
    EXPECT_EQ(v.kind(), 'C');
    EXPECT_EQ(v.number(L::LITRII), 1234.5);
    EXPECT_EQ(v.integer(L::INIZIO), -7);
    EXPECT_EQ(v.integer(L::NUMRIF), 42);
    const double viewed = v.date();
    EXPECT_EQ(std::memcmp(&viewed, &decoded.DATMOV, sizeof viewed), 0) << "the same bits";
}

}  // namespace
}  // namespace veltrano
