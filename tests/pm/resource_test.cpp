// The resource library: the script reader on small fixtures and broken input, and the
// program's own libraries in every language checked against the ids the program uses.
#include "pm/win/resource.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pm::res::Library;
using pm::res::MenuItem;
using pm::res::ParseError;

// the standard dialog buttons, whose ids are the system's
constexpr USHORT kDidOk = 1;
constexpr USHORT kDidCancel = 2;

// A failed parse is recorded with EXPECT because gtest's ASSERT macros return void and cannot be
// used in a function with a result. The caller may therefore get null back and has to ASSERT_TRUE
// the pointer before it looks anything up.
std::unique_ptr<Library> MustParse(const std::string &text, const std::string &path = "t.rc")
{
    std::string error;
    auto lib = pm::res::Parse(text, path, &error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

// An unknown name records a failure and yields 0, so the calling test runs on. A 0 in an or-ed
// mask would add no bits, so the failure recorded here is what points at the misspelt name.
ULONG Builtin(const char *name)
{
    auto v = pm::res::BuiltinValue(name);
    EXPECT_TRUE(v.has_value()) << name;
    return v.value_or(0);
}

void WriteFile(const std::string &path, const std::string &text)
{
    // Binary mode keeps "\n" as one byte on every platform. The temporary stream is destroyed at
    // the end of the statement, which closes the file, so a parse on the next line reads it
    // complete.
    std::ofstream(path, std::ios::binary) << text;
}

// ---- the reader on fixtures ------------------------------------------------------------

TEST(ResourceScript, ReadsEveryKindOfStatement)
{
    // Several lookups further down rest on values computed in this script: IDM_B is (10 + 1) = 11,
    // SUB is 0x100, and Gamma has the literal id 12. HELPTABLE refers to subtable 1001 before
    // HELPSUBTABLE defines it, so the reader has to accept forward references and can check them
    // only after the later statement is read.
    auto lib = MustParse(R"(
        #define IDM_A 10
        #define IDM_B (IDM_A + 1)   /* expressions of names */
        #define SUB   0x100
        STRINGTABLE { 1, "one" 2 "two" " joined" }
        MESSAGETABLE PRELOAD { 7, "seven %1" }
        MENU 1 {
            MENUITEM "~Alpha\tCtrl+A", IDM_A
            MENUITEM SEPARATOR
            SUBMENU "~Sub", SUB {
                MENUITEM "~Beta", IDM_B, MIS_TEXT, MIA_CHECKED | MIA_DISABLED
                SUBMENU "~Deeper", 0x101 { MENUITEM "~Gamma", 12 }
            }
        }
        ACCELTABLE 1 {
            "a", IDM_A, CONTROL
            VK_F1, IDM_B, VIRTUALKEY, HELP ; VK_DELETE, 12, VIRTUALKEY, SHIFT
        }
        POINTER 100 "pointer.png"
        ICON 1 "icon.svg"
        DLGTEMPLATE 50 {
            DIALOG "Title", 50, 1, 2, 100, 80, WS_VISIBLE | FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU
            PRESPARAMS PP_FONTNAMESIZE, "8.Helv"
            {
                LTEXT "Label", -1, 5, 60, 40, 8
                ENTRYFIELD "", 20, 50, 60, 40, 8, ES_RIGHT | ES_READONLY | NOT WS_TABSTOP
                DEFPUSHBUTTON "OK", DID_OK, 5, 5, 40, 14
                COMBOBOX 21, 5, 20, 40, 30, CBS_DROPDOWN
                CONTROL "x", 22, 1, 1, 1, 1, WC_SPINBUTTON, SPBS_NUMERICONLY | WS_VISIBLE
                PRESPARAMS PP_BACKGROUNDCOLORINDEX, CLR_PALEGRAY
            }
        }
        HELPTABLE 1000 { HELPITEM 1, 1001, 2000 }
        HELPSUBTABLE 1001 { HELPSUBITEM IDM_A, 3000 HELPSUBITEM 20, 3001 }
    )");
    // The lookups below dereference the library and their own results, so pointers are checked
    // with ASSERT wherever going on would read through null.
    ASSERT_TRUE(lib);

    EXPECT_EQ(*lib->String(1), "one");
    // Two adjacent literals form one text, joined without anything between them; the blank comes
    // from " joined" itself.
    EXPECT_EQ(*lib->String(2), "two joined");
    EXPECT_EQ(*lib->Message(7), "seven %1");
    EXPECT_EQ(lib->String(3), nullptr);
    // defines holds the evaluated number, not the text "(IDM_A + 1)".
    EXPECT_EQ(lib->defines.at("IDM_B"), 11);

    const auto *menu = lib->Menu(1);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].text, "~Alpha\tCtrl+A");
    EXPECT_TRUE(menu->items[1].IsSeparator());
    // Find goes by id, here the id of the submenu itself; the same call also reaches into
    // submenus, as the searches for 11 and 12 show.
    const MenuItem *sub = menu->Find(0x100);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->IsSubmenu());
    const MenuItem *beta = menu->Find(11);
    ASSERT_TRUE(beta);
    // The script gives the item a style and an attribute, separated by a comma. MIS_TEXT must stay
    // out of attr, which holds just the two or-ed MIA bits.
    EXPECT_EQ(beta->attr, Builtin("MIA_CHECKED") | Builtin("MIA_DISABLED"));
    const MenuItem *gamma = menu->Find(12);   // two submenus down
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->text, "~Gamma");
    EXPECT_EQ(menu->Find(0), nullptr);         // separators are not items

    const auto *accel = lib->Accel(1);
    ASSERT_TRUE(accel);
    ASSERT_EQ(accel->entries.size(), 3u);
    // The key keeps the case the script wrote, even with CONTROL. Whether two entries mean the
    // same key is a separate question: the broken-input table expects "n" and "N" with CONTROL to
    // clash.
    EXPECT_EQ(accel->entries[0].key, 'a');
    EXPECT_EQ(accel->entries[0].options, pm::res::ACCEL_CHAR | pm::res::ACCEL_CONTROL);
    EXPECT_EQ(accel->entries[1].key, Builtin("VK_F1"));
    EXPECT_EQ(accel->entries[1].options, pm::res::ACCEL_VIRTUALKEY | pm::res::ACCEL_HELP);
    // This third entry follows a semicolon on the same line as the second, so it also shows that
    // ';' separates entries.
    EXPECT_EQ(accel->entries[2].cmd, 12);

    ASSERT_TRUE(lib->Picture(100, pm::res::Picture::Pointer));
    EXPECT_EQ(lib->Picture(100, pm::res::Picture::Pointer)->file, "pointer.png");
    // Pictures are looked up by id and kind together: id 100 exists as a pointer, and asking for
    // an icon of that number must give null, not the pointer.
    EXPECT_EQ(lib->Picture(100, pm::res::Picture::Icon), nullptr);

    const auto *dlg = lib->Dialog(50);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->title, "Title");
    EXPECT_EQ(dlg->cy, 80);
    EXPECT_EQ(dlg->style, Builtin("WS_VISIBLE") | Builtin("FS_DLGBORDER"));
    EXPECT_EQ(dlg->frameFlags, Builtin("FCF_TITLEBAR") | Builtin("FCF_SYSMENU"));
    ASSERT_EQ(dlg->presParams.size(), 1u);
    EXPECT_EQ(dlg->presParams[0].second, "8.Helv");
    ASSERT_EQ(dlg->controls.size(), 5u);
    // The script's -1 is stored in 16 bits, so it reads back as 0xFFFF. This has to pass the range
    // check that turns 70000 away.
    EXPECT_EQ(dlg->controls[0].id, 0xFFFF);
    const auto *entry = dlg->Find(20);
    ASSERT_TRUE(entry);
    // The ENTRYFIELD statement names no class; the shorthand supplies it, together with default
    // style bits. The expected style below has ES_MARGIN and WS_VISIBLE although the script
    // mentions neither.
    EXPECT_EQ(entry->className, "WC_ENTRYFIELD");
    // NOT takes the shorthand's tab stop away; names and value agree
    EXPECT_EQ(entry->style, Builtin("ES_RIGHT") | Builtin("ES_READONLY") | Builtin("ES_MARGIN") |
                                Builtin("WS_VISIBLE"));
    // A control carries its style twice, as a number and as a list of names. A default that is
    // removed or replaced has to leave both, so these counts check the list just as the comparison
    // above checks the number.
    EXPECT_EQ(std::count(entry->styleNames.begin(), entry->styleNames.end(), "WS_TABSTOP"), 0);
    EXPECT_EQ(std::count(entry->styleNames.begin(), entry->styleNames.end(), "ES_LEFT"), 0);
    const auto *ok = dlg->Find(kDidOk);
    ASSERT_TRUE(ok);
    // The script gives DEFPUSHBUTTON no style at all, so this bit can come only from the statement
    // name.
    EXPECT_NE(ok->style & Builtin("BS_DEFAULT"), 0u);
    // a type name replaces the shorthand's type instead of adding bits to it
    const auto *combo = dlg->Find(21);
    ASSERT_TRUE(combo);
    // The mask keeps the low three bits, where the combo box type sits. If the default type were
    // or-ed with CBS_DROPDOWN, a second bit would remain and the comparison would fail.
    EXPECT_EQ(combo->style & 0x7, Builtin("CBS_DROPDOWN"));
    EXPECT_EQ(std::count(combo->styleNames.begin(), combo->styleNames.end(), "CBS_SIMPLE"), 0);
    const auto *spin = dlg->Find(22);
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->className, "WC_SPINBUTTON");
    ASSERT_EQ(spin->presParams.size(), 1u);
    // The second half of a presentation parameter is the text as written. The colour is kept as
    // the name CLR_PALEGRAY and not turned into a number.
    EXPECT_EQ(spin->presParams[0].second, "CLR_PALEGRAY");

    ASSERT_TRUE(lib->HelpTable(1000));
    EXPECT_EQ(lib->HelpTable(1000)->items[0].extended, 2000);
    ASSERT_TRUE(lib->HelpSubtable(1001));
    // HELPSUBITEM was given IDM_A, which resolves to 10, so names from #define work in help tables
    // as they do in menus.
    EXPECT_EQ(lib->HelpSubtable(1001)->items[0].control, 10);
}

