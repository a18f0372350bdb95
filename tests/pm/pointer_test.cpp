/* Pointers and icons: every picture the program names loads and draws at 16 and 32 pixels,
 * loads are shared and counted, unknown ids and foreign handles get nothing, and the pictures
 * compiled in are the files of resources/pictures.
 *
 * Setting TVREDIT_PICTURES_SHEET to a file name saves the contact sheet of all pictures there
 * (docs/pictures.png is made that way). */
#include "pm/dos/dosmod.h"
#include "pm/win/pointer_internal.h"
#include "pm/win/win_internal.h"
#include "resources/ids.h"
#include "tests/kit/pictures.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Obtains picture handles by id, from resource modules and as system pointers, then renders them
// to pixels or traces them back to the picture file they stand for. EveryPicture collects the
// handles, OnDisplay runs the rendering on the display thread, and IsAPicture judges the pixels
// once the test is back on its own thread. All tests share the initialisation held in hab_, which
// one of them replaces when it restarts the display. Loads are counted, so a test pairs its loads
// with WinDestroyPointer; the counting tests need the id they use to have no load left over from
// an earlier test.
const std::string kPictureDir = std::string(TVREDIT_SOURCE_DIR) + "/resources/pictures";

/* Every pointer resource the program loads from itself. */
const ULONG kOwnIds[] = {ID_READER, ID_EDITOR, ID_AREALIST, ID_MESSAGELIST, 5, 6, 7, 9, 10,
                         100, 101, 102, 110, 111, 121, 122, 123, 131};

// A file that cannot be opened gives an empty string and no error, so a caller that depends on the
// content has to check for that itself. Binary mode keeps the bytes exact for the comparisons with
// the compiled-in pictures.
std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A drawing worth showing: some opaque pixels, and not all of one colour. */
::testing::AssertionResult IsAPicture(const pm::testkit::Pixels &pixels, int px)
{
    // Rejects the empty vector of a refused drawing before anything is counted. A 16 px drawing
    // must have 256 pixels, a 32 px one 1024.
    if (pixels.size() != size_t(px) * size_t(px))
        return ::testing::AssertionFailure() << "no " << px << " px drawing";
    int opaque = 0;
    std::set<uint32_t> colours;
    // Alpha is the top byte, so only fully opaque pixels count. A half-transparent edge pixel such
    // as 0x80FF0000 adds neither to opaque nor to colours, which keeps smoothed edges from passing
    // as a second colour.
    for (uint32_t c : pixels)
        if (c >> 24 == 0xFF) {
            ++opaque;
            colours.insert(c);
        }
    if (opaque < px) /* at least a line's worth */
        return ::testing::AssertionFailure() << opaque << " opaque pixels at " << px << " px";
    if (colours.size() < 2)
        return ::testing::AssertionFailure() << "a single colour at " << px << " px";
    return ::testing::AssertionSuccess();
}

// One WinInitialize serves the whole suite, so loads and the display carry over from test to test.
// A handle that one test fails to give back still counts in the next.
class PointerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { hab_ = WinInitialize(0); }
    static void TearDownTestSuite() { WinTerminate(hab_); }

    /* fn on the display thread, where the controls draw; the test checks its results on
     * its own thread afterwards. */
    static void OnDisplay(const std::function<void()> &fn)
    {
        // A failed ASSERT here leaves only this function, not the calling test, which goes on with
        // whatever its result variables held before. Callers capture locals by reference and read
        // them straight afterwards, so fn must have finished when this returns.
        ASSERT_TRUE(pm::RunOnDisplayThread(fn));
    }

    // Static because the suite hooks are static. The restart test assigns a new value, and
    // TearDownTestSuite terminates whichever one is current.
    static inline HAB hab_ = NULLHANDLE;
};

// A handle with the label that failure messages print. It does not give the handle back; whoever
// takes the list does that.
struct Named {
    std::string what;
    HPOINTER hptr;
};

/* Every picture the program uses: its own ids and the system's pointers. */
std::vector<Named> EveryPicture()
{
    // Handles go into the list unchecked, so a failed load shows up as a null entry for the caller
    // to test.
    std::vector<Named> all;
    for (ULONG id : kOwnIds)
        all.push_back({"pointer " + std::to_string(id), WinLoadPointer(HWND_DESKTOP, 0, id)});
    // The labels stand in the order of the SPTR numbers, which begin at 1, so number s is named by
    // system[s - 1]. A new system pointer needs its label added here, since an entry left out
    // would be a null pointer in the string concatenation below.
    const char *system[SPTR_CPTR] = {"ARROW",           "TEXT",         "WAIT",
                                     "APPICON",         "ICONINFORMATION", "ICONQUESTION",
                                     "ICONERROR",       "ICONWARNING"};
    for (LONG s = 1; s <= SPTR_CPTR; ++s)
        all.push_back({std::string("SPTR_") + system[s - 1],
                       WinQuerySysPointer(HWND_DESKTOP, s, FALSE)});
    return all;
}

