/* What the user reads in the resource libraries: every menu shows the keys its windows bind
 * and an ellipsis where a dialog follows, the message flags dialog says what each bit means
 * and has one button that changes nothing, and the messages speak the user's language (the
 * trace viewer by its name, no inner workings; German that reads as German). */
#include "pm/win/resource.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using pm::res::AccelTable;
using pm::res::Library;
using pm::res::MenuItem;

const char *const kLanguages[] = {"en", "de"};

const Library &Lib(const std::string &lang)
{
    static std::map<std::string, std::unique_ptr<Library>> libs;
    auto &lib = libs[lang];
    if (!lib) {
        std::string error;
        lib = pm::res::ParseFile(std::string(TVREDIT_SOURCE_DIR) + "/resources/TVREDIT." + lang + ".rc",
                                 &error);
        EXPECT_TRUE(lib) << error;
        if (!lib)
            lib = std::make_unique<Library>();
    }
    return *lib;
}

std::string Label(const MenuItem &item) { return item.text.substr(0, item.text.find('\t')); }

std::string KeyText(const MenuItem &item)
{
    const auto tab = item.text.find('\t');
    return tab == std::string::npos ? std::string() : item.text.substr(tab + 1);
}

/* The key of an accelerator entry as the language writes it beside a menu item. */
std::string ShownKey(const pm::res::AccelEntry &e, const std::string &lang)
{
    const bool de = lang == "de";
    struct Name {
        const char *vk, *en, *de;
    };
    static const Name names[] = {
        {"VK_DELETE", "Del", "Entf"},      {"VK_INSERT", "Ins", "Einfg"},
        {"VK_SPACE", "Space", "Leertaste"}, {"VK_LEFT", "Left", "Links"},
        {"VK_RIGHT", "Right", "Rechts"},   {"VK_PAGEUP", "PgUp", "Bild auf"},
        {"VK_PAGEDOWN", "PgDn", "Bild ab"}, {"VK_F1", "F1", "F1"}, {"VK_F2", "F2", "F2"},
        {"VK_F3", "F3", "F3"}, {"VK_F4", "F4", "F4"}, {"VK_F5", "F5", "F5"}, {"VK_F6", "F6", "F6"},
        {"VK_F7", "F7", "F7"}, {"VK_F8", "F8", "F8"}, {"VK_F9", "F9", "F9"},
    };
    std::string text;
    if (e.options & pm::res::ACCEL_CONTROL)
        text += de ? "Strg+" : "Ctrl+";
    if (e.options & pm::res::ACCEL_SHIFT)
        text += de ? "Umschalt+" : "Shift+";
    if (e.options & pm::res::ACCEL_ALT)
        text += "Alt+";
    if (e.options & pm::res::ACCEL_CHAR)
        return text + char(std::toupper(e.key));
    for (const Name &n : names)
        if (pm::res::BuiltinValue(n.vk) == e.key)
            return text + (de ? n.de : n.en);
    return text + "?" + std::to_string(e.key);
}

/* The keys a table binds to a command, as shown. */
std::set<std::string> KeysOf(const AccelTable &table, USHORT cmd, const std::string &lang)
{
    std::set<std::string> keys;
    for (const auto &e : table.entries)
        if (e.cmd == cmd)
            keys.insert(ShownKey(e, lang));
    return keys;
}

void ForEachItem(std::span<const MenuItem> items, const std::function<void(const MenuItem &)> &f)
{
    for (const MenuItem &i : items) {
        if (i.IsSeparator())
            continue;
        if (i.IsSubmenu())
            ForEachItem(i.items, f);
        else
            f(i);
    }
}

/* Each window with its key table and every menu it shows: its menu bar, its pop-up menus,
 * the status icons' menu (reader and editor) and the borrowed area selection. */
struct Window {
    USHORT table;
    std::vector<USHORT> menus;
};
const Window kWindows[] = {
    {ID_READER, {ID_READER, IDP_READER, IDP_STATUS, IDP_AREASELECT}},
    {ID_EDITOR, {ID_EDITOR, IDP_STATUS, IDP_AREASELECT}},
    {ID_AREALIST, {IDP_AREA, IDP_AREALIST}},
    {ID_MESSAGELIST, {IDP_MESSAGE, IDP_MESSAGELIST, IDP_AREASELECT}},
};

TEST(UserTexts, MenuItemsShowTheKeyEveryWindowShowingThemBinds)
{
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        std::map<USHORT, std::vector<const AccelTable *>> tablesOfMenu;
        for (const Window &w : kWindows) {
            const AccelTable *t = lib.Accel(w.table);
            ASSERT_TRUE(t) << lang << " " << w.table;
            for (USHORT m : w.menus)
                tablesOfMenu[m].push_back(t);
        }
        for (const auto &[menuId, tables] : tablesOfMenu) {
            const auto *menu = lib.Menu(menuId);
            ASSERT_TRUE(menu) << lang << " " << menuId;
            ForEachItem(menu->items, [&](const MenuItem &item) {
                /* A shared menu may show a key only where every window binds it. */
                std::set<std::string> common = KeysOf(*tables[0], item.id, lang);
                for (const AccelTable *t : tables) {
                    std::set<std::string> keys = KeysOf(*t, item.id, lang), both;
                    std::set_intersection(common.begin(), common.end(), keys.begin(), keys.end(),
                                          std::inserter(both, both.begin()));
                    common = both;
                }
                const std::string shown = KeyText(item);
                if (common.empty())
                    EXPECT_EQ(shown, "") << lang << " menu " << menuId << ": " << item.text
                                         << " shows a key some window showing it lacks";
                else
                    EXPECT_TRUE(common.count(shown))
                        << lang << " menu " << menuId << ": " << item.text << " should show "
                        << *common.begin();
            });
        }
    }
}