TEST(ResourceScript, ConvertsTextsToCodePage850)
{
    // The umlauts and symbols go in as UTF-8, several bytes each, and come out as one CP850 byte
    // each. In the third text the doubled backslashes leave the escapes for the script reader to
    // decode, not the C++ compiler.
    auto lib = MustParse("STRINGTABLE {\n"
                         " 1, \"äöüÄÖÜß\"\n"
                         " 2, \"é£½░■\"\n"
                         " 3, \"\\x10\\x1F\\t\\n\\\"\\\\\"\n"   // escapes are bytes as written
                         "}\n");
    ASSERT_TRUE(lib);
    // Seven characters must become exactly seven bytes, beginning with 0x84 for ä and ending with
    // 0xE1 for ß.
    EXPECT_EQ(*lib->String(1), "\x84\x94\x81\x8E\x99\x9A\xE1");
    EXPECT_EQ(*lib->String(2), "\x82\x9C\xAB\xB0\xFE");
    EXPECT_EQ(*lib->String(3), "\x10\x1F\t\n\"\\");

    std::string out, bad;
    EXPECT_TRUE(pm::res::Utf8ToCp850("Grüße", &out, &bad));
    // The literal is split before the final "e" because e is a hex digit: written in one piece,
    // "\xE1e" would be read as a single escape that is too large for a char.
    EXPECT_EQ(out, "Gr\x81\xE1" "e");
    EXPECT_FALSE(pm::res::Utf8ToCp850("5 €", &out, &bad));
    // The euro sign has no place in code page 850. The converter hands back its code point as
    // text, and the reader's message for a bad character is expected to contain the same "U+20AC".
    EXPECT_EQ(bad, "U+20AC");
    EXPECT_FALSE(pm::res::Utf8ToCp850("\xC3", &out, &bad));       // cut-off sequence
    // C0 A0 decodes to 0x20, an ordinary blank, spelt in two bytes where one is enough. UTF-8
    // forbids such longer spellings, so the sequence must be refused and not taken for a blank.
    EXPECT_FALSE(pm::res::Utf8ToCp850("\xC0\xA0", &out, &bad));   // overlong form
}

// Broken scripts: each names the file and the line of the fault, and none crashes.
struct Broken {
    // Names the case in failure output, since all cases run in one loop.
    const char *what;
    const char *text;
    // Counted from 1. For a construct left open at the end of the text this is where the fault is
    // placed, which need not be the last line.
    int line;
    // A part of the expected message, looked up with find, so the wording around it may change
    // without breaking the case.
    const char *message;
};

TEST(ResourceScript, ReportsBrokenInputWithFileAndLine)
{
    const Broken cases[] = {
        {"unknown statement", "\nFOO 1 { }", 2, "unknown statement FOO"},
        {"unclosed block", "STRINGTABLE {\n 1, \"a\"\n", 2, "not closed"},
        {"unclosed string", "STRINGTABLE {\n 1, \"abc\n}", 2, "not closed"},
        {"unclosed comment", "\n/* no end\n\n", 2, "comment is not closed"},
        {"character outside CP850", "STRINGTABLE {\n\n 1, \"5 €\"\n}", 3, "U+20AC"},
        {"malformed UTF-8", "STRINGTABLE {\n 1, \"\xFF\"\n}", 2, "UTF-8"},
        {"zero byte", "STRINGTABLE { 1,\n \"a\\x00\" }", 2, "zero byte"},
        {"unknown escape", "STRINGTABLE { 1, \"\\q\" }", 1, "unknown escape"},
        {"undefined name", "STRINGTABLE {\n IDS_NOPE, \"a\" }", 2, "unknown name IDS_NOPE"},
        {"id out of range", "STRINGTABLE {\n 70000, \"a\" }", 2, "out of range"},
        {"number too large", "MENU 1 {\n MENUITEM \"a\", 0x1FFFFFFFF }", 2, "too large"},
        {"string twice", "STRINGTABLE { 1, \"a\"\n}\nSTRINGTABLE {\n 1, \"b\" }", 4,
         "string 1 is defined twice (first at t.rc:1)"},
        {"menu twice", "MENU 1 { }\nMENU 1 { }", 2, "menu 1 is defined twice"},
        {"menu item without id", "MENU 1 {\n MENUITEM \"a\"\n }", 3, "expected ','"},
        {"stray item", "MENU 1 {\n DIALOG }", 2, "expected MENUITEM or SUBMENU"},
        {"dialog style in a menu", "MENU 1 {\n MENUITEM \"a\", 2, WS_VISIBLE }", 2,
         "does not belong here"},
        {"duplicate key", "ACCELTABLE 1 {\n \"n\", 1, CONTROL\n \"N\", 2, CONTROL }", 3,
         "already bound"},
        {"key option unknown", "ACCELTABLE 1 {\n VK_F1, 1, VIRTUALKEY, HYPER }", 2,
         "unknown key option HYPER"},
        {"virtual key without VIRTUALKEY", "ACCELTABLE 1 {\n VK_F1, 1 }", 2, "needs one of"},
        {"no such virtual key", "ACCELTABLE 1 {\n 999, 1, VIRTUALKEY }", 2, "no virtual key"},
        {"long character key", "ACCELTABLE 1 {\n \"ab\", 1, CONTROL }", 2, "exactly one"},
        {"style of another class", "DLGTEMPLATE 1 { DIALOG \"d\", 1, 0, 0, 9, 9 {\n"
                                   " PUSHBUTTON \"b\", 3, 0, 0, 9, 9, ES_READONLY } }",
         2, "ES_READONLY does not belong here"},
        {"control id twice", "DLGTEMPLATE 1 { DIALOG \"d\", 1, 0, 0, 9, 9 {\n"
                             " LTEXT \"a\", 5, 0, 0, 9, 9\n LTEXT \"b\", 5, 0, 0, 9, 9 } }",
         3, "control id 5 is used twice"},
        {"unknown control", "DLGTEMPLATE 1 { DIALOG \"d\", 1, 0, 0, 9, 9 {\n SLIDER 3 } }", 2,
         "unknown control statement SLIDER"},
        {"unknown class", "DLGTEMPLATE 1 { DIALOG \"d\", 1, 0, 0, 9, 9 {\n"
                          " CONTROL \"a\", 3, 0, 0, 9, 9, WC_NOPE } }", 2, "control class"},
        {"coordinate out of range", "DLGTEMPLATE 1 { DIALOG \"d\", 1, 0,\n 40000, 9, 9 { } }", 2,
         "coordinate"},
        {"missing subtable", "HELPTABLE 1 {\n HELPITEM 1, 77, 2 }", 2,
         "help subtable 77 is not defined"},
        {"picture without file", "POINTER 5\n STRINGTABLE { }", 2, "expected a text"},
        {"redefinition", "#define A 1\n#define A 2", 2, "defined again"},
        {"builtin redefined", "\n#define WS_VISIBLE 1", 2, "built-in"},
        {"#else twice", "#ifdef X\n#else\n#else\n#endif", 3, "#else without #if"},
        {"unterminated #if", "\n#ifndef X\nSTRINGTABLE { }", 2, "#if without #endif"},
        {"unknown directive", "#pragma once", 1, "unknown directive #pragma"},
        {"include without quotes", "\n#include <ids.h>", 2, "double quotes"},
        {"missing include", "\n\n#include \"nowhere.h\"", 3, "cannot be opened"},
        {"deep expression", "STRINGTABLE { ((((((((((((((((((((((((((((((((((((((1)))))))))))))))))"
                            ")))))))))))))))))))))), \"a\" }", 1, "nested too deeply"},
    };
    for (const Broken &c : cases) {
        // A new fault for each case keeps a file, line or message from the previous round from
        // satisfying the checks.
        ParseError fault;
        auto lib = pm::res::Parse(c.text, "t.rc", &fault);
        // EXPECT and not ASSERT, so one failing case does not hide those after it.
        EXPECT_FALSE(lib) << c.what;
        EXPECT_EQ(fault.file, "t.rc") << c.what;
        EXPECT_EQ(fault.line, c.line) << c.what << ": " << fault.Text();
        EXPECT_NE(fault.message.find(c.message), std::string::npos) << c.what << ": " << fault.Text();
    }
}

