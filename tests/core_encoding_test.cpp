/*
 * Checks text conversion between Windows-1252 bytes and UTF-8, the padding and trimming of texts,
 * and the byte layout of stored records. A stored text is a length byte followed by a field of
 * fixed width. TableRecord encodes to 5304 bytes and MovementRecord to 552, and each field is read
 * back at its offset with the raw getters, padding bytes are checked to be zero, and decoding
 * gives back an equal record. The last test checks decodeTrimmed against decode followed by
 * MovementTrim.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/table_record.h"
#include "registers/movement.h"

namespace veltrano {
namespace {

// Each of the 256 bytes, the undefined ones among them, comes back unchanged, and Utf8Length
// counts one character per byte.
TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
    EXPECT_EQ(Utf8Length(utf8), 256u);
}

TEST(Cp1252, ItalianTextAndTheEuro) {
    EXPECT_EQ(Utf8ToCp1252("cauzione di € 10"), "cauzione di \x80 10");
    EXPECT_EQ(Utf8ToCp1252("perché più è"), "perch\xE9 pi\xF9 \xE8");
    EXPECT_EQ(Cp1252ToUtf8("N\xB0 progressivo"), "N° progressivo");
    // Characters with no Windows-1252 byte become one '?' each.
    EXPECT_EQ(Utf8ToCp1252("日本"), "??");
    // The literal is split so that b is not read as part of the \xFF escape.
    EXPECT_EQ(Utf8ToCp1252("a\xFF"
                           "b"),
              "a?b");  // invalid UTF-8
}

// The ASCII test reads eight bytes at a time: a byte beyond ASCII is found at
// every place of a word and of the bytes after the last whole word.
TEST(Cp1252, ByteBeyondAsciiFoundAnywhere) {
    // Sizes up to 20 cover the empty text, a part word, one and two whole words, and a tail of
    // four bytes after two words.
    for (std::size_t size = 0; size <= 20; ++size) {
        const std::string plain(size, 'a');
        EXPECT_TRUE(IsAscii(plain)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string s = plain;
            s[at] = '\xE8';
            EXPECT_FALSE(IsAscii(s)) << size << " " << at;
            EXPECT_EQ(Cp1252ToUtf8(s).size(), size + 1) << size << " " << at;
            // Padded by characters: the accented letter takes two bytes in UTF-8.
            std::string padded = Cp1252ToUtf8(s);
            // The width counts characters, so two spaces are added though the text already holds
            // size + 1 bytes.
            PadTextInPlace(padded, size + 2);
            EXPECT_EQ(padded, Cp1252ToUtf8(s) + "  ") << size << " " << at;
        }
    }
}

TEST(Strings, PaddedFormAndTrim) {
    EXPECT_EQ(PadText("ABC", 5), "ABC  ");
    EXPECT_EQ(PadText("ABCDEFG", 5), "ABCDE");
    EXPECT_EQ(PadText("àèìòù€x", 6), "àèìòù€");  // cut by characters, not bytes
    // The control byte \x01 is trimmed like the whitespace, while the space inside stays.
    EXPECT_EQ(TrimText(" \t\r\nA B\x01 "), "A B");
    EXPECT_EQ(TrimText("   "), "");
}

TEST(Strings, StoredFieldLayout) {
    // One length byte and 20 text bytes; the 0xAA fill shows which bytes PutText writes.
    Bytes b(21, 0xAA);
    PutText(b, 0, 20, PadText("ABC", 20));
    EXPECT_EQ(b[0], 20);
    EXPECT_EQ(std::string(b.begin() + 1, b.end()), "ABC" + std::string(17, ' '));
    EXPECT_EQ(TrimText(GetText(b, 0, 20)), "ABC");

    PutText(b, 0, 20, "AB");  // not padded: the rest is zero
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[3], 0);

    b[0] = 200;  // a damaged length never reads past the field
    // A length of 200 is read as the width, 20; with width 3, the bytes after "AB" give the zero
    // PutText left.
    EXPECT_EQ(GetRawString(b, 0, 20).size(), 20u);
    EXPECT_EQ(PaddedRawString(b, 0, 3), std::string("AB\0", 3));
}

TEST(TableRecordLayout, Offsets) {
    TableRecord r;
    TableBlank(r);
    r.ID = 0x01020304;
    r.STR1[0] = "KEY";
    r.STR1[9] = "LAST1";
    r.STR2[0] = "TA03";
    r.STR2[9] = "LAST2";
    r.INTERI[0] = -1;
    r.INTERI[9] = 77;
    r.REALI1[0] = 1.5;
    r.REALI2[9] = -2.25;
    r.REALI3[9] = 1e10;
    TablePad(r);
    const Bytes b = r.encode();
    // 4 bytes of ID, then two arrays of ten 251-byte texts reaching 5024, ten int32 reaching 5064,
    // then three arrays of ten doubles of 80 bytes each: 5064 + 240 = 5304.
    ASSERT_EQ(b.size(), 5304u);
    EXPECT_EQ(GetInt32(b, 0), 0x01020304);
    EXPECT_EQ(b[0], 0x04);  // little-endian
    // The length byte of STR1[0] reads 250 because TablePad filled the field with spaces; STR1[9]
    // starts at 4 + 251 × 9 = 2263.
    EXPECT_EQ(b[4], 250);
    EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 8), "KEY");
    EXPECT_EQ(b[8], ' ');
    EXPECT_EQ(GetRawString(b, 4 + 251 * 9, 250).substr(0, 5), "LAST1");
    EXPECT_EQ(GetRawString(b, 2514, 250).substr(0, 4), "TA03");
    EXPECT_EQ(GetRawString(b, 2514 + 251 * 9, 250).substr(0, 5), "LAST2");
    EXPECT_EQ(GetInt32(b, 5024), -1);
    EXPECT_EQ(GetInt32(b, 5024 + 36), 77);
    EXPECT_EQ(GetDouble(b, 5064), 1.5);
    EXPECT_EQ(GetDouble(b, 5144 + 72), -2.25);
    EXPECT_EQ(GetDouble(b, 5224 + 72), 1e10);
    EXPECT_EQ(TableRecord::decode(b), r);

    TableRecord t = TableRecord::decode(b);
    // TableTrim removes the padding, and a blank text becomes empty.
    TableTrim(t);
    EXPECT_EQ(t.STR1[0], "KEY");
    EXPECT_EQ(t.STR1[1], "");
}

TEST(MovementRecordLayout, OffsetsAndPadding) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = 17;
    r.NUMRIF = 3;
    r.NUMAUX = 4;
    r.DATFLU = 45000.5;
    r.NUMFLU = 9;
    r.TIPRET = "C";
    r.TIPOPE = "I";
    r.TIPREC = "E";
    r.CODPAE = "05";
    r.DATMOV = 45351;
    r.NUMCTT = 1;
    r.TIPMOV = "S";
    r.NUMDOC = "DOC-1";
    r.TBIRRA = "BIONDA";
    r.DATPRE = 1.25;
    r.LITPRE = 2.5;
    r.GRAPRE = 12.5;
    r.RESPRE = 90.125;
    r.INIZIO = 1000;
    r.FINALE = 2000;
    r.LITRII = 999.5;
    r.GRAREA = 12.25;
    r.LMOSTO = "LOTTO1";
    r.ANNOTA = "NOTE";
    r.KIWATT = 1.1;
    r.MECUBI = 2.2;
    r.KILOGR = 3.3;
    r.ELITRI = 4.4;
    MovementPad(r);
    const Bytes b = r.encode();
    ASSERT_EQ(b.size(), 552u);
    struct IntAt {
        std::size_t off;
        std::int32_t v;
    };
    for (const auto& c : {IntAt{0, 17}, IntAt{4, 3}, IntAt{8, 4}, IntAt{24, 9}, IntAt{48, 1},
                          IntAt{224, 1000}, IntAt{228, 2000}}) {
        EXPECT_EQ(GetInt32(b, c.off), c.v) << c.off;
    }
    struct DoubleAt {
        std::size_t off;
        double v;
    };
    for (const auto& c :
         {DoubleAt{16, 45000.5}, DoubleAt{40, 45351}, DoubleAt{192, 1.25}, DoubleAt{200, 2.5},
          DoubleAt{208, 12.5}, DoubleAt{216, 90.125}, DoubleAt{232, 999.5}, DoubleAt{240, 12.25},
          DoubleAt{520, 1.1}, DoubleAt{528, 2.2}, DoubleAt{536, 3.3}, DoubleAt{544, 4.4}}) {
        EXPECT_EQ(GetDouble(b, c.off), c.v) << c.off;
    }
    struct TextAt {
        std::size_t off, width;
        std::string v;
    };
    for (const auto& c :
         {TextAt{28, 1, "C"}, TextAt{30, 1, "I"}, TextAt{32, 1, "E"}, TextAt{34, 2, "05"},
          TextAt{52, 1, "S"}, TextAt{54, 30, "DOC-1"}, TextAt{85, 100, "BIONDA"},
          TextAt{248, 20, "LOTTO1"}, TextAt{269, 250, "NOTE"}}) {
        // Each length byte equals the width because MovementPad filled every text.
        EXPECT_EQ(b[c.off], c.width) << c.off;
        EXPECT_EQ(std::string(GetRawString(b, c.off, c.width)), PadText(c.v, c.width)) << c.off;
    }
    // Zero padding comes before the doubles at 16, 40 and 192, which keeps each of them at a
    // multiple of 8.
    for (std::size_t off : {12, 13, 14, 15, 37, 38, 39, 186, 187, 188, 189, 190, 191}) {
        EXPECT_EQ(b[off], 0) << "padding byte " << off;
    }
    EXPECT_EQ(MovementRecord::decode(b), r);
    MovementRecord t = MovementRecord::decode(b);
    MovementTrim(t);
    EXPECT_EQ(t.LMOSTO, "LOTTO1");
    EXPECT_EQ(t.TIPREC, "E");
}

TEST(MovementRecordLayout, BlankIsSpacesAndZeros) {
    MovementRecord r;
    MovementBlank(r);
    const Bytes b = r.encode();
    EXPECT_EQ(b[54], 30);
    EXPECT_EQ(std::string(GetRawString(b, 54, 30)), std::string(30, ' '));
    EXPECT_EQ(GetDouble(b, 40), 0.0);
    // Trimming and then padding a blank record gives the blank record back.
    MovementRecord t = r;
    MovementTrim(t);
    EXPECT_EQ(t.ANNOTA, "");
    MovementPad(t);
    EXPECT_EQ(t, r);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Reading trimmed texts straight from the bytes gives what trimming the decoded
// texts gives, for blanks, control bytes, Windows-1252 letters and the bytes it
// leaves undefined.
TEST(MovementRecordLayout, TrimmedDecodeIsDecodeThenTrim) {
    // Blanks, tabs, a Windows-1252 letter, the undefined 0x81 and 0x8D, the euro, control bytes,
    // the no-break space 0xA0 and leading zero bytes.
    const std::vector<std::string> texts = {
        "",          "   ",   "\t PILS \t",    "caff\xE8 ",    " \x81\x8D ",
        "\x80 euro", "a\x01", "\x1F\x20x\x20", "\xA0nbsp\xA0", std::string(3, '\0') + "z"};
    using L = MovementRecord::Layout;
    for (const std::string& t : texts) {
        // Stored at its length, and padded to the field's width as the program
        // stores texts (the length byte then is the width: 100 is a "d").
        for (const bool padded : {false, true}) {
            // Fields left unwritten hold spaces.
            Bytes b(MovementRecord::kSize, 0x20);
            const auto put = [&](std::size_t off, std::size_t width) {
                std::string raw = t;
                if (padded) raw.resize(width, ' ');
                PutRawString(b, off, width, raw);
            };
            put(L::ANNOTA, L::wANNOTA);
            put(L::TBIRRA, L::wTBIRRA);
            put(L::NUMDOC, L::wNUMDOC);
            MovementRecord expected = MovementRecord::decode(b);
            MovementTrim(expected);
            // Must match both for the text at its own length and for the text padded to the width.
            EXPECT_EQ(MovementRecord::decodeTrimmed(b), expected) << t << " padded " << padded;
        }
    }
}

}  // namespace
}  // namespace veltrano
