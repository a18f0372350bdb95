/* The details view's columns: one with cxWidth 0 is as wide as its title and its widest cell
 * as the face draws them, grows with wider records and with a bigger font, and comes back
 * when the widest goes; one with cxWidth set keeps it; the record rectangle in each window of
 * the split bar is as wide as the columns drawn there.
 *
 * Setting TVREDIT_CONTAINER_SHOTS to a directory saves a picture of the view there. */
#include "pm/win/pmcnr.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmptr.h"
#include "pm/win/win_internal.h"
#include "tests/kit/cnrview.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pm::cnr::testkit;

struct Rec {
    MINIRECORDCORE core; /* pszIcon: the subject */
    PSZ from;
    CDATE date;
};
constexpr ULONG kExtra = sizeof(Rec) - sizeof(MINIRECORDCORE);
Rec *R(PMINIRECORDCORE r) { return reinterpret_cast<Rec *>(r); }

/* Icon | subject || sender | date (fixed) */
enum { kIcon, kSubject, kFrom, kDate, kColumns };
constexpr ULONG kFixedDate = 37;

class ContainerColumns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("cnrcols");
        setenv("TVREDIT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    void SetUp() override
    {
        cnr_ = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE |
                               CCS_SINGLESEL, 40, 40, 640, 240, NULLHANDLE, HWND_TOP, 1021,
                               nullptr, nullptr);
        ASSERT_NE(cnr_, NULLHANDLE);
        struct Def {
            const char *title;
            ULONG flData;
            ULONG off;
            ULONG cx;
        };
        const Def defs[kColumns] = {
            {"", CFA_BITMAPORICON, FIELDOFFSET(MINIRECORDCORE, hptrIcon), 0},
            {"Thema", CFA_STRING | CFA_LEFT, FIELDOFFSET(MINIRECORDCORE, pszIcon), 0},
            {"Absender des Briefs", CFA_STRING | CFA_LEFT, FIELDOFFSET(Rec, from), 0},
            {"Datum", CFA_DATE | CFA_RIGHT, FIELDOFFSET(Rec, date), kFixedDate},
        };
        auto first = static_cast<PFIELDINFO>(PVOIDFROMMR(
            WinSendMsg(cnr_, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(kColumns), nullptr)));
        ASSERT_NE(first, nullptr);
        PFIELDINFO f = first;
        for (const Def &d : defs) {
            f->flData = d.flData | CFA_VCENTER;
            f->flTitle = CFA_CENTER;
            f->pTitleData = const_cast<char *>(d.title);
            f->offStruct = d.off;
            f->cxWidth = d.cx;
            fields_.push_back(f);
            f = f->pNextFieldInfo;
        }
        FIELDINFOINSERT fi{sizeof fi, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, kColumns};
        ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr_, CM_INSERTDETAILFIELDINFO, MPFROMP(first),
                                        MPFROMP(&fi))),
                  kColumns);
        CNRINFO ci{};
        ci.cb = sizeof ci;
        ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
        ci.pFieldInfoLast = fields_[kSubject];
        ci.xVertSplitbar = 260;
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(
            cnr_, CM_SETCNRINFO, MPFROMP(&ci),
            MPFROMLONG(CMA_FLWINDOWATTR | CMA_PFIELDINFOLAST | CMA_XVERTSPLITBAR))));
        icon_ = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 5);
    }
    void TearDown() override
    {
        WinDestroyWindow(cnr_);
        if (icon_ != NULLHANDLE)
            WinDestroyPointer(icon_);
        for (char *s : strings_)
            std::free(s);
    }

    /* One record per subject, at the end; every one from "Hans" on the 5th of January. */
    std::vector<PMINIRECORDCORE> Insert(const std::vector<std::string> &subjects)
    {
        const ULONG n = static_cast<ULONG>(subjects.size());
        auto first = static_cast<PMINIRECORDCORE>(
            PVOIDFROMMR(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(n))));
        std::vector<PMINIRECORDCORE> v;
        for (PMINIRECORDCORE p = first; p != nullptr; p = p->preccNextRecord) {
            R(p)->core.pszIcon = Keep(subjects[v.size()]);
            R(p)->core.hptrIcon = icon_;
            R(p)->from = Keep("Hans");
            R(p)->date = CDATE{5, 1, 1996};
            v.push_back(p);
        }
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
        ri.zOrder = CMA_TOP;
        ri.cRecordsInsert = n;
        ri.fInvalidateRecord = TRUE;
        EXPECT_GT(LONGFROMMR(WinSendMsg(cnr_, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))), 0);
        return v;
    }
    PSZ Keep(const std::string &s)
    {
        strings_.push_back(static_cast<char *>(std::malloc(s.size() + 1)));
        std::memcpy(strings_.back(), s.c_str(), s.size() + 1);
        return strings_.back();
    }

    /* What the face draws now, once it shows the container's latest state. */
    ColumnFit Fit(int column)
    {
        EXPECT_TRUE(WaitForView(cnr_));
        return QueryColumnFit(cnr_, column);
    }
    /* A column as wide as its contents: all of them show whole, and it is no wider than the
     * widest of them needs (the measure may round up by a pixel or two). */
    void ExpectFitsContents(int column, const char *when)
    {
        const ColumnFit f = Fit(column);
        EXPECT_GE(f.width, f.cells) << "cells cut: column " << column << ", " << when;
        EXPECT_GE(f.width, f.title) << "title cut: column " << column << ", " << when;
        EXPECT_LE(f.width, std::max(f.cells, f.title) + 3) << "column " << column << ", " << when;
    }
    LONG RecordWidth(PMINIRECORDCORE r, bool right)
    {
        QUERYRECORDRECT q{sizeof q, r, static_cast<ULONG>(right), CMA_TEXT};
        RECTL rc{};
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDRECT, MPFROMP(&rc), MPFROMP(&q))));
        return rc.xRight - rc.xLeft;
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND cnr_ = NULLHANDLE;
    HPOINTER icon_ = NULLHANDLE;
    std::vector<PFIELDINFO> fields_;
    std::vector<char *> strings_;
};