TEST_F(PointerTest, EveryPictureDrawsAtSixteenAndThirtyTwoPixels)
{
    const std::vector<Named> all = EveryPicture();
    // Each picture is drawn as a pointer and as an icon, at both sizes, in one trip to the display
    // thread; the checks come after it.
    struct Drawn {
        pm::testkit::Pixels small, large, iconSmall, iconLarge;
    };
    std::vector<Drawn> drawn(all.size());
    // Starts with one pixel, so that finding it empty later proves that IconPixels returned
    // nothing for the null handle, and not merely that the variable was never assigned.
    pm::testkit::Pixels nullIcon{1};
    OnDisplay([&] {
        for (size_t i = 0; i < all.size(); ++i)
            drawn[i] = {pm::testkit::PointerPixels(all[i].hptr, 16),
                        pm::testkit::PointerPixels(all[i].hptr, 32),
                        pm::testkit::IconPixels(all[i].hptr, 16),
                        pm::testkit::IconPixels(all[i].hptr, 32)};
        nullIcon = pm::testkit::IconPixels(NULLHANDLE, 16);
    });
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_NE(all[i].hptr, NULLHANDLE) << all[i].what;
        EXPECT_TRUE(IsAPicture(drawn[i].small, 16)) << all[i].what;
        EXPECT_TRUE(IsAPicture(drawn[i].large, 32)) << all[i].what;
        EXPECT_TRUE(IsAPicture(drawn[i].iconSmall, 16)) << all[i].what << " as an icon";
        EXPECT_TRUE(IsAPicture(drawn[i].iconLarge, 32)) << all[i].what << " as an icon";
    }
    EXPECT_TRUE(nullIcon.empty());
    // The same handle has just drawn properly on the display thread, so an empty result here is
    // due to the calling thread and not to the picture.
    EXPECT_TRUE(pm::testkit::IconPixels(all[0].hptr, 16).empty())
        << "icons are made on the display thread only";
    EXPECT_TRUE(pm::testkit::PointerPixels(all[0].hptr, 16).empty());
    // Gives back the one load of each own id. The system pointers in the list need no special
    // treatment, because WinDestroyPointer refuses them and leaves them in place.
    for (const Named &n : all)
        WinDestroyPointer(n.hptr);
}

TEST_F(PointerTest, IconsOutliveARestartOfTheDisplay)
{
    const HPOINTER h = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 7);
    pm::testkit::Pixels before, after;
    // Drawn once before the restart, so that an icon for h already exists under the old
    // application object. Without this the second drawing would only show that a first one works.
    OnDisplay([&] { before = pm::testkit::IconPixels(h, 16); });
    WinTerminate(hab_); /* the last one: the display and its application object go */
    // The new handle must go into hab_, since the tests that follow and TearDownTestSuite rely on
    // it.
    hab_ = WinInitialize(0);
    OnDisplay([&] { after = pm::testkit::IconPixels(h, 16); });
    EXPECT_TRUE(IsAPicture(before, 16));
    // The comparison is pixel for pixel. Two empty drawings would be equal as well, which is why
    // before is checked first.
    EXPECT_EQ(after, before) << "the handle survives, its icon is made anew";
    WinDestroyPointer(h);
}

TEST_F(PointerTest, PicturesThatDifferInMeaningDifferInLook)
{
    /* Pairs the user tells apart at a glance in one column or one list. */
    const std::pair<ULONG, ULONG> pairs[] = {{5, 6}, {5, 9}, {6, 10}, {9, 10}, {101, 102},
                                             {110, 111}, {121, 122}, {121, 123}, {122, 123},
                                             {100, 101}};
    for (auto [a, b] : pairs) {
        const HPOINTER ha = WinLoadPointer(HWND_DESKTOP, 0, a);
        const HPOINTER hb = WinLoadPointer(HWND_DESKTOP, 0, b);
        // Different handles show only that the ids lead to separate pictures. Two files could
        // still look alike, so the pixels are compared too, at the smaller size where there is
        // least room for a difference.
        EXPECT_NE(ha, hb);
        pm::testkit::Pixels pa, pb;
        OnDisplay([&] {
            pa = pm::testkit::PointerPixels(ha, 16);
            pb = pm::testkit::PointerPixels(hb, 16);
        });
        // An empty pa would differ from every drawn pb and so pass the next check; it is ruled out
        // first.
        EXPECT_FALSE(pa.empty());
        EXPECT_NE(pa, pb) << a << " and " << b;
        WinDestroyPointer(ha);
        WinDestroyPointer(hb);
    }
}