TEST(ResourceScript, NestingIsBounded)
{
    // Forty submenus are opened and none is closed. The ids run from 100 to 139 and differ, so no
    // duplicate id can end the parse before the depth limit does.
    std::string deep = "MENU 1 {\n";
    for (int i = 0; i < 40; ++i)
        deep += "SUBMENU \"s\", " + std::to_string(100 + i) + " {\n";
    ParseError fault;
    EXPECT_FALSE(pm::res::Parse(deep, "t.rc", &fault));
    // The message matters more than the failure: the open blocks alone would make the script
    // invalid, so only this text shows that the depth limit stopped the reader before the end of
    // input.
    EXPECT_NE(fault.message.find("nested too deeply"), std::string::npos) << fault.Text();
}

TEST(ResourceScript, IncludesResolveBesideTheScriptAndReportTheirOwnLines)
{
    const std::string dir = testkit::TempDir("rc-include");
    // The guard needs #ifndef, #define and #endif to work together, and a define without a value.
    // The trailing // comment must not become part of the value 4.
    WriteFile(dir + "/ids.h", "#ifndef IDS_H\n#define IDS_H\n#define IDS_HELLO 4 // greeting\n#endif\n");
    WriteFile(dir + "/bad.h", "#define GOOD 1\n#define BAD oops\n");
    WriteFile(dir + "/loop.h", "#include \"loop.h\"\n");

    // included twice: the guard keeps the second copy from redefining anything
    auto lib = pm::res::Parse("#include \"ids.h\"\n#include \"ids.h\"\nSTRINGTABLE { IDS_HELLO, \"hi\" }",
                              dir + "/main.rc", static_cast<std::string *>(nullptr));
    // Getting a library here also shows that a null error pointer is allowed. The cast in the call
    // is needed because Parse takes either a string or a ParseError for the fault, and a bare
    // nullptr would fit both.
    ASSERT_TRUE(lib);
    EXPECT_EQ(*lib->String(4), "hi");

    std::string error;
    // A header holding nothing but directives is a valid script of its own.
    EXPECT_TRUE(pm::res::ParseFile(dir + "/ids.h", &error)) << error;

    ParseError fault;
    // main.rc is never written to disk. Its text comes from memory, and the path serves only to
    // find includes beside it and to name it in errors.
    EXPECT_FALSE(pm::res::Parse("\n#include \"bad.h\"\n", dir + "/main.rc", &fault));
    EXPECT_EQ(fault.file, dir + "/bad.h");
    EXPECT_EQ(fault.line, 2);
    EXPECT_NE(fault.message.find("unknown name oops"), std::string::npos) << fault.Text();

    // The same fault object is used again, so this parse has to replace the message left by bad.h.
    EXPECT_FALSE(pm::res::Parse("#include \"loop.h\"\n", dir + "/main.rc", &fault));
    EXPECT_NE(fault.message.find("includes itself"), std::string::npos) << fault.Text();

    EXPECT_FALSE(pm::res::ParseFile(dir + "/missing.rc", &error));
    // With no file to read there is no line to report, but the text must still say which file was
    // wanted.
    EXPECT_NE(error.find("missing.rc"), std::string::npos) << error;
    testkit::RemoveTree(dir);
}

// ---- the program's libraries -------------------------------------------------------------

const char *const kLanguages[] = {"en", "de"};

std::string ScriptPath(const std::string &lang)
{
    // TVREDIT_SOURCE_DIR makes the path independent of the directory the tests are started from.
    // For "de" the result ends in /resources/TVREDIT.de.rc.
    return std::string(TVREDIT_SOURCE_DIR) + "/resources/TVREDIT." + lang + ".rc";
}

// Each language's script is parsed once for the whole suite and shared by the tests through static
// maps. Tests must treat the libraries as read-only, because a change would be seen by whichever
// test runs next.
class Libraries : public ::testing::Test {
protected:
    // A failed parse is only stored here, as a null library and its error text. ParseWithoutError
    // reports it, and the other tests meet an empty library through Lib.
    static void SetUpTestSuite()
    {
        for (const char *lang : kLanguages) {
            std::string error;
            libs_[lang] = pm::res::ParseFile(ScriptPath(lang), &error);
            errors_[lang] = error;
        }
    }
    static void TearDownTestSuite() { libs_.clear(); }

    // Gives a reference in every case: a language that failed to parse, or is not in the map,
    // yields the empty library. Tests then fail on a missing id with a readable message instead of
    // dereferencing null.
    static const Library &Lib(const std::string &lang)
    {
        // Static, because the reference returned to the caller has to outlive this call.
        static const Library empty;
        const auto &p = libs_[lang];
        return p ? *p : empty;
    }

    // Inline static members are defined right here in the class, so no separate definition outside
    // it is needed.
    static inline std::map<std::string, std::unique_ptr<Library>> libs_;
    static inline std::map<std::string, std::string> errors_;
};

TEST_F(Libraries, ParseWithoutError)
{
    for (const char *lang : kLanguages)
        EXPECT_TRUE(libs_[lang]) << errors_[lang];
}

// Every string the program loads, with the room it loads it into.
struct StringUse {
    USHORT id;
    // The text has to be strictly shorter than this. With room 4 for IDS_SEPARATOR, at most 3
    // bytes of text fit before the zero.
    std::size_t room; // bytes including the terminating zero
};