TEST_F(ContainerColumns, ColumnsWithoutAWidthAreAsWideAsTheirTitleAndWidestCell)
{
    ExpectFitsContents(kSubject, "no records: the title");
    Insert({"Hallo", "Lokale Nachrichten aus dem Norden", "Re: Hallo"});
    for (int c : {kIcon, kSubject, kFrom})
        ExpectFitsContents(c, "three records");
    const ColumnFit subject = Fit(kSubject);
    const ColumnFit from = Fit(kFrom);
    EXPECT_GT(from.title, from.cells) << "the sender's title is its widest content";
    EXPECT_GT(subject.cells, subject.title) << "the subject's widest content is a cell";
    EXPECT_EQ(Fit(kDate).width, static_cast<int>(kFixedDate)) << "a width set is kept";

    /* A wider record inserted later widens the column; the fixed one stays. */
    Insert({"Ein sehr langer Betreff, der breiter ist als alles davor, auch als der Titel"});
    ExpectFitsContents(kSubject, "a wider record inserted");
    EXPECT_GT(Fit(kSubject).width, subject.width);
    EXPECT_EQ(Fit(kDate).width, static_cast<int>(kFixedDate));
}

TEST_F(ContainerColumns, ColumnsFollowRecordsChangedRemovedAndFiltered)
{
    std::vector<PMINIRECORDCORE> r = Insert({"Hallo", "Re: Hallo", "Kurz"});
    const int narrow = Fit(kSubject).width;

    /* A record changed in place and said so. */
    R(r[2])->core.pszIcon = Keep("Kurz war gestern, heute ist der Betreff viel, viel l\x84nger");
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_INVALIDATERECORD, MPFROMP(&r[2]),
                                      MPFROM2SHORT(1, CMA_TEXTCHANGED))));
    ExpectFitsContents(kSubject, "a record changed");
    const int wide = Fit(kSubject).width;
    EXPECT_GT(wide, narrow);

    /* Filtered out, the widest is not in the view; shown again, it is. */
    struct Not {
        static BOOL EXPENTRY Filter(PRECORDCORE p, PVOID drop)
        {
            return reinterpret_cast<PVOID>(p) != drop;
        }
    };
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_FILTER, MPFROMP(Not::Filter), MPFROMP(r[2]))));
    EXPECT_EQ(Fit(kSubject).width, narrow) << "filtered out";
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_FILTER, nullptr, nullptr)));
    EXPECT_EQ(Fit(kSubject).width, wide) << "shown again";

    /* Removed, the column is as wide as what is left; all removed, as its title. */
    ASSERT_GE(LONGFROMMR(WinSendMsg(cnr_, CM_REMOVERECORD, MPFROMP(&r[2]), MPFROM2SHORT(1, 0))), 0);
    EXPECT_EQ(Fit(kSubject).width, narrow) << "the widest removed";
    ASSERT_GE(LONGFROMMR(WinSendMsg(cnr_, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, 0))), 0);
    ExpectFitsContents(kSubject, "all removed");
    EXPECT_LT(Fit(kSubject).width, narrow);
}