TEST_F(PointerTest, UnknownIdsAndForeignHandlesGetNothing)
{
    // The small numbers lie in the gaps of kOwnIds or next to its ends: 8 between 7 and 9, 103
    // after 102, 132 after 131. 0x10005 has 5 in its low 16 bits and would find picture 5 if the
    // id were cut to a USHORT.
    for (ULONG id : {0ul, 8ul, 11ul, 99ul, 103ul, 132ul, 0x10005ul, 0xFFFFFFFFul})
        EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id), NULLHANDLE) << id;
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 12345, 5), NULLHANDLE) << "not a module";
    EXPECT_EQ(WinLoadPointer(HWND_OBJECT, NULLHANDLE, 5), NULLHANDLE) << "not the desktop";
    // The valid numbers run from 1 to SPTR_CPTR, so these are the two values just outside the
    // range and a negative one.
    for (LONG s : {0l, -1l, long(SPTR_CPTR) + 1})
        EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, s, FALSE), NULLHANDLE) << s;

    const HPOINTER live = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 5);
    ASSERT_NE(live, NULLHANDLE);
    // Null, a valid handle of another kind, a number near a live handle and one far from it. None
    // may be taken for a picture, and live must survive the attempts.
    const HPOINTER foreign[] = {NULLHANDLE, HWND_DESKTOP, live + 1000, ~live};
    for (HPOINTER h : foreign) {
        EXPECT_FALSE(WinDestroyPointer(h)) << h;
        EXPECT_EQ(pm::PictureFileOf(h), "") << h;
    }
    std::vector<size_t> drawn;
    OnDisplay([&] {
        for (HPOINTER h : foreign)
            drawn.push_back(pm::testkit::PointerPixels(h, 16).size());
        drawn.push_back(pm::testkit::PointerPixels(live, 0).size());
        drawn.push_back(pm::testkit::PointerPixels(live, 16).size());
    });
    // Four zeros for the foreign handles, one for the live handle at size 0, then 16 x 16 = 256
    // pixels. The last number shows that drawing did work during this call, so the zeros are real
    // refusals.
    EXPECT_EQ(drawn, (std::vector<size_t>{0, 0, 0, 0, 0, 256}));
    EXPECT_TRUE(WinDestroyPointer(live));
}

TEST_F(PointerTest, LoadsShareOneHandleUntilTheLastIsGivenBack)
{
    // Two loads of one id give the same number and a count of two. Since a and b are equal, it
    // makes no difference which of them is given back or asked about below.
    const HPOINTER a = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 101);
    const HPOINTER b = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 101);
    ASSERT_NE(a, NULLHANDLE);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(WinDestroyPointer(a));
    EXPECT_EQ(pm::PictureFileOf(b), "ptr101-bin.svg") << "the second load still holds it";
    EXPECT_TRUE(WinDestroyPointer(b));
    EXPECT_EQ(pm::PictureFileOf(a), "") << "gone with the last load";
    EXPECT_FALSE(WinDestroyPointer(a));
    // The same id is loaded again after its count fell to zero. With the old number reused, code
    // still holding a could give back a load that is not its own.
    const HPOINTER c = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 101);
    EXPECT_NE(c, a) << "a dead handle is never given out again";
    EXPECT_TRUE(WinDestroyPointer(c));

    /* The system's own handle stays; a copy is the caller's. */
    const HPOINTER sys = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    // Asking without a copy is not a load: the answer is the same handle each time, and destroying
    // it is refused so that nobody can take it from the others.
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), sys);
    EXPECT_FALSE(WinDestroyPointer(sys));
    EXPECT_EQ(pm::PictureFileOf(sys), "sys-wait.svg");
    // With TRUE the caller gets a handle of its own on the same picture data. It can be destroyed
    // exactly once, and sys is untouched by that.
    const HPOINTER copy = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, TRUE);
    ASSERT_NE(copy, NULLHANDLE);
    EXPECT_NE(copy, sys);
    EXPECT_EQ(pm::PictureDataOf(copy), pm::PictureDataOf(sys));
    EXPECT_TRUE(WinDestroyPointer(copy));
    EXPECT_FALSE(WinDestroyPointer(copy));
    EXPECT_EQ(pm::PictureFileOf(sys), "sys-wait.svg");
}

