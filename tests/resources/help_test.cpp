/* The help library: every panel the program and its help tables name exists in every
 * language, every link leads somewhere, and every panel is plain HTML that the help window
 * can show as written (balanced tags of a small set, UTF-8, a title, nothing external). */
#include "pm/win/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each entry serves both as a directory under the help folder and as the middle part of a resource
// file name, as in TVREDIT.de.rc.
const char *const kLanguages[] = {"en", "de"};

fs::path HelpDir() { return fs::path(TVREDIT_SOURCE_DIR) / "resources" / "help"; }

// Binary mode keeps every byte as it stands, so the offsets in reported problems are offsets in
// the file. A file that cannot be opened yields an empty string, which ParsePanel then reports as
// having no title.
std::string ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decodes each sequence to its code point instead of only checking bit patterns, because overlong
// forms and surrogates have well-formed bytes and show only in the value.
bool ValidUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the
        // ASCII test below.
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        unsigned long cp;
        if (c < 0x80) { ++i; continue; }
        // The lead byte gives n, the number of bytes to follow, and the top bits of the code
        // point. For C3 BC, n is 1 and cp starts as 3; the second byte makes it (3 << 6) | 0x3C =
        // 0xFC.
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs n following bytes. C0 AF decodes to 0x2F, below
        // kMin[1] = 0x80, so this overlong form is refused.
        static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

/* A panel as the checker sees it: its links, its anchors and what is wrong with it. */
struct Panel {
    std::vector<std::string> links;    // href values
    std::set<std::string> anchors;     // name= and id= values
    // Holds only what the panel's own text shows. Links are judged later by CheckLinks, which
    // needs all panels of the language.
    std::vector<std::string> problems;
};

// Names are in lower case, since ParsePanel lowers a tag before the lookup. Pictures and scripts
// are kept out simply by not being listed.
const std::set<std::string> kTags = {
    "html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "p", "a", "ul", "ol",
    "li", "dl", "dt", "dd", "table", "tr", "th", "td", "b", "i", "em", "strong", "code", "kbd",
    "pre", "br", "hr", "div", "span", "tt", "var"};
// These have no closing tag, so they are never put on the stack of open tags. A new void tag must
// be entered here and in kTags, or each use would count as never closed.
const std::set<std::string> kVoidTags = {"meta", "br", "hr"};
// Names without '&' and ';'. The lookup is case-sensitive, which is why both auml and Auml are
// listed.
const std::set<std::string> kEntities = {
    "amp", "lt", "gt", "quot", "nbsp", "ndash", "mdash", "middot", "hellip", "copy",
    "auml", "ouml", "uuml", "Auml", "Ouml", "Uuml", "szlig"};

// The cast matters because tolower is undefined for negative values, which bytes above 0x7F become
// where char is signed.
std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Checks the stretch from up to but not including to, which is either a run of text or a quoted
// attribute value. Problems are appended to out with offsets counted from the start of the whole
// text.
void CheckEntities(const std::string &text, size_t from, size_t to, std::vector<std::string> &out)
{
    for (size_t i = text.find('&', from); i != std::string::npos && i < to;
         i = text.find('&', i + 1)) {
        size_t semi = text.find(';', i);
        // A missing semicolon, or one beyond the stretch, leaves the name empty. An empty name is
        // not in kEntities, so a bare '&' is reported.
        std::string name = semi == std::string::npos || semi > to ? "" : text.substr(i + 1, semi - i - 1);
        bool ok = false;
        // Only decimal references pass: &#9660; is accepted, while &#x25BC; fails at the x. A lone
        // '#' falls through to the table and fails there.
        if (name.size() > 1 && name[0] == '#')
            ok = std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        else
            ok = kEntities.count(name) > 0;
        if (!ok)
            out.push_back("bad entity at offset " + std::to_string(i));
    }
}