TEST_F(Libraries, HoldEveryStringAndMessageThatFitsItsBuffer)
{
    // The rooms repeat the sizes of the program's buffers by hand, so a change to a buffer there
    // has to be made here as well.
    const StringUse strings[] = {
        {IDS_APPNAME, 60}, {IDS_HELPLIBRARY, 20}, {IDS_HELPTITLE, 20}, {IDS_SEPARATOR, 4},
        {IDS_OBJECTCLASS, 60}, {IDS_EDITNAME, 60}, {IDS_AREALISTNAME, 60},
        {IDS_MESSAGELISTNAME, 60}, {IDS_UNDELETESELECTED, 60}, {IDS_REFRESHLIST, 60},
        {IDS_REFRESHEDLIST, 60}, {IDS_SORTLIST, 60}, {IDS_FILTERLIST, 60},
        {IDS_RENUMBERLIST, 60}, {IDS_COPYING, 256}, {IDS_COPIED, 256}, {IDS_MOVING, 256},
        {IDS_MOVED, 256}, {IDS_DELETING, 256}, {IDS_DELETED, 256}, {IDS_UNDELETING, 256},
        {IDS_UNDELETED, 256}, {IDS_FILEDLGTITLE, 60}, {IDS_FILEATTACHTITLE, 60},
        {IDS_FILEUPDREQTITLE, 60}, {IDS_FILEDLGOK, 60},
    };
    const USHORT messages[] = {
        IDMSG_STARTUPFAILED, IDMSG_NOREADERWINDOW, IDMSG_INDEXNOTOPEN, IDMSG_NOHELP,
        IDMSG_TEXTMISSING, IDMSG_HELPFAILED, IDMSG_NOEXITLIST, IDMSG_INDEXNOTREAD,
        IDMSG_TUTORIAL, IDMSG_SAVEMESSAGE, IDMSG_NOEDITCLASS, IDMSG_NOAREALISTCLASS,
        IDMSG_NOMESSAGELISTCLASS, IDMSG_NOTIMPLEMENTED, IDMSG_NOTIMPLEMENTEDTITLE,
        IDMSG_INDEXCHANGED, IDMSG_COPYONE, IDMSG_COPYMANY, IDMSG_MOVEONE, IDMSG_MOVEMANY,
        IDMSG_DELETEONE, IDMSG_DELETEMANY, IDMSG_UNDELETEONE, IDMSG_UNDELETEMANY,
        IDMSG_DELETEFAILED, IDMSG_NOEDITMEMORY,
    };
    // the numbers the program was built around
    EXPECT_EQ(IDS_APPNAME, 2);
    // Plain numbers on purpose of comparison: the lookups below use the same names as the header,
    // so a renumbered id would pass them unnoticed and only these lines would fail.
    EXPECT_EQ(IDS_UNDELETESELECTED, 13);
    EXPECT_EQ(IDS_REFRESHLIST, 22);
    EXPECT_EQ(IDS_UNDELETED, 57);
    EXPECT_EQ(IDS_FILEDLGOK, 69);
    EXPECT_EQ(IDMSG_TUTORIAL, 25);
    EXPECT_EQ(IDMSG_NOTIMPLEMENTED, 31);
    EXPECT_EQ(IDMSG_COPYONE, 34);
    EXPECT_EQ(IDMSG_NOEDITMEMORY, 43);

    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        for (const StringUse &s : strings) {
            const std::string *text = lib.String(s.id);
            // ASSERT, because the next lines read through the pointer. It ends the whole test, so
            // a string missing in the first language leaves the second unchecked until that is
            // mended.
            ASSERT_TRUE(text) << lang << " string " << s.id;
            EXPECT_FALSE(text->empty()) << lang << " string " << s.id;
            // The size is counted in CP850 bytes, so a German umlaut takes one byte of the room
            // and not two as in the script file. A text of 59 bytes passes for room 60; one of 60
            // does not.
            EXPECT_LT(text->size(), s.room) << lang << " string " << s.id << ": " << *text;
        }
        for (USHORT id : messages) {
            const std::string *text = lib.Message(id);
            ASSERT_TRUE(text) << lang << " message " << id;
            EXPECT_LT(text->size(), 256u) << lang << " message " << id;
        }
        // the window classes are registered under these names: they must differ
        std::set<std::string> classes;
        // These five ids are all in the strings table above, whose asserts have already ruled out
        // null, so the results can be dereferenced directly. Equal names collapse in the set and
        // leave fewer than five.
        for (USHORT id : {IDS_APPNAME, IDS_OBJECTCLASS, IDS_EDITNAME, IDS_AREALISTNAME,
                          IDS_MESSAGELISTNAME})
            classes.insert(*lib.String(id));
        EXPECT_EQ(classes.size(), 5u) << lang;
    }
}

// Placeholders %1..%9 appear exactly where the program fills them in, and no printf-style
// conversion ever slips into a library text.
TEST_F(Libraries, PlaceholdersAppearWhereTheyAreFilledIn)
{
    // Collects the character after each percent sign, once however often it occurs: "%1 of %4, %1"
    // gives {'1','4'}. A printf leftover such as "%s" adds 's' and so fails the comparison.
    // Writing i + 1 < size() instead of subtracting keeps an empty text from wrapping around.
    auto placeholders = [](const std::string &s) {
        std::set<char> found;
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '%')
                found.insert(s[i + 1]);
        return found;
    };
    using P = std::set<char>;
    // The sets are compared for equality, so a translation that drops %4 fails just like one that
    // adds %2. DELETEONE and UNDELETEONE are listed with empty sets, which is the same rule as for
    // a message that is not listed.
    const std::map<USHORT, P> questions = {
        {IDMSG_COPYONE, P{'4'}},   {IDMSG_COPYMANY, P{'1', '4'}},
        {IDMSG_MOVEONE, P{'4'}},   {IDMSG_MOVEMANY, P{'1', '4'}},
        {IDMSG_DELETEONE, P{}},    {IDMSG_DELETEMANY, P{'1'}},
        {IDMSG_UNDELETEONE, P{}},  {IDMSG_UNDELETEMANY, P{'1'}},
        {IDMSG_DELETEFAILED, P{'1'}},
    };
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        // Walks whatever messages the library holds, not a list of known ids, so a message added
        // to a script later is covered without touching this test.
        for (const auto &[id, text] : lib.messages) {
            auto it = questions.find(id);
            EXPECT_EQ(placeholders(text), it == questions.end() ? P{} : it->second)
                << lang << " message " << id << ": " << text;
        }
        for (const auto &[id, text] : lib.strings)
            EXPECT_EQ(placeholders(text), P{}) << lang << " string " << id << ": " << text;
        // For the title and the progress line of this dialog the rule is looser: any of %1 to %4
        // may appear or be left out, but nothing else may follow a percent sign.
        const auto *dlg = lib.Dialog(IDD_PROCESS);
        ASSERT_TRUE(dlg);
        for (char p : placeholders(dlg->title))
            EXPECT_TRUE(p >= '1' && p <= '4') << lang << " title " << dlg->title;
        const auto *progress = dlg->Find(IDC_PROGRESSTEXT);
        ASSERT_TRUE(progress);
        for (char p : placeholders(progress->text))
            EXPECT_TRUE(p >= '1' && p <= '4') << lang << " " << progress->text;
    }
}

// Where each menu item must be: in menu `menu`, inside submenu `sub` (0: anywhere).
struct Placement {
    USHORT menu;
    // An id listed under a submenu may sit at any depth below it, since the search goes down
    // through nested submenus.
    USHORT sub;
    std::vector<USHORT> items;
};