TEST_F(PointerTest, ThreadsLoadingAtOnceShareOneHandle)
{
    constexpr int kThreads = 8, kLoads = 200;
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread fills its own set without a
    // lock.
    std::vector<std::set<HPOINTER>> seen(kThreads);
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads spin until all of them exist, so that their loads overlap instead of
            // running one after another while the loop is still creating threads.
            while (!go) {
            }
            for (int i = 0; i < kLoads; ++i)
                seen[t].insert(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 131));
        });
    go = true;
    for (std::thread &t : threads)
        t.join();
    std::set<HPOINTER> all;
    for (const auto &s : seen)
        all.insert(s.begin(), s.end());
    ASSERT_EQ(all.size(), 1u);
    const HPOINTER h = *all.begin();
    ASSERT_NE(h, NULLHANDLE);
    // 8 x 200 = 1600 loads need exactly 1600 give-backs. A lost count would make one of these
    // calls fail early, while a surplus one would let the extra call after the loop succeed.
    for (int i = 0; i < kThreads * kLoads; ++i)
        ASSERT_TRUE(WinDestroyPointer(h)) << i;
    EXPECT_FALSE(WinDestroyPointer(h));
}

TEST_F(PointerTest, CompiledInPicturesAreTheFilesOfThePictureDirectory)
{
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(kPictureDir))
        if (e.path().extension() == ".svg")
            files.push_back(e.path().filename().string());
    // A directory is read in no particular order, so the names are sorted before the lists are
    // compared. Comparing whole lists catches both a file that was not compiled in and a
    // compiled-in picture without a file.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(pm::testkit::EmbeddedPictures(), files);
    for (const std::string &f : files)
        EXPECT_EQ(pm::testkit::EmbeddedPicture(f), ReadFileBytes(kPictureDir + "/" + f)) << f;
    // Follows the path from id to picture: OwnPictureFile names the file, and the loaded handle
    // must carry that name and that file's bytes.
    for (ULONG id : kOwnIds) {
        const HPOINTER h = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id);
        const std::string file = pm::OwnPictureFile(id);
        EXPECT_EQ(pm::PictureFileOf(h), file) << id;
        EXPECT_EQ(pm::PictureDataOf(h), ReadFileBytes(kPictureDir + "/" + file)) << id;
        WinDestroyPointer(h);
    }
}

TEST_F(PointerTest, TheResourceLibrariesNameTheFrameIconsByFile)
{
    for (const char *lang : {"en", "de"}) {
        const std::string rc = ReadFileBytes(std::string(TVREDIT_SOURCE_DIR) +
                                             "/resources/TVREDIT." + lang + ".rc");
        ASSERT_FALSE(rc.empty()) << lang;
        const std::string dir = testkit::TempDir(std::string("pointer-") + lang);
        // The script of either language is stored as FRAMES.en.rc, so the same module name loads
        // whichever one is being tested. The temporary streams close at the end of their
        // statements, which puts the files on disk before the module is loaded.
        std::ofstream(dir + "/FRAMES.en.rc") << rc;
        std::ofstream(dir + "/ids.h")
            << ReadFileBytes(std::string(TVREDIT_SOURCE_DIR) + "/resources/ids.h");
        const char *old = std::getenv("TVREDIT_RESOURCE_PATH");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        const std::string saved = old ? old : "";
        setenv("TVREDIT_RESOURCE_PATH", dir.c_str(), 1);
        HMODULE hmod = NULLHANDLE;
        CHAR fail[32];
        const APIRET rc_load = DosLoadModule(fail, sizeof fail, "FRAMES", &hmod);
        // Restored before the result is asserted, so that a failed load does not leave the path on
        // this directory for later tests.
        setenv("TVREDIT_RESOURCE_PATH", saved.c_str(), 1);
        ASSERT_EQ(rc_load, NO_ERROR) << lang;

        const std::pair<ULONG, const char *> frames[] = {{ID_READER, "reader.svg"},
                                                         {ID_EDITOR, "editor.svg"},
                                                         {ID_AREALIST, "arealist.svg"},
                                                         {ID_MESSAGELIST, "msglist.svg"}};
        for (auto [id, file] : frames) {
            const HPOINTER h = WinLoadPointer(HWND_DESKTOP, hmod, id);
            EXPECT_EQ(pm::PictureFileOf(h), file) << lang << " " << id;
            EXPECT_EQ(h, WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id))
                << "one picture, one handle, whoever names it";
            // This round loaded the picture twice, once through hmod and once inside the
            // EXPECT_EQ, and both gave h; hence two give-backs.
            WinDestroyPointer(h);
            WinDestroyPointer(h);
        }
        // Without a module, 5 is one of the program's own ids. A lookup in a module must not fall
        // back on those.
        EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, hmod, 5), NULLHANDLE)
            << "the library names no pointer 5";
        ASSERT_EQ(DosFreeModule(hmod), NO_ERROR);
        EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, hmod, ID_READER), NULLHANDLE) << "freed";
        testkit::RemoveTree(dir);
    }
}