// One pass from '<' to '<', with a stack of open tags. Most faults are noted and the scan goes on,
// so one run reports several. It stops early only where a comment, declaration, tag or style block
// has no end, since what follows could not be told apart.
Panel ParsePanel(const std::string &text)
{
    Panel panel;
    auto &bad = panel.problems;
    if (!ValidUtf8(text))
        bad.push_back("not valid UTF-8");
    std::vector<std::string> open;
    std::string title;
    bool inTitle = false, sawTitle = false;
    size_t i = 0;
    while (i < text.size()) {
        size_t lt = text.find('<', i);
        size_t textEnd = lt == std::string::npos ? text.size() : lt;
        CheckEntities(text, i, textEnd, bad);
        if (inTitle)
            title += text.substr(i, textEnd - i);
        if (lt == std::string::npos)
            break;
        // Must come before the test for "<!", which a comment matches too: a comment may hold '>'
        // and ends only at "-->".
        if (text.compare(lt, 4, "<!--") == 0) {
            size_t end = text.find("-->", lt + 4);
            if (end == std::string::npos) { bad.push_back("unterminated comment"); break; }
            i = end + 3;
            continue;
        }
        if (text.compare(lt, 2, "<!") == 0) {
            size_t end = text.find('>', lt);
            if (end == std::string::npos) { bad.push_back("unterminated declaration"); break; }
            i = end + 1;
            continue;
        }
        size_t p = lt + 1;
        bool closing = p < text.size() && text[p] == '/';
        if (closing)
            ++p;
        size_t nameStart = p;
        while (p < text.size() && std::isalnum(static_cast<unsigned char>(text[p])))
            ++p;
        std::string name = Lower(text.substr(nameStart, p - nameStart));
        // Going on one byte after the '<' treats the rest as text and makes sure the loop
        // advances.
        if (name.empty()) { bad.push_back("stray '<' at offset " + std::to_string(lt)); i = lt + 1; continue; }
        // Attributes up to the closing '>', quoted values may hold '>'.
        std::map<std::string, std::string> attrs;
        bool closed = false;
        while (p < text.size()) {
            while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
            if (p < text.size() && text[p] == '>') { closed = true; ++p; break; }
            size_t an = p;
            while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '=' && text[p] != '>') ++p;
            std::string attr = Lower(text.substr(an, p - an));
            std::string value;
            if (p < text.size() && text[p] == '=') {
                ++p;
                if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                    char q = text[p++];
                    // The value runs to the same kind of quote that opened it, so it may hold '>'
                    // or the other quote. Without a closing quote p jumps to the end and the tag
                    // is reported as unterminated.
                    size_t end = text.find(q, p);
                    if (end == std::string::npos) { p = text.size(); break; }
                    CheckEntities(text, p, end, bad);
                    value = text.substr(p, end - p);
                    p = end + 1;
                } else {
                    size_t vs = p;
                    while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '>') ++p;
                    value = text.substr(vs, p - vs);
                }
            }
            if (attr.empty()) { ++p; continue; }
            attrs[attr] = value;
        }
        if (!closed) { bad.push_back("unterminated tag <" + name + ">"); break; }
        i = p;

        // A refused tag is not put on the stack, so its closing tag is refused here as well and
        // does not upset the nesting of the others.
        if (!kTags.count(name)) { bad.push_back("tag <" + name + "> not allowed"); continue; }
        if (closing) {
            if (kVoidTags.count(name)) { bad.push_back("</" + name + "> closes a void tag"); continue; }
            // A wrong closing tag leaves the stack alone. In <p><b>text</p></b> the </p> is
            // reported against b, then </b> matches, and p stays open, so </body> is reported too.
            if (open.empty() || open.back() != name) {
                bad.push_back("</" + name + "> closes <" + (open.empty() ? std::string("nothing") : open.back()) + ">");
                continue;
            }
            open.pop_back();
            if (name == "title") inTitle = false;
            continue;
        }
        for (const auto &[attr, value] : attrs) {
            // The rfind with position 0 is a prefix test: it catches onclick and every other
            // attribute that begins with "on".
            if (attr == "src" || attr.rfind("on", 0) == 0)
                bad.push_back("attribute " + attr + " not allowed");
            if (attr == "style" && Lower(value).find("url(") != std::string::npos)
                bad.push_back("style refers to an outside resource");
            if (attr == "href") panel.links.push_back(value);
            if (attr == "name" || attr == "id") panel.anchors.insert(value);
        }
        if (name == "title") {
            // The head must be the direct parent, not just some outer tag.
            if (open.empty() || open.back() != "head") bad.push_back("<title> outside <head>");
            if (sawTitle) bad.push_back("second <title>");
            sawTitle = inTitle = true;
        }
        if (name == "style") {
            // The content is CSS, so it is skipped without looking for tags or entities. The end
            // tag is consumed here as well (8 is the length of "</style>"), which is why style
            // never goes on the stack. The search wants the end tag in lower case.
            size_t end = text.find("</style>", i);
            if (end == std::string::npos) { bad.push_back("unterminated <style>"); break; }
            if (Lower(text.substr(i, end - i)).find("url(") != std::string::npos ||
                Lower(text.substr(i, end - i)).find("@import") != std::string::npos)
                bad.push_back("style refers to an outside resource");
            i = end + 8;
            continue;
        }
        if (name == "html" && !open.empty()) bad.push_back("<html> inside another tag");
        if (!kVoidTags.count(name))
            open.push_back(name);
    }
    // Innermost first, the order in which the tags should have been closed.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        bad.push_back("<" + *it + "> never closed");
    // For a title of blanks alone the search returns npos, and the erase then empties the string,
    // so it counts as no title.
    title.erase(0, title.find_first_not_of(" \t\r\n"));
    if (!sawTitle || title.empty())
        bad.push_back("no title");
    return panel;
}

