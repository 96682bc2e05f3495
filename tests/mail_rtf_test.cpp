// The message templates' rich text: what the program writes and what it reads,
// including files written by other programs.
#include <gtest/gtest.h>

#include "mail/rtf.h"

namespace veltrano {
namespace {

TEST(RtfTest, WritesWindows1252EscapesAndEndsEveryLineWithPar) {
    EXPECT_EQ(WriteRtf("Città {x} \\y\n€ Łódź\t1"),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
              "\\viewkind4\\pard\\f0\\fs20 Citt\\'e0 \\{x\\} \\\\y\\par\r\n"
              "\\'80 \\u321?\\'f3d\\u378?\\tab 1\\par\r\n}\r\n");
}

TEST(RtfTest, WhatIsWrittenReadsBackAsTheSameText) {
    // The empty text, code-page accents and typography, braces, backslashes and a literal \par,
    // characters outside the code page up to one beyond 16 bits, tabs, a blank line and a last
    // line with no ending.
    const char* cases[] = {
        "",
        "Buongiorno",
        "In allegato il bilancio di cui in oggetto.",
        "riga uno\n\nriga tre dopo una vuota",
        "perché sì, città e caffè: €, «», “virgolette”, … – —",
        "graffe {aperte} e \\ barre \\\\ doppie, \\par non è un comando",
        "fuori dal codice: Łódź, Ωμέγα, 漢字 e 🍺",
        "\ttabulato\tin mezzo",
        "ultima riga senza fine",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Each case must survive write then read byte for byte; the trace names the failing text.
        EXPECT_EQ(ReadRtf(WriteRtf(text)), text);
    }
    // Line ends of any kind become one; those at the end are dropped.
    EXPECT_EQ(ReadRtf(WriteRtf("a\r\nb\rc\n\n")), "a\nb\nc");
}

TEST(RtfTest, ReadsFilesWrittenByOtherPrograms) {
    // what labels the case in the trace, rtf is the input, text the expected UTF-8 result.
    struct Case {
        const char* what;
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"a word processor's small document",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1040{\\fonttbl{"
         "\\f0\\fnil\\fcharset0 "
         "Calibri;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 "
         "\r\n\\pard\\sa200\\sl276"
         "\\slmult1\\f0\\fs22\\lang16 Spett.le Ufficio delle Dogane,\\par\r\nin allegato la "
         "comunicazione n.\\~3.\\par\r\nDistinti saluti\\par\r\n}\r\n",
         "Spett.le Ufficio delle Dogane,\nin allegato la comunicazione n.\xC2\xA0"
         "3.\nDistinti saluti"},
        {"a rich edit control with Windows-1252 escapes",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fnil Tahoma;}}\r\n"
         "\\viewkind4\\uc1\\pard\\f0\\fs16 Buongiorno\\par\r\n\\par\r\nperch\\'e9 s\\'ec, \\'80 "
         "10\\par\r\n}\r\n",
         "Buongiorno\n\nperché sì, € 10"},
        {"a full word processor: tables of styles, colours, information, Unicode with fallback",
         "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0{\\fonttbl{\\f0\\froman"
         "\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}}{\\colortbl;"
         "\\red0\\green0\\blue0;}{\\stylesheet{\\ql \\f0\\fs24 Normal;}}{\\info{\\title Lettera}"
         "{\\author Ufficio}}{\\*\\rsidtbl \\rsid123}\\pard\\plain Importo: \\u8364\\'80 5,00 "
         "\\ldblquote ok\\rdblquote{\\b  grassetto}\\line seconda\\par}",
         "Importo: € 5,00 “ok” grassetto\nseconda"},
        {"Unicode without fallback and a character beyond 16 bits",
         "{\\rtf1\\uc0 a\\u8364 b \\u-10180\\u-8326 c}", "a€b 🍺c"},
        {"a fallback of two characters", "{\\rtf1\\uc2 x\\u937 ??y}", "xΩy"},
        {"unknown starred destinations and pictures skipped, fields keep their result",
         "{\\rtf1 A{\\*\\ignoto testo nascosto}B{\\pict\\pngblip 89504e47}C{\\field{\\*\\fldinst "
         "HYPERLINK \"x\"}{\\fldrslt link}}\\par}",
         "ABClink"},
        {"binary data skipped", "{\\rtf1 a\\bin4 }}{{b}", "ab"},
        {"damage: unbalanced groups and broken escapes",
         "{\\rtf1 uno\\par due\\'zz tre}}} quattro{{", "uno\ndue tre quattro"},
        {"a control word at the very end", "{\\rtf1 fine\\", "fine"},
        {"not rich text at all", "riga uno\r\nriga due\r\n", "riga uno\nriga due"},
        {"plain text in Windows-1252", "perch\xE9 s\xEC", "perché sì"},
    };
    // Extra closing braces and the broken \'zz escape are dropped and reading goes on; a trailing
    // lone backslash adds nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadRtf(c.rtf), c.text);
    }
}

TEST(RtfTest, GroupsNestedFarPastAnyDocumentAreReadWithoutLosingTheirPlace) {
    // 100000 opening and closing braces, nested inside each other around the text they enclose.
    const std::string open(100000, '{');
    const std::string close(100000, '}');
    struct Case {
        const char* what;
        std::string rtf;
        const char* text;
    };
    // First case: B lies inside the skipped destination after the deep groups close, so only A and
    // C remain. Second: the deep x and its \par are lost, B after the groups is kept, and its
    // final \par is dropped like any trailing line end. Third: unclosed groups leave only what
    // came before them.
    const Case cases[] = {
        {"deep groups inside a skipped destination: what follows them stays skipped",
         "{\\rtf1 A{\\*\\ignoto " + open + "x" + close + "B}C}", "AC"},
        {"deep groups in the body: the text after them is kept, what is too deep is not",
         "{\\rtf1 A" + open + "x\\par" + close + "B\\par}", "AB"},
        {"deep groups never closed", "{\\rtf1 A" + open + "x\\'e9\\u937?", "A"},
    };
    // Each input must be read to its end, with the deep groups not shifting what is skipped or
    // kept afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadRtf(c.rtf), c.text);
    }
}

}  // namespace
}  // namespace veltrano