TEST_F(PointerTest, LibraryEntriesReachOnlyTheProgramsOwnPictures)
{
    const std::string dir = testkit::TempDir("pointer-entries");
    std::ofstream(dir + "/" + "reader.svg") << "<svg/>"; /* beside the library: not used */
    // Entries 20 and 21 name pictures the program has. The others try a parent directory, an
    // absolute path, an unknown name, a leading dot and a backslash. None of them may fail the
    // module load, which has to answer NO_ERROR; the refusal comes only when the id is asked for.
    std::ofstream(dir + "/PICS.en.rc") << "POINTER 20 \"ptr131-clock.svg\"\n"
                                          "ICON 21 \"ptr005-unread.svg\"\n"
                                          "POINTER 30 \"../pictures/reader.svg\"\n"
                                          "POINTER 31 \"/etc/passwd\"\n"
                                          "POINTER 32 \"nosuch.svg\"\n"
                                          "POINTER 33 \".hidden.svg\"\n"
                                          "POINTER 34 \"sub\\\\reader.svg\"\n";
    const char *old = std::getenv("TVREDIT_RESOURCE_PATH");
    const std::string saved = old ? old : "";
    setenv("TVREDIT_RESOURCE_PATH", dir.c_str(), 1);
    HMODULE hmod = NULLHANDLE;
    CHAR fail[32];
    const APIRET rc = DosLoadModule(fail, sizeof fail, "PICS", &hmod);
    setenv("TVREDIT_RESOURCE_PATH", saved.c_str(), 1);
    ASSERT_EQ(rc, NO_ERROR);

    // The entry's file name decides, not its number: 20 leads to the picture the program itself
    // knows as 131.
    const HPOINTER clock = WinLoadPointer(HWND_DESKTOP, hmod, 20);
    EXPECT_EQ(pm::PictureFileOf(clock), "ptr131-clock.svg");
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, 21);
    EXPECT_EQ(pm::PictureFileOf(icon), "ptr005-unread.svg") << "ICON entries are pointers too";
    // 131 belongs to the program but not to this library, so through hmod it gives nothing.
    for (ULONG id : {30ul, 31ul, 32ul, 33ul, 34ul, 131ul})
        EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, hmod, id), NULLHANDLE) << id;
    WinDestroyPointer(clock);
    WinDestroyPointer(icon);
    DosFreeModule(hmod);
    testkit::RemoveTree(dir);
}

TEST_F(PointerTest, TheApplicationIcon)
{
    const HPOINTER app = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
    EXPECT_EQ(pm::PictureFileOf(app), "app-tvredit.svg");
    std::vector<pm::testkit::Pixels> drawn;
    OnDisplay([&] {
        for (int px : {16, 32, 48})
            drawn.push_back(pm::testkit::ApplicationIconPixels(px));
    });
    // A failure inside OnDisplay does not end this test, so the count is checked before the three
    // elements are read.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(IsAPicture(drawn[0], 16));
    EXPECT_TRUE(IsAPicture(drawn[1], 32));
    EXPECT_TRUE(IsAPicture(drawn[2], 48));
    EXPECT_TRUE(pm::testkit::ApplicationIconPixels(16).empty()) << "display thread only";
}

TEST_F(PointerTest, ContactSheetOfAllPictures)
{
    std::vector<Named> all = EveryPicture();
    std::vector<pm::testkit::SheetEntry> entries;
    for (const Named &n : all)
        entries.push_back({n.what, n.hptr});
    const char *target = std::getenv("TVREDIT_PICTURES_SHEET");
    // The start values differ on purpose: drawn must be turned true by a call that really ran,
    // while saved stays true when no target is set and nothing is to be saved.
    bool drawn = false, saved = true;
    OnDisplay([&] {
        drawn = pm::testkit::SaveContactSheet("", entries, false);
        if (target)
            saved = pm::testkit::SaveContactSheet(target, entries, true);
    });
    EXPECT_TRUE(drawn);
    // target may be null, but it is printed only when saved is false, and that takes a call made
    // with a target.
    EXPECT_TRUE(saved) << target;
    for (const Named &n : all)
        WinDestroyPointer(n.hptr);
}

} // namespace
