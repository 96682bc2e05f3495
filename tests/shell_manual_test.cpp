// The user manual: each window's page and anchor exist in the pages the program
// opens, and the index leads to every topic.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "shell/manual.h"

namespace veltrano {
namespace {

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string, which
// the picture test rejects.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Manual, EachWindowOpensAPageAndAnchorThatExist) {
    const std::string folder = ManualFolder();
    ASSERT_FALSE(folder.empty());
    struct Case {
        std::string window;
        std::string page;
    };
    const Case cases[] = {
        {"TFMAIN", "index.html"},
        {"TFINFO", "index.html#info"},
        {"TFDATIAZIENDA", "primo-avvio.html#azienda"},
        {"TFPERCORSI", "primo-avvio.html#impostazioni"},
        {"TFPREVENTIVA", "registrazioni.html#preventiva"},
        {"TFINVIA_PEC", "registrazioni.html#pec"},
        {"TFPRODUZIONE", "registrazioni.html#cotta"},
        {"TFCARSCAMP", "registrazioni.html#materie"},
        {"TFCONDIZIONAMENTO", "registrazioni.html#condizionamento"},
        {"TFSTORIA", "registrazioni.html#storia"},
        {"TFACCISE_DA_I", "accisa.html#record-e"},
        {"TFCREAFIRMAINVIAREGISTRO", "accisa.html#flusso"},
        {"TFCREAFIRMAINVIACHILKAT", "accisa.html#flusso"},
        {"TFSTAREG_CONDIZIONATO", "stampe.html#dialogo"},
        {"TFSTAREGCARSCAMP", "stampe.html#dialogo"},
        {"TFRICREGC", "ricerche.html#csv"},
        {"TFSIT_MOSTO", "ricerche.html#situazioni"},
        {"TFSALVACOPIA", "postazioni.html#copie"},
        {"TFSCONOSCIUTA", "index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(ManualPage(c.window), c.page);
        // When there is no '#', substr(0, npos) keeps the whole page name.
        const std::size_t hash = c.page.find('#');
        const std::string file = JoinPath(folder, c.page.substr(0, hash));
        ASSERT_TRUE(FileExists(file)) << file;
        if (hash != std::string::npos) {
            EXPECT_NE(Read(file).find("id=\"" + c.page.substr(hash + 1) + "\""), std::string::npos)
                << "anchor of " << c.page;
        }
        EXPECT_EQ(ManualAddress(c.window), "file://" + JoinPath(folder, c.page));
    }
}

// The index must declare lang="it" and link to each topic page, and each page must have an <h1>.
// Every href on a page must name a file that exists; an href made only of an anchor leaves an
// empty target and is skipped.
TEST(Manual, TheIndexLeadsToEveryTopicInItalian) {
    const std::string folder = ManualFolder();
    ASSERT_FALSE(folder.empty());
    const std::string index = Read(JoinPath(folder, "index.html"));
    EXPECT_NE(index.find("lang=\"it\""), std::string::npos);
    for (const char* page : {"primo-avvio.html", "registrazioni.html", "accisa.html", "stampe.html",
                             "ricerche.html", "postazioni.html"}) {
        EXPECT_NE(index.find(std::string("href=\"") + page + "\""), std::string::npos) << page;
        const std::string text = Read(JoinPath(folder, page));
        EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
        // Every link between the pages leads to a page that is there.
        for (std::size_t at = text.find("href=\""); at != std::string::npos;
             at = text.find("href=\"", at + 1)) {
            // 6 is the length of `href="`, so `start` is the first character of the link.
            const std::size_t start = at + 6;
            std::string target = text.substr(start, text.find('"', start) - start);
            target = target.substr(0, target.find('#'));
            if (!target.empty()) {
                EXPECT_TRUE(FileExists(JoinPath(folder, target))) << target;
            }
        }
    }
}

// The pictures and the links of every page: each picture is there beside the pages
// (the screenshots folder), each link to a part of a page finds that part.
TEST(Manual, EveryPictureAndAnchorAPageNamesIsThere) {
    const std::string folder = ManualFolder();
    ASSERT_FALSE(folder.empty());
    // Collects the value of every name="..." attribute that is preceded by a space. The space
    // keeps "src" from matching inside "data-src".
    const auto attributes = [](const std::string& text, const std::string& name) {
        std::vector<std::string> values;
        const std::string opening = " " + name + "=\"";
        for (std::size_t at = text.find(opening); at != std::string::npos;
             at = text.find(opening, at + 1)) {
            const std::size_t start = at + opening.size();
            values.push_back(text.substr(start, text.find('"', start) - start));
        }
        return values;
    };
    int pictures = 0;
    for (const char* page : {"index.html", "primo-avvio.html", "registrazioni.html", "accisa.html",
                             "stampe.html", "ricerche.html", "postazioni.html"}) {
        SCOPED_TRACE(page);
        const std::string text = Read(JoinPath(folder, page));
        ASSERT_FALSE(text.empty());
        for (const std::string& src : attributes(text, "src")) {
            // Every picture path must start with "../screenshots/" and is resolved relative to the
            // manual folder.
            EXPECT_EQ(src.rfind("../screenshots/", 0), 0u) << src;
            EXPECT_TRUE(FileExists(JoinPath(folder, src))) << src;
            ++pictures;
        }
        for (const std::string& href : attributes(text, "href")) {
            const std::size_t hash = href.find('#');
            if (hash == std::string::npos) continue;
            // An href starting with '#' points into the same page; otherwise the part before '#'
            // names the target page. Links without '#' are left to the previous test.
            const std::string target = hash == 0 ? page : href.substr(0, hash);
            EXPECT_NE(Read(JoinPath(folder, target)).find("id=\"" + href.substr(hash + 1) + "\""),
                      std::string::npos)
                << href;
        }
    }
    // This guards against a manual with no pictures, where the loop above would check nothing.
    EXPECT_GT(pictures, 0) << "the manual shows the windows";
}

}  // namespace
}  // namespace veltrano