TEST_F(ContainerColumns, RecordRectangleIsAsWideAsTheColumnsOfItsWindow)
{
    std::vector<PMINIRECORDCORE> r = Insert({"Lokale Nachrichten", "Carsten Maier fragt nach"});
    ASSERT_TRUE(WaitForView(cnr_));
    EXPECT_EQ(RecordWidth(r[1], false), Fit(kIcon).width + Fit(kSubject).width);
    EXPECT_EQ(RecordWidth(r[1], true), Fit(kFrom).width + Fit(kDate).width);

    /* The split bar put at the left rows' width (as the lists do) shows the left columns
     * whole, and the window's viewport agrees with it. */
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.xVertSplitbar = RecordWidth(r[1], false);
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci),
                                      MPFROMLONG(CMA_XVERTSPLITBAR))));
    RECTL vp{};
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_QUERYVIEWPORTRECT, MPFROMP(&vp),
                                      MPFROM2SHORT(CMA_WINDOW, FALSE))));
    EXPECT_EQ(vp.xRight - vp.xLeft, ci.xVertSplitbar);
    ASSERT_TRUE(WaitForView(cnr_));
    const ViewState v = QueryView(cnr_);
    EXPECT_EQ(v.splitPos, ci.xVertSplitbar);
}

TEST_F(ContainerColumns, ABiggerFontWidensTheColumns)
{
    std::vector<PMINIRECORDCORE> r = Insert({"Lokale Nachrichten", "Carsten Maier"});
    const int small = Fit(kSubject).width;
    const LONG smallRect = RecordWidth(r[0], false);
    const char font[] = "18.Helv";
    ASSERT_TRUE(WinSetPresParam(cnr_, PP_FONTNAMESIZE, sizeof font, const_cast<char *>(font)));
    /* The face hands its new measure over; the view shows it with the next snapshot. */
    for (int i = 0; i < 200 && RecordWidth(r[0], false) == smallRect; ++i)
        ASSERT_TRUE(WaitForView(cnr_));
    ExpectFitsContents(kSubject, "a bigger font");
    EXPECT_GT(Fit(kSubject).width, small);
    EXPECT_EQ(RecordWidth(r[0], false), Fit(kIcon).width + Fit(kSubject).width);
    EXPECT_EQ(Fit(kDate).width, static_cast<int>(kFixedDate));
}

TEST_F(ContainerColumns, PictureOfTheDetailsView)
{
    const char *dir = std::getenv("TVREDIT_CONTAINER_SHOTS");
    if (dir == nullptr)
        GTEST_SKIP() << "only when making pictures to look at";
    std::vector<PMINIRECORDCORE> r =
        Insert({"Lokale Nachrichten", "Carsten Maier fragt nach dem Treffen", "Hallo",
                "Re: Ein sehr langer Betreff, der mehr Platz braucht"});
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.xVertSplitbar = RecordWidth(r[0], false);
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci),
                                      MPFROMLONG(CMA_XVERTSPLITBAR))));
    ASSERT_TRUE(WaitForView(cnr_));
    EXPECT_TRUE(SaveViewPicture(cnr_, std::string(dir) + "/container-columns.png"));
}

} // namespace