TEST_F(Libraries, PutEveryMenuItemInItsMenu)
{
    // The table is a minimum: an item in a script that is not listed here raises no failure. The
    // same command may stand in several menus, as IDM_DELETE does in the reader's file menu and in
    // the status pop-up.
    const Placement placements[] = {
        // reader menu bar
        {ID_READER, IDM_FILEMENU, {IDM_DELETE, IDM_COPY, IDM_MOVE}},
        {ID_READER, IDM_WINDOWMENU, {IDM_SHOWAREALIST, IDM_SHOWMESSAGELIST, IDM_SHOWREADER, IDM_SHOWEDITOR}},
        {ID_READER, IDM_MESSAGEMENU, {IDM_MESSAGENEXT, IDM_MESSAGEPREV, IDM_MESSAGEORIGINAL,
                                      IDM_MESSAGEREPLIES, IDM_REPLY, IDM_REPLYQUOTE, IDM_FORWARD,
                                      IDM_TOGGLESELECT}},
        {ID_READER, IDM_VIEWMENU, {IDM_WORDWRAP, IDM_SHOWKLUDGES, IDM_SHOWSEENBY}},
        {ID_READER, IDM_HELPMENU, {IDM_HELPUSING, IDM_HELPGENERAL, IDM_HELPKEYS, IDM_HELPINDEX}},
        {ID_READER, 0, {IDM_SETTINGS, IDM_EXIT, IDM_READON, IDM_MESSAGEFIRST, IDM_MESSAGELAST,
                        IDM_NEWMESSAGE, IDM_FOLLOWUP, IDM_FOLLOWUPQUOTE, IDM_MSGFLAGS,
                        IDM_HELPTUTORIAL, IDM_PRODUCTINFO}},
        // status pop-up of reader and editor
        {IDP_STATUS, IDM_DELETEDSUBMENU, {IDM_CLEARXFLAGS0081, IDM_SETXFLAG0080, IDM_DELETE}},
        {IDP_STATUS, IDM_SENTSUBMENU, {IDM_CLEARXFLAGS0C40, IDM_SETXFLAGS0C40}},
        {IDP_STATUS, IDM_FILESUBMENU, {IDM_NOFILE, IDM_FILEATTACH, IDM_FILEREQUEST, IDM_FILEUPDATEREQ}},
        {IDP_STATUS, IDM_PRIVATESUBMENU, {IDM_PRIVATEOFF, IDM_PRIVATEON}},
        {IDP_READER, 0, {IDM_REPLYQUOTE}},
        {IDP_AREASELECT, 0, {IDM_TAKEAREA, IDM_EXIT}},
        // editor menu bar, also its pop-up
        {ID_EDITOR, IDM_MESSAGEMENU, {IDM_NEWMESSAGE, IDM_SAVEMESSAGE, IDM_CLOSEEDITOR}},
        {ID_EDITOR, IDM_HELPMENU, {IDM_HELPUSING, IDM_HELPGENERAL, IDM_HELPKEYS, IDM_HELPINDEX,
                                   IDM_HELPTUTORIAL, IDM_PRODUCTINFO}},
        {ID_EDITOR, 0, {IDM_CHOOSEAREA, IDM_MSGFLAGS}},
        // area list
        {IDP_AREA, IDM_VIEWSUBMENU, {IDM_VIEWICON, IDM_VIEWNAME, IDM_VIEWTEXT, IDM_VIEWDETAIL}},
        {IDP_AREA, IDM_SORTSUBMENU, {IDM_SORTNUMBER, IDM_SORTAREANAME, IDM_SORTDESCRIPTION,
                                     IDM_SORTNEW, IDM_SORTVISIBLE}},
        {IDP_AREA, 0, {IDM_REFRESH, IDM_UPDATECOUNTERS}},
        {IDP_AREALIST, IDM_VIEWSUBMENU, {IDM_VIEWICON, IDM_VIEWNAME, IDM_VIEWTEXT, IDM_VIEWDETAIL}},
        {IDP_AREALIST, IDM_SORTSUBMENU, {IDM_SORTNUMBER, IDM_SORTAREANAME, IDM_SORTDESCRIPTION,
                                         IDM_SORTNEW, IDM_SORTVISIBLE}},
        {IDP_AREALIST, 0, {IDM_REFRESH}},
        // message list
        {IDP_MESSAGE, IDM_VIEWSUBMENU, {IDM_VIEWICON, IDM_VIEWNAME, IDM_VIEWTEXT, IDM_VIEWDETAIL,
                                        IDM_VIEWTREE}},
        {IDP_MESSAGE, IDM_FILTERSUBMENU, {IDM_FILTERDELETED, IDM_FILTERREAD, IDM_FILTERUNREAD,
                                          IDM_FILTERALL}},
        {IDP_MESSAGE, IDM_SORTSUBMENU, {IDM_SORTNUMBER, IDM_SORTTO, IDM_SORTFROM, IDM_SORTSUBJECT,
                                        IDM_SORTVISIBLE, IDM_SORTDATE}},
        {IDP_MESSAGE, 0, {IDM_SETTINGS, IDM_SHOWSELECTED, IDM_DELETESELECTED, IDM_MOVESELECTED,
                          IDM_COPYSELECTED, IDM_PRINTSELECTED, IDM_REFRESH}},
        {IDP_MESSAGELIST, IDM_VIEWSUBMENU, {IDM_VIEWICON, IDM_VIEWNAME, IDM_VIEWTEXT,
                                            IDM_VIEWDETAIL, IDM_VIEWTREE}},
        {IDP_MESSAGELIST, IDM_FILTERSUBMENU, {IDM_FILTERDELETED, IDM_FILTERREAD,
                                              IDM_FILTERUNREAD, IDM_FILTERALL}},
        {IDP_MESSAGELIST, IDM_SORTSUBMENU, {IDM_SORTNUMBER, IDM_SORTTO, IDM_SORTFROM,
                                            IDM_SORTSUBJECT, IDM_SORTVISIBLE, IDM_SORTDATE}},
        {IDP_MESSAGELIST, 0, {IDM_REFRESH}},
    };
    // the numbers the program was built around
    const std::pair<int, int> numbers[] = {
        {IDP_AREALIST, 1500}, {IDP_AREASELECT, 1505}, {IDP_STATUS, 5000}, {IDM_FILEMENU, 1000},
        {IDM_WINDOWMENU, 1200}, {IDM_MESSAGEMENU, 3000}, {IDM_VIEWMENU, 4000},
        {IDM_HELPMENU, 9000}, {IDM_VIEWSUBMENU, 1510}, {IDM_FILTERSUBMENU, 1520},
        {IDM_SORTSUBMENU, 1530}, {IDM_DELETEDSUBMENU, 5001}, {IDM_PRIVATESUBMENU, 5004},
        {IDM_TAKEAREA, 1506}, {IDM_SETTINGS, 1209}, {IDM_EXIT, 1900}, {IDM_READON, 3005},
        {IDM_FOLLOWUPQUOTE, 3015}, {IDM_SAVEMESSAGE, 3020}, {IDM_CHOOSEAREA, 3022},
        {IDM_SETXFLAG0080, 3033}, {IDM_NOFILE, 3042}, {IDM_TOGGLESELECT, 3044},
        {IDM_SHOWSELECTED, 3100}, {IDM_PRINTSELECTED, 3104}, {IDM_SHOWSEENBY, 4003},
        {IDM_SORTDATE, 1539}, {IDM_UPDATECOUNTERS, 1591}, {IDM_PRODUCTINFO, 9600},
    };
    // Reports both numbers but not the name, so look up the expected value in the table above to
    // find the id that moved.
    for (const auto &[have, want] : numbers)
        EXPECT_EQ(have, want);

    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        for (const Placement &p : placements) {
            const auto *menu = lib.Menu(p.menu);
            ASSERT_TRUE(menu) << lang << " menu " << p.menu;
            // The scope starts as the whole menu and is narrowed when a submenu is named. The span
            // only points at the library's items, which live until the suite is torn down.
            std::span<const MenuItem> scope = menu->items;
            if (p.sub) {
                const MenuItem *sub = menu->Find(p.sub);
                // An ordinary item that carries the submenu's id is not enough; its items list
                // would be the wrong place to search.
                ASSERT_TRUE(sub && sub->IsSubmenu()) << lang << " menu " << p.menu << " submenu " << p.sub;
                scope = sub->items;
            }
            for (USHORT id : p.items) {
                const MenuItem *item = pm::res::FindMenuItem(scope, id);
                ASSERT_TRUE(item) << lang << " menu " << p.menu << "/" << p.sub << " item " << id;
                // Commands are leaves of the menu. Without this check an id moved onto a submenu
                // would still be found by the search above.
                EXPECT_FALSE(item->IsSubmenu()) << lang << " item " << id;
                EXPECT_FALSE(item->text.empty()) << lang << " item " << id;
            }
        }
        // Each of the four frame windows uses one number for several resources, so its accelerator
        // table and its icon are both looked up under the frame id.
        for (USHORT frame : {ID_READER, ID_EDITOR, ID_AREALIST, ID_MESSAGELIST})
            EXPECT_TRUE(lib.Accel(frame) && lib.Picture(frame, pm::res::Picture::Icon))
                << lang << " frame " << frame;
    }
}