/* Problems of the links of one panel against the panels of its language. */
std::vector<std::string> CheckLinks(const Panel &panel, const std::map<std::string, Panel> &language,
                                    const std::string &self)
{
    std::vector<std::string> bad;
    for (const std::string &href : panel.links) {
        // "2.html#x" splits into file "2.html" and anchor "x". Without a '#' the whole link is the
        // file, and "#x" leaves the file empty, which means the panel itself.
        std::string file = href.substr(0, href.find('#'));
        std::string anchor = href.find('#') == std::string::npos ? "" : href.substr(href.find('#') + 1);
        if (file.empty())
            file = self;
        // All panels of a language lie in one directory, so a separator or a scheme's colon can
        // only point outside it.
        if (file.find('/') != std::string::npos || file.find(':') != std::string::npos ||
            file.find('\\') != std::string::npos) {
            bad.push_back("link " + href + " leaves the help library");
            continue;
        }
        auto target = language.find(file);
        if (target == language.end()) {
            bad.push_back("link " + href + " leads nowhere");
            continue;
        }
        if (!anchor.empty() && !target->second.anchors.count(anchor))
            bad.push_back("link " + href + " names a missing anchor");
    }
    return bad;
}

std::map<std::string, Panel> LoadLanguage(const std::string &lang)
{
    std::map<std::string, Panel> panels;
    // Keyed by bare file name, the form links use, so that CheckLinks can look a target up
    // directly.
    for (const auto &entry : fs::directory_iterator(HelpDir() / lang))
        if (entry.path().extension() == ".html")
            panels[entry.path().filename().string()] = ParsePanel(ReadFile(entry.path()));
    return panels;
}

/* Every panel id the program can ask the help window for: the panel constants of its
 * resource ids and every panel of the help tables of every resource library. */
std::set<unsigned> NamedPanels()
{
    std::set<unsigned> ids;
    for (const char *lang : kLanguages) {
        std::string error;
        auto lib = pm::res::ParseFile(TVREDIT_SOURCE_DIR "/resources/TVREDIT." + std::string(lang) + ".rc", &error);
        EXPECT_TRUE(lib) << error;
        // The failure is recorded above without ending the function, as gtest's fatal assertions
        // need a function returning void. The other language is still read.
        if (!lib)
            continue;
        for (const auto &[name, value] : lib->defines)
            if (name.rfind("PANEL_", 0) == 0)
                ids.insert(static_cast<unsigned>(value));
        for (const auto &[id, table] : lib->helpTables)
            for (const auto &item : table.items)
                ids.insert(item.extended);
        for (const auto &[id, sub] : lib->helpSubtables)
            for (const auto &item : sub.items)
                ids.insert(item.panel);
    }
    return ids;
}