TEST(UserTexts, ItemsThatOpenADialogEndWithAnEllipsis)
{
    const std::set<USHORT> dialogs = {IDM_SETTINGS,     IDM_MSGFLAGS,      IDM_PRODUCTINFO,
                                      IDM_COPY,         IDM_MOVE,          IDM_COPYSELECTED,
                                      IDM_MOVESELECTED, IDM_CHOOSEAREA,    IDM_PRINTSELECTED};
    for (const char *lang : kLanguages)
        for (const auto &[id, menu] : Lib(lang).menus)
            ForEachItem(menu.items, [&](const MenuItem &item) {
                const std::string label = Label(item);
                const bool ellipsis = label.size() > 3 && label.compare(label.size() - 3, 3, "...") == 0;
                EXPECT_EQ(ellipsis, dialogs.count(item.id) == 1)
                    << lang << " menu " << id << ": " << item.text;
            });
}

TEST(UserTexts, FlagsDialogNamesEveryBitAndHasOneButtonThatChangesNothing)
{
    constexpr USHORT kDidOk = 1, kDidCancel = 2;
    for (const char *lang : kLanguages) {
        SCOPED_TRACE(lang);
        const auto *dlg = Lib(lang).Dialog(IDD_MSGFLAGS);
        ASSERT_TRUE(dlg);
        std::set<std::string> texts;
        /* The message base's bits by their value, a name beside it; FidoNet's by name. */
        const USHORT xbits[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x4000, 0x8000};
        for (USHORT i = 0; i < 14; ++i) {
            const auto *box = dlg->Find(USHORT(IDC_XFLAG0001 + i));
            ASSERT_TRUE(box) << i;
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", xbits[i]);
            EXPECT_NE(box->text.find(hex), std::string::npos) << box->text << " lacks " << hex;
            std::string rest = box->text;
            rest.erase(rest.find(hex), 6);
            EXPECT_TRUE(std::count_if(rest.begin(), rest.end(), [](char c) { return std::isalpha(c); }) >= 4)
                << "bare value: " << box->text;
            texts.insert(box->text);
        }
        for (USHORT id = IDC_FFLAG0001; id <= IDC_FFLAG8000; ++id)
            if (const auto *box = dlg->Find(id)) {
                EXPECT_EQ(box->text.find("0x"), std::string::npos) << box->text;
                EXPECT_FALSE(box->text.empty()) << id;
                texts.insert(box->text);
            }
        EXPECT_EQ(texts.size(), 28u) << "two boxes read the same";

        /* Buttons 1 and 2 both close without change: one of them is offered (Esc gives the
         * other), the one that takes the focus when the dialog opens. */
        EXPECT_TRUE(dlg->Find(kDidOk)) << "the button that changes nothing";
        EXPECT_FALSE(dlg->Find(kDidCancel)) << "a second button that changes nothing";
        const auto *apply = dlg->Find(IDC_APPLYFLAGS);
        ASSERT_TRUE(apply);
        EXPECT_TRUE(apply->style & pm::res::BuiltinValue("BS_DEFAULT").value_or(0))
            << "OK takes the flags over and is the default";
    }
}

/* Every text of a library, with where it is. */
std::vector<std::pair<std::string, std::string>> AllTexts(const Library &lib)
{
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto &[id, s] : lib.strings)
        all.emplace_back("string " + std::to_string(id), s);
    for (const auto &[id, s] : lib.messages)
        all.emplace_back("message " + std::to_string(id), s);
    for (const auto &[id, menu] : lib.menus)
        ForEachItem(menu.items, [&](const MenuItem &i) { all.emplace_back("menu " + std::to_string(id), i.text); });
    for (const auto &[id, dlg] : lib.dialogs) {
        all.emplace_back("dialog " + std::to_string(id), dlg.title);
        for (const auto &c : dlg.controls)
            all.emplace_back("dialog " + std::to_string(id), c.text);
    }
    return all;
}

TEST(UserTexts, MessagesSpeakTheUsersLanguage)
{
    /* Words of the program's inside, and a German BBS word besides the one used throughout
     * the German texts and help ("Mailbox"). */
    const std::map<std::string, std::vector<std::string>> banned = {
        {"en", {"trace viewer", "window class", "exit routine", "exit list"}},
        {"de", {"Trace-Viewer", "Fensterklasse", "Abschlussroutine", "BBS", " Box"}},
    };
    for (const char *lang : kLanguages) {
        const Library &lib = Lib(lang);
        for (const auto &[where, text] : AllTexts(lib))
            for (const std::string &word : banned.at(lang))
                EXPECT_EQ(text.find(word), std::string::npos) << lang << " " << where << ": " << text;
        /* The message that sends the user to the trace names the viewer to start. */
        const std::string *failed = lib.Message(IDMSG_STARTUPFAILED);
        ASSERT_TRUE(failed);
        EXPECT_NE(failed->find("tvtrace"), std::string::npos) << *failed;
    }
    const Library &de = Lib("de");
    ASSERT_TRUE(de.String(IDS_HELPTITLE));
    EXPECT_EQ(*de.String(IDS_HELPTITLE), "TavraED-Hilfe");
    /* "antworten" takes the dative: "Dem Absender antworten". */
    for (USHORT menuId : {ID_READER, IDP_READER})
        for (USHORT cmd : {IDM_REPLY, IDM_REPLYQUOTE, IDM_FOLLOWUP, IDM_FOLLOWUPQUOTE}) {
            const auto *menu = de.Menu(menuId);
            ASSERT_TRUE(menu && menu->Find(cmd));
            EXPECT_EQ(Label(*menu->Find(cmd)).rfind("Dem ", 0), 0u) << menu->Find(cmd)->text;
        }
}

} // namespace