// Menu hygiene the user sees: one mnemonic per item, none twice on one menu level, and a
// menu id at most once in a menu (the windows find items by id through all submenus).
void CheckLevel(const std::string &where, std::span<const MenuItem> items, std::set<USHORT> &ids)
{
    // Mnemonics are local to one call and so to one level, while ids is passed by reference and
    // collects over the whole menu. Two submenus may both use 'c', but they may not both hold the
    // same id.
    std::map<char, std::string> mnemonics;
    for (const MenuItem &item : items) {
        // Separators have no label and no id of their own, so neither rule can apply to them.
        if (item.IsSeparator())
            continue;
        EXPECT_TRUE(ids.insert(item.id).second) << where << ": id " << item.id << " twice";
        // Drops the key text: "~Alpha\tCtrl+A" becomes "~Alpha". Without a tab, find gives npos
        // and substr keeps the whole text.
        const std::string label = item.text.substr(0, item.text.find('\t'));
        const auto tilde = label.find('~');
        // In a void helper ASSERT leaves only this call. The rest of this level is skipped, while
        // the levels above carry on with their next item.
        ASSERT_NE(tilde, std::string::npos) << where << ": no mnemonic in " << label;
        // A tilde at the very end would mark no letter, and label[tilde + 1] below needs a
        // character there.
        ASSERT_LT(tilde + 1, label.size()) << where << ": " << label;
        EXPECT_EQ(label.find('~', tilde + 1), std::string::npos) << where << ": " << label;
        // Case is folded so that "~Copy" and "Es~Cape" count as the same mnemonic 'c'. The cast to
        // unsigned char is required: CP850 letters above 0x7F may be negative as char, which
        // tolower does not allow.
        const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(label[tilde + 1])));
        // emplace leaves an existing entry alone, so on a clash it->second is the label that took
        // the letter first and both can be shown.
        auto [it, fresh] = mnemonics.emplace(m, label);
        EXPECT_TRUE(fresh) << where << ": '" << m << "' in " << it->second << " and " << label;
        if (item.IsSubmenu())
            CheckLevel(where + "/" + std::to_string(item.id), item.items, ids);
    }
}

TEST_F(Libraries, MenusHaveOneMnemonicPerItemAndUniqueIds)
{
    for (const char *lang : kLanguages)
        for (const auto &[id, menu] : Lib(lang).menus) {
            // A new set for each menu, because the same command may appear in different menus.
            std::set<USHORT> ids;
            CheckLevel(std::string(lang) + " menu " + std::to_string(id), menu.items, ids);
        }
}

// The key text beside a menu item, "Ctrl+Shift+R" or "Strg+Bild ab", as an entry's key.
bool KeyFromText(const std::string &text, pm::res::AccelEntry *out)
{
    // English and German names share one table, so the same function serves both libraries; it
    // does not check that a text uses the words of its own language.
    static const std::map<std::string, USHORT> modifiers = {
        {"Ctrl", pm::res::ACCEL_CONTROL}, {"Strg", pm::res::ACCEL_CONTROL},
        {"Shift", pm::res::ACCEL_SHIFT},  {"Umschalt", pm::res::ACCEL_SHIFT},
        {"Alt", pm::res::ACCEL_ALT},
    };
    // Maps to the name of the virtual key, which is turned into its number only when needed. "Bild
    // auf" contains a blank, which works because the text is split at '+' alone.
    static const std::map<std::string, const char *> keys = {
        {"Del", "VK_DELETE"}, {"Entf", "VK_DELETE"}, {"Ins", "VK_INSERT"}, {"Einfg", "VK_INSERT"},
        {"Space", "VK_SPACE"}, {"Leertaste", "VK_SPACE"}, {"Left", "VK_LEFT"}, {"Links", "VK_LEFT"},
        {"Right", "VK_RIGHT"}, {"Rechts", "VK_RIGHT"}, {"PgUp", "VK_PAGEUP"},
        {"Bild auf", "VK_PAGEUP"}, {"PgDn", "VK_PAGEDOWN"}, {"Bild ab", "VK_PAGEDOWN"},
        {"F1", "VK_F1"}, {"F2", "VK_F2"}, {"F3", "VK_F3"}, {"F4", "VK_F4"}, {"F5", "VK_F5"},
        {"F6", "VK_F6"}, {"F7", "VK_F7"}, {"F8", "VK_F8"}, {"F9", "VK_F9"},
    };
    // Filled step by step and copied to *out only at the end, so a text that cannot be read leaves
    // the caller's entry as it was.
    pm::res::AccelEntry e;
    std::stringstream parts(text);
    std::string part;
    std::vector<std::string> all;
    // "Ctrl+Shift+R" gives the three parts Ctrl, Shift and R. An empty text gives none, which is
    // why all.back() needs the check below.
    while (std::getline(parts, part, '+'))
        all.push_back(part);
    if (all.empty())
        return false;
    // Every part but the last has to be a modifier, and their bits are or-ed. An unknown word
    // makes the whole text unreadable instead of being skipped.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        auto m = modifiers.find(all[i]);
        if (m == modifiers.end())
            return false;
        e.options |= m->second;
    }
    const std::string &key = all.back();
    // One letter or digit is a character key; anything longer has to be in the table. "5" is
    // therefore a character, while "F5" becomes VK_F5.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        e.options |= pm::res::ACCEL_CHAR;
        // The letter stays in the case the menu shows, so the result is meant to be compared
        // through Identity() and not field by field.
        e.key = static_cast<USHORT>(key[0]);
    } else {
        auto k = keys.find(key);
        if (k == keys.end())
            return false;
        e.options |= pm::res::ACCEL_VIRTUALKEY;
        e.key = static_cast<USHORT>(pm::res::BuiltinValue(k->second).value_or(0));
    }
    *out = e;
    return true;
}

void CheckKeyTexts(const std::string &where, std::span<const MenuItem> items,
                   const pm::res::AccelTable &table)
{
    for (const MenuItem &item : items) {
        // The same table goes down to all levels, since a window's keys reach commands in submenus
        // too. The submenu's own text is then checked like that of any other item.
        if (item.IsSubmenu())
            CheckKeyTexts(where, item.items, table);
        const auto tab = item.text.find('\t');
        if (tab == std::string::npos)
            continue;
        pm::res::AccelEntry shown;
        ASSERT_TRUE(KeyFromText(item.text.substr(tab + 1), &shown)) << where << ": " << item.text;
        // The command and the key must match in the same entry. A command may have several keys,
        // and showing any one of them is enough. The check runs one way only: a bound key that no
        // menu shows is not reported.
        const bool bound = std::any_of(table.entries.begin(), table.entries.end(), [&](auto &e) {
            return e.cmd == item.id && e.Identity() == shown.Identity();
        });
        EXPECT_TRUE(bound) << where << ": " << item.text << " (command " << item.id
                           << ") is not bound to that key";
    }
}