// Accepts 2950.html but not 02950.html: the id tests build names with to_string, which writes no
// leading zeros, so each id has one spelling. The first dot counts, so 1.2.html is refused.
bool PanelFileName(const std::string &name)
{
    if (name == "index.html" || name == "using.html")
        return true;
    size_t dot = name.find('.');
    return dot > 0 && name.substr(dot) == ".html" && name[0] != '0' &&
           std::all_of(name.begin(), name.begin() + static_cast<long>(dot),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

TEST(HelpLibrary, EveryPanelTheProgramNamesExistsInEveryLanguage)
{
    std::set<unsigned> named = NamedPanels();
    // Two known ids prove that the resources were really read; with an empty set the loop below
    // would pass without checking anything.
    ASSERT_TRUE(named.count(2950) && named.count(4210)) << "keys help and file dialog panels";
    for (const char *lang : kLanguages) {
        for (unsigned id : named)
            EXPECT_TRUE(fs::exists(HelpDir() / lang / (std::to_string(id) + ".html")))
                << lang << ": panel " << id << " is missing";
        EXPECT_TRUE(fs::exists(HelpDir() / lang / "index.html")) << lang;
        EXPECT_TRUE(fs::exists(HelpDir() / lang / "using.html")) << lang;
    }
}

TEST(HelpLibrary, LanguagesHoldTheSamePanelsUnderTheirIds)
{
    std::map<std::string, std::set<std::string>> files;
    for (const char *lang : kLanguages)
        for (const auto &entry : fs::directory_iterator(HelpDir() / lang)) {
            std::string name = entry.path().filename().string();
            // Applies to every entry of the directory, so a stray picture or subfolder fails the
            // test too.
            EXPECT_TRUE(PanelFileName(name)) << lang << "/" << name << " is not named by a panel id";
            files[lang].insert(name);
        }
    // The two languages are named outright, so a language added to kLanguages needs a comparison
    // of its own here.
    EXPECT_EQ(files["en"], files["de"]);
}

TEST(HelpLibrary, PanelsAreWellFormedAndLinksResolve)
{
    for (const char *lang : kLanguages) {
        auto panels = LoadLanguage(lang);
        // An empty directory would otherwise pass, as the loops would have nothing to check.
        ASSERT_FALSE(panels.empty()) << lang;
        for (const auto &[file, panel] : panels) {
            for (const auto &problem : panel.problems)
                ADD_FAILURE() << lang << "/" << file << ": " << problem;
            for (const auto &problem : CheckLinks(panel, panels, file))
                ADD_FAILURE() << lang << "/" << file << ": " << problem;
        }
        // The language of a panel is the language of its directory.
        for (const auto &[file, panel] : panels) {
            // The panel does not keep its text, so the file is read again. The match is literal:
            // double quotes, and lang as the only attribute.
            std::string text = ReadFile(HelpDir() / lang / file);
            EXPECT_NE(text.find("<html lang=\"" + std::string(lang) + "\">"), std::string::npos)
                << lang << "/" << file;
        }
    }
}

TEST(HelpLibrary, IndexListsEveryPanel)
{
    for (const char *lang : kLanguages) {
        auto panels = LoadLanguage(lang);
        // If index.html is missing, operator[] adds an empty panel, and every other panel is then
        // reported as not listed.
        const Panel &index = panels["index.html"];
        // Links are compared whole, so the index needs a link without an anchor: "2950.html#x"
        // would not count for 2950.html.
        std::set<std::string> listed(index.links.begin(), index.links.end());
        for (const auto &[file, panel] : panels) {
            if (file != "index.html") {
                EXPECT_TRUE(listed.count(file)) << lang << ": the index does not list " << file;
            }
        }
    }
}

/* The checker itself: each fault of a panel is found, and a sound panel passes. */
TEST(HelpLibrary, CheckerFindsTheFaultsOfAPanel)
{
    // Head and tail are sound by themselves, so any problem found comes from the body of the case.
    const std::string head = "<!DOCTYPE HTML><html lang=\"en\"><head><title>T</title></head><body>";
    const std::string tail = "</body></html>";
    struct Case {
        const char *what;
        std::string body;
        std::string expect;  // part of the problem text; empty for a sound panel
    } cases[] = {
        {"sound", "<p>A <b>bold</b> <a href=\"2.html#x\">link</a> &amp; &#9660;<br></p>", ""},
        {"unclosed", "<p>text", "<p> never closed"},
        {"crossed", "<p><b>text</p></b>", "</p> closes <b>"},
        {"unknown tag", "<script>x</script>", "not allowed"},
        {"picture", "<p><img src=\"a.png\"></p>", "tag <img> not allowed"},
        {"handler", "<p onclick=\"x\">t</p>", "attribute onclick"},
        {"outside link", "<p><a href=\"http://example.org/\">x</a></p>", "leaves the help library"},
        {"missing panel", "<p><a href=\"9999.html\">x</a></p>", "leads nowhere"},
        {"missing anchor", "<p><a href=\"2.html#nope\">x</a></p>", "missing anchor"},
        {"bad entity", "<p>Tom & Jerry</p>", "bad entity"},
        {"latin-1", "<p>Gr\xfc\xdf" "e</p>", "not valid UTF-8"},
        {"style import", "<p style=\"background: url(x.png)\">t</p>", "outside resource"},
    };
    // The panel the cases link to as 2.html. Its one anchor is x, so "2.html#x" resolves and
    // "2.html#nope" does not.
    Panel target = ParsePanel(head + "<p><a name=\"x\">x</a></p>" + tail);
    for (const auto &c : cases) {
        Panel panel = ParsePanel(head + c.body + tail);
        std::map<std::string, Panel> language = {{"1.html", panel}, {"2.html", target}};
        std::vector<std::string> problems = panel.problems;
        for (const auto &p : CheckLinks(panel, language, "1.html"))
            problems.push_back(p);
        if (c.expect.empty()) {
            EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
        } else {
            // One match is enough, since a single fault often brings others: the unclosed <p> also
            // makes </body> and </html> mismatch.
            EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                    [&](const std::string &p) { return p.find(c.expect) != std::string::npos; }))
                << c.what << ": expected \"" << c.expect << "\"";
        }
    }
    // These two need a faulty head, so they are written out whole instead of using the shared one.
    EXPECT_FALSE(ParsePanel("<html><head></head><body></body></html>").problems.empty()) << "no title";
    EXPECT_FALSE(ParsePanel("<html><body><title>T</title></body></html>").problems.empty())
        << "title outside head";
}
