// The arguments of `veltrano-admin print` and the books it cannot print yet.
#include <gtest/gtest.h>

#include <sstream>

#include "admin/commands.h"
#include "admin/print_command.h"
#include "core/dates.h"
#include "prints/print_books.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using admin::ParsePrintArguments;
using admin::PrintOptions;

// Splits on whitespace as a shell would without quoting, so a value that contains a space cannot
// be written in these tests.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST(AdminPrintArguments, OptionsBecomeFieldsInTheOrderGiven) {
    // Options come both before and after the book; the folder is the last bare word.
    const auto parsed = ParsePrintArguments(
        Words("mosto --to 31/01/2026 --from 01/01/2026 --per-day --choice 1 --row 7 --protocol "
              "P.12 --manual --today 05/02/2026 --pdf out.pdf lavoro"));
    ASSERT_TRUE(std::holds_alternative<PrintOptions>(parsed)) << std::get<std::string>(parsed);
    const PrintOptions& o = std::get<PrintOptions>(parsed);
    EXPECT_EQ(o.book, "mosto");
    EXPECT_EQ(o.folder, "lavoro");
    EXPECT_EQ(o.pdf, "out.pdf");
    EXPECT_TRUE(o.perDay);
    ASSERT_TRUE(o.today);
    EXPECT_EQ(*o.today, EncodeDate(2026, 2, 5));
    // Only these options stay in options, in the order typed; a flag such as --manual is stored
    // with the value "1", while --per-day, --today and --pdf become fields of their own and do not
    // appear here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"--to", "31/01/2026"}, {"--from", "01/01/2026"}, {"--choice", "1"},
        {"--row", "7"},         {"--protocol", "P.12"},   {"--manual", "1"}};
    EXPECT_EQ(o.options, expected);

    // With no folder word the folder is "." and both section flags stay false.
    const auto bare = ParsePrintArguments(Words("mosto --pdf a.pdf"));
    ASSERT_TRUE(std::holds_alternative<PrintOptions>(bare));
    EXPECT_EQ(std::get<PrintOptions>(bare).folder, ".");
    EXPECT_FALSE(std::get<PrintOptions>(bare).perDay);
    EXPECT_FALSE(std::get<PrintOptions>(bare).perMaterial);
    const auto sections = ParsePrintArguments(Words("materie-prime --per-material --pdf a.pdf"));
    ASSERT_TRUE(std::holds_alternative<PrintOptions>(sections));
    EXPECT_TRUE(std::get<PrintOptions>(sections).perMaterial);
    // --per-material becomes a field and is not added to options.
    EXPECT_TRUE(std::get<PrintOptions>(sections).options.empty());
}

TEST(AdminPrintArguments, WrongArgumentsAreRefusedWithAReason) {
    // why is a fragment that must occur in the parser's refusal text, not the whole message.
    struct Case {
        const char* args;
        const char* why;
    } cases[] = {
        {"mosto --from 01/01/2026 --to 02/01/2026 --frobnicate --pdf a.pdf", "opzione sconosciuta"},
        {"mosto --from 01/01/2026 --to 02/01/2026", "--pdf"},
        {"--pdf a.pdf", "indicare il libro"},
        {"mosto --choice 3 --pdf a.pdf", "--choice vuole 0, 1 o 2"},
        {"mosto --row sette --pdf a.pdf", "--row vuole un numero intero"},
        {"mosto --sheets -1 --pdf a.pdf", "--sheets vuole un numero intero"},
        {"mosto --today 31/02/2026 --pdf a.pdf", "data non valida"},
        {"mosto --from 01/01/2026 --from 02/01/2026 --pdf a.pdf", "due volte"},
        {"mosto --pdf a.pdf one two", "troppi argomenti"},
        {"mosto --pdf", "--pdf vuole un valore"},
        {"mosto --pdf a.pdf --protocol", "--protocol vuole un valore"},
    };
    // SCOPED_TRACE puts the argument line in every failure message, so a failing case can be told
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto parsed = ParsePrintArguments(Words(c.args));
        // A refusal comes back as the string alternative of the variant.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_NE(std::get<std::string>(parsed).find(c.why), std::string::npos)
            << std::get<std::string>(parsed);
    }
}

// Every book has its dialog; wrong options for a book are refused before
// anything is read or written.
TEST(AdminPrintArguments, EveryBookAndTheOptionsItTakes) {
    testing::TempWorkFolder work;
    std::vector<std::string> names;
    // Each entry found by its name must be that very entry, which shows names are unique.
    for (const PrintBook& b : PrintBooks()) {
        EXPECT_EQ(FindPrintBook(b.name), &b);
        EXPECT_TRUE(b.make) << b.name;
        names.push_back(b.name);
    }
    const std::vector<std::string> expected = {
        "mosto",         "condizionato",    "condizionato-cauzioni",
        "materie-prime", "riepilogo-mosto", "riepilogo-materie-prime"};
    EXPECT_EQ(names, expected);
    // The lookup matches case exactly, so a capitalised name is not found.
    EXPECT_EQ(FindPrintBook("Mosto"), nullptr);

    struct Case {
        const char* book;
        std::vector<std::pair<std::string, std::string>> options;
        bool perDay;
        const char* why;
        // Defaults to false, so cases that do not set it can leave it out.
        bool perMaterial = false;
    } cases[] = {
        {"mosto", {{"--to", "31/01/2026"}, {"--material", "MALTO"}}, false, "--material vale solo"},
        {"mosto", {{"--to", "31/01/2026"}}, false, "indicare --from"},
        {"mosto", {{"--from", "01/01/2026"}}, false, "indicare --to"},
        {"riepilogo-mosto",
         {{"--to", "31/01/2026"}, {"--from", "01/01/2026"}},
         false,
         "riepiloghi"},
        {"riepilogo-mosto", {{"--to", "31/01/2026"}, {"--choice", "2"}}, false, "0 o 1"},
        {"riepilogo-materie-prime", {{"--to", "31/01/2026"}}, true, "--per-day"},
        {"birra", {{"--to", "31/01/2026"}}, false, "libro sconosciuto: birra"},
        {"mosto",
         {{"--from", "01/01/2026"}, {"--to", "31/01/2026"}},
         true,
         "--per-material vale solo",
         true},
        {"materie-prime",
         {{"--from", "01/01/2026"}, {"--to", "31/01/2026"}},
         false,
         "--per-material vale solo",
         true},
        {"materie-prime",
         {{"--from", "01/01/2026"}, {"--to", "31/01/2026"}, {"--material", "MALTO PILS"}},
         true,
         "non sceglie una materia prima"},
    };
    // These refusals come from CommandPrint, not from the parser: the options are filled straight
    // into PrintOptions, and the folder is a real work folder, so any refusal has to happen before
    // reading or writing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        PrintOptions o;
        o.book = c.book;
        o.folder = work.folders().work;
        o.pdf = work.path("x.pdf");
        o.options = c.options;
        o.perDay = c.perDay;
        o.perMaterial = c.perMaterial;
        std::ostringstream out, err;
        // kExitUsage is the only status accepted here, and the missing PDF shows that nothing was
        // written.
        EXPECT_EQ(admin::CommandPrint(o, out, err), admin::kExitUsage);
        EXPECT_NE(err.str().find(c.why), std::string::npos) << err.str();
        EXPECT_FALSE(FileExists(o.pdf));
    }
}

}  // namespace
}  // namespace veltrano