TEST_F(Libraries, ShowTheKeysTheirTablesBind)
{
    // Pairs each menu with the table of the frame whose keys it shows. The pop-ups borrow a
    // frame's table, so IDP_AREA and IDP_AREALIST are both held against ID_AREALIST.
    const std::pair<USHORT, USHORT> menuTable[] = {
        {ID_READER, ID_READER},     {IDP_READER, ID_READER},       {IDP_STATUS, ID_READER},
        {ID_EDITOR, ID_EDITOR},     {IDP_AREA, ID_AREALIST},       {IDP_AREALIST, ID_AREALIST},
        {IDP_MESSAGE, ID_MESSAGELIST}, {IDP_MESSAGELIST, ID_MESSAGELIST},
    };
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        for (const auto &[menuId, tableId] : menuTable) {
            const auto *menu = lib.Menu(menuId);
            const auto *table = lib.Accel(tableId);
            ASSERT_TRUE(menu && table) << lang << " " << menuId;
            CheckKeyTexts(std::string(lang) + " menu " + std::to_string(menuId), menu->items, *table);
        }
    }
}

TEST_F(Libraries, BindEachKeyToOneCommandInEveryWindow)
{
    // One language is enough here, because LanguagesHaveTheSameIds compares the accelerator tables
    // of both entry by entry.
    const Library &lib = Lib("en");
    std::map<ULONG, std::pair<USHORT, USHORT>> meaning; // key -> command, table
    for (const auto &[id, table] : lib.accels)
        for (const auto &e : table.entries) {
            // The first table to use a key fixes its meaning. A new key compares with itself and
            // passes; a known one must lead to the same command again, even from another window's
            // table.
            auto [it, fresh] = meaning.emplace(e.Identity(), std::make_pair(e.cmd, id));
            EXPECT_EQ(it->second.first, e.cmd) << "key of command " << e.cmd << " in table " << id
                                               << " means command " << it->second.first
                                               << " in table " << it->second.second;
        }
    // the keys a sysop uses all day
    struct Daily {
        USHORT table, cmd;
    };
    const Daily daily[] = {
        {ID_READER, IDM_MESSAGENEXT}, {ID_READER, IDM_MESSAGEPREV}, {ID_READER, IDM_READON},
        {ID_READER, IDM_MESSAGEFIRST}, {ID_READER, IDM_MESSAGELAST}, {ID_READER, IDM_NEWMESSAGE},
        {ID_READER, IDM_REPLY}, {ID_READER, IDM_REPLYQUOTE}, {ID_READER, IDM_FORWARD},
        {ID_READER, IDM_DELETE}, {ID_READER, IDM_MSGFLAGS}, {ID_READER, IDM_HELPGENERAL},
        {ID_EDITOR, IDM_SAVEMESSAGE}, {ID_EDITOR, IDM_HELPGENERAL},
        {ID_MESSAGELIST, IDM_MESSAGENEXT}, {ID_MESSAGELIST, IDM_DELETE},
        {ID_MESSAGELIST, IDM_REFRESH}, {ID_AREALIST, IDM_REFRESH},
    };
    for (const Daily &d : daily) {
        const auto *t = lib.Accel(d.table);
        ASSERT_TRUE(t);
        // Checks that some key exists, not which one, so a key may be reassigned without changing
        // this list.
        EXPECT_TRUE(std::any_of(t->entries.begin(), t->entries.end(),
                                [&](auto &e) { return e.cmd == d.cmd; }))
            << "table " << d.table << " has no key for " << d.cmd;
    }
    // text editing keys stay with the editor's text
    const auto *editor = lib.Accel(ID_EDITOR);
    ASSERT_TRUE(editor);
    // Only the bare key is reserved. An entry with Shift, Ctrl or Alt passes, so Ctrl with VK_LEFT
    // may be bound while VK_LEFT alone may not.
    for (const char *vk : {"VK_LEFT", "VK_RIGHT", "VK_SPACE", "VK_DELETE", "VK_INSERT", "VK_PAGEUP",
                           "VK_PAGEDOWN"})
        for (const auto &e : editor->entries)
            EXPECT_FALSE((e.options & pm::res::ACCEL_VIRTUALKEY) && !(e.options & (pm::res::ACCEL_SHIFT | pm::res::ACCEL_CONTROL | pm::res::ACCEL_ALT)) &&
                         e.key == pm::res::BuiltinValue(vk))
                << vk << " is taken from the editor's text";
}

struct ControlUse {
    USHORT dialog;
    USHORT id;
    const char *className;
};

TEST_F(Libraries, HoldEveryDialogWithItsControls)
{
    // A vector and not an array, because the check boxes of the flags dialog are appended by the
    // loop below.
    std::vector<ControlUse> uses = {
        {IDD_PRODUCTINFO, IDC_VERSION, "WC_STATIC"}, {IDD_PRODUCTINFO, kDidOk, "WC_BUTTON"},
        {IDD_MSGFLAGS, kDidOk, "WC_BUTTON"},         {IDD_MSGFLAGS, IDC_APPLYFLAGS, "WC_BUTTON"},
        {IDD_PROCESS, IDC_PROGRESS, "WC_STATIC"},    {IDD_PROCESS, IDC_PROGRESSTEXT, "WC_STATIC"},
        {IDD_PROCESS, IDC_QUESTION, "WC_STATIC"},    {IDD_PROCESS, kDidOk, "WC_BUTTON"},
        {IDD_PROCESS, kDidCancel, "WC_BUTTON"},
        {IDD_SETTINGS, IDC_NOTEBOOK, "WC_NOTEBOOK"}, {IDD_SETTINGS, kDidOk, "WC_BUTTON"},
        {IDD_SETTINGS, kDidCancel, "WC_BUTTON"},
        {IDD_SETTINGSPAGE, IDC_QUOTEMARGIN, "WC_SPINBUTTON"},
        {IDD_SETTINGSPAGE, IDC_USEROFFSET, "WC_SPINBUTTON"},
        {IDD_SETTINGSPAGE, IDC_SYSTEMPATH, "WC_ENTRYFIELD"},
        {IDD_SETTINGSPAGE, IDC_QUOTEID, "WC_BUTTON"},
    };
    // the flag check boxes: xflags bits 0x0001..0x0800, 0x4000, 0x8000 on 210..223; fflags
    // bits 0x0001..0x0100 on 224..232 and 0x0800..0x8000 on 235..239
    for (USHORT id = 210; id <= 239; ++id)
        if (id != 233 && id != 234)
            uses.push_back({IDD_MSGFLAGS, id, "WC_BUTTON"});
    // The ends of the id ranges are pinned to the bits. Twelve bits from 0x0001 to 0x0800 take 210
    // to 221, then 0x4000 is 222 and 0x8000 is 223. Nine fflags bits follow on 224 to 232, and the
    // five from 0x0800 to 0x8000 take 235 to 239.
    EXPECT_EQ(IDC_XFLAG8000, 223);
    EXPECT_EQ(IDC_FFLAG0100, 232);
    EXPECT_EQ(IDC_FFLAG0800, 235);
    EXPECT_EQ(IDC_APPLYFLAGS, 7);
    EXPECT_EQ(IDC_SYSTEMPATH, 305);
    EXPECT_EQ(IDD_SETTINGSPAGE, 1011);

    const ULONG checkBoxTypes[] = {Builtin("BS_CHECKBOX"), Builtin("BS_AUTOCHECKBOX")};
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        for (const ControlUse &u : uses) {
            const auto *dlg = lib.Dialog(u.dialog);
            ASSERT_TRUE(dlg) << lang << " dialog " << u.dialog;
            // The DLGTEMPLATE number and the id in its DIALOG statement are written separately in
            // a script, and here they have to agree.
            EXPECT_EQ(dlg->windowId, u.dialog) << lang;
            const auto *c = dlg->Find(u.id);
            ASSERT_TRUE(c) << lang << " dialog " << u.dialog << " control " << u.id;
            EXPECT_EQ(c->className, u.className) << lang << " dialog " << u.dialog << " control " << u.id;
            if (u.dialog == IDD_MSGFLAGS && u.id >= 210) {
                // Push buttons and check boxes share the class WC_BUTTON, so the class check
                // cannot tell them apart. The low four bits of the style hold the button type. The
                // bound of 210 leaves out the dialog's OK and apply buttons, ids 1 and 7.
                const ULONG type = c->style & 0xF;
                EXPECT_TRUE(type == checkBoxTypes[0] || type == checkBoxTypes[1]) << lang << " " << u.id;
            }
        }
        // the check box of the program's own quote setting is a check box too
        const auto *page = lib.Dialog(IDD_SETTINGSPAGE);
        ASSERT_TRUE(page && page->Find(IDC_QUOTEID));
        // Stricter than for the flag boxes: only BS_AUTOCHECKBOX, the second type, is accepted
        // here.
        EXPECT_EQ(page->Find(IDC_QUOTEID)->style & 0xF, checkBoxTypes[1]);
    }
}

TEST_F(Libraries, HaveTheHelpTableForEveryWindow)
{
    EXPECT_EQ(IDH_HELPTABLE, 1000);
    EXPECT_EQ(PANEL_KEYS, 2950);
    EXPECT_EQ(PANEL_FILEDLG, 4210);
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        const auto *table = lib.HelpTable(IDH_HELPTABLE);
        ASSERT_TRUE(table) << lang;
        // An entry counts only if it also names an extended help panel; a line for the window with
        // 0 there is treated like a missing one.
        for (USHORT window : {ID_READER, ID_EDITOR, ID_AREALIST, ID_MESSAGELIST, IDD_PRODUCTINFO,
                              IDD_MSGFLAGS, IDD_PROCESS, IDD_SETTINGS})
            EXPECT_TRUE(std::any_of(table->items.begin(), table->items.end(),
                                    [&](auto &h) { return h.window == window && h.extended != 0; }))
                << lang << " window " << window;
    }
}

// The languages differ in their texts only: same ids in the same places, same keys, same
// controls, same help.
std::vector<std::string> MenuShape(std::span<const MenuItem> items, const std::string &path)
{
    // Flattens the menu tree into one path per item, in order: a submenu 1000 holding item 3033
    // gives "/1000" and "/1000/3033". Comparing two lists then catches a moved, missing or
    // reordered item, and the "-" keeps a separator distinct from a command.
    std::vector<std::string> out;
    for (const MenuItem &i : items) {
        out.push_back(path + "/" + std::to_string(i.id) + (i.IsSeparator() ? "-" : ""));
        if (i.IsSubmenu()) {
            auto sub = MenuShape(i.items, path + "/" + std::to_string(i.id));
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

TEST_F(Libraries, LanguagesHaveTheSameIds)
{
    const Library &en = Lib("en");
    const Library &de = Lib("de");
    // A generic lambda, since the maps hold different kinds of value and only their ids are
    // compared.
    auto keys = [](const auto &map) {
        std::vector<USHORT> ids;
        for (const auto &kv : map)
            ids.push_back(kv.first);
        return ids;
    };
    EXPECT_EQ(keys(en.strings), keys(de.strings));
    EXPECT_EQ(keys(en.messages), keys(de.messages));
    EXPECT_EQ(keys(en.menus), keys(de.menus));
    EXPECT_EQ(keys(en.dialogs), keys(de.dialogs));
    EXPECT_EQ(keys(en.helpSubtables), keys(de.helpSubtables));
    // Compares names and values, so both scripts have to end up with the same set of defines.
    EXPECT_EQ(en.defines, de.defines);
    // A menu missing in German is skipped here because the comparison of the menu ids above has
    // already reported it.
    for (const auto &[id, menu] : en.menus)
        if (const auto *other = de.Menu(id)) {
            EXPECT_EQ(MenuShape(menu.items, ""), MenuShape(other->items, "")) << "menu " << id;
        }
    for (const auto &[id, dlg] : en.dialogs)
        if (const auto *other = de.Dialog(id)) {
            // The loop below uses one index for both lists, so the sizes must agree first.
            // Controls are compared by position, which makes their order part of the rule. Texts,
            // positions and sizes are left out and may differ between languages.
            ASSERT_EQ(dlg.controls.size(), other->controls.size()) << "dialog " << id;
            for (std::size_t i = 0; i < dlg.controls.size(); ++i) {
                EXPECT_EQ(dlg.controls[i].id, other->controls[i].id) << "dialog " << id;
                EXPECT_EQ(dlg.controls[i].className, other->controls[i].className) << "dialog " << id;
                EXPECT_EQ(dlg.controls[i].style, other->controls[i].style) << "dialog " << id;
            }
        }
    // ASSERT here, because accels.at(id) below would throw for a table that German lacks.
    ASSERT_EQ(keys(en.accels), keys(de.accels));
    for (const auto &[id, table] : en.accels) {
        const auto &other = de.accels.at(id).entries;
        ASSERT_EQ(table.entries.size(), other.size()) << "table " << id;
        for (std::size_t i = 0; i < other.size(); ++i)
            EXPECT_TRUE(table.entries[i].key == other[i].key && table.entries[i].cmd == other[i].cmd &&
                        table.entries[i].options == other[i].options)
                << "table " << id << " entry " << i;
    }
    ASSERT_TRUE(en.HelpTable(IDH_HELPTABLE) && de.HelpTable(IDH_HELPTABLE));
    // For the help table only the number of entries is compared between the languages, not their
    // contents.
    EXPECT_EQ(en.HelpTable(IDH_HELPTABLE)->items.size(), de.HelpTable(IDH_HELPTABLE)->items.size());
}

// A script damaged anywhere is reported, never a crash: cut the real library at many
// places and overwrite bytes with characters the reader treats specially.
TEST_F(Libraries, DamagedScriptsAreReportedNotCrashedOn)
{
    std::ifstream in(ScriptPath("en"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // An unreadable file would give an empty text. The cut loop would then test nothing, and the
    // modulo by the text size further down would divide by zero.
    ASSERT_GT(text.size(), 1000u);
    // No such file is needed: the text is passed in memory. The path lies in the resources
    // directory so that the script's includes are still looked up there, and it is the prefix
    // expected in each error.
    const std::string dir = std::string(TVREDIT_SOURCE_DIR) + "/resources/fuzz.rc";

    // Starts with an empty script and moves on by 37 bytes, so a text of 10000 bytes is cut at 271
    // places, inside words, strings and blocks alike.
    for (std::size_t cut = 0; cut < text.size(); cut += 37) {
        std::string error;
        auto lib = pm::res::Parse(std::string_view(text).substr(0, cut), dir, &error);
        // Success is allowed, since a cut between two statements leaves a shorter but valid
        // script. Only a refusal is checked further.
        if (!lib) {
            // rfind with position 0 tests whether the text starts with the path and colon.
            EXPECT_EQ(error.rfind(dir + ":", 0), 0u) << error;
        }
    }
    // A fixed seed, and a generator whose sequence the C++ standard lays down, so a failing round
    // comes up again on the next run.
    std::mt19937 rng(850);
    // The literal is split before "0x" because the 0 would otherwise be read as another digit of
    // the escape \xFF. The sizeof - 1 below leaves the terminating zero out of the choice.
    const char specials[] = "{}(),|+-\";#\\~\n\x01\xC3\xFF" "0x";
    for (int round = 0; round < 400; ++round) {
        // Each round damages a new copy, so faults do not pile up: at most three bytes differ from
        // the real script, fewer if a place is hit twice or gets the byte it already had.
        std::string damaged = text;
        for (int k = 0; k < 3; ++k)
            damaged[rng() % damaged.size()] = specials[rng() % (sizeof specials - 1)];
        std::string error;
        auto lib = pm::res::Parse(damaged, dir, &error);
        // A changed byte inside a comment or a text can leave the script valid, so a parsed
        // library is an accepted result here too.
        if (!lib) {
            EXPECT_EQ(error.rfind(dir + ":", 0), 0u) << error;
        }
    }
}

} // namespace
